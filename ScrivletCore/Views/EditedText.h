#pragma once

// A text that is edited often and handed out as often: copies of `text()` cost
// nothing (they share it), and an edit never copies the whole text while no more
// than one earlier text is still held. An edit of a text somebody holds would
// have to copy it (the holder must keep what it has); instead it goes to the
// buffer of an earlier text that nobody holds any more, brought up to date by
// replaying the edits since, so the holders (a parse of the text, the host's
// saved copy) and the text keep apart without a copy per edit. Each text handed
// out stays as it was handed out. Not thread-safe (as QString's own edits).
//
// An edit that changes the length moves the text after it, which in the middle
// of a long text is most of it, on every key. Between keys the earlier buffer,
// which nobody sees, can be made ready for the next key: with a unit of room
// where typing goes on, or after a deletion with the unit before it taken away
// already. The key then replaces as many units as it puts and moves nothing.

#include <QString>

#include <vector>

namespace scrivlet {

class EditedText {
public:
    const QString& text() const { return text_; }
    // A new text: the earlier buffer is let go.
    void assign(QString text);
    // At `location`, `removed` units become `inserted`.
    void replace(qsizetype location, qsizetype removed, const QString& inserted);

    // Brings the earlier buffer, when nobody holds it, up to the text with one
    // unit of room where the last edit ended (after a deletion: without the unit
    // before that place), so that a unit typed there next (a unit deleted before
    // or after it) moves no text. Costs what a key would (it moves the text after
    // that place once): for the time between keys. Does nothing without such a
    // buffer or when it is ready already; the text is unchanged.
    void prepareForNextKey();

    // Whole copies made so far (an edit of a held text with no free buffer).
    quint64 copies() const { return copies_; }
    // Units moved so far by edits that changed a buffer's length (the text after each).
    quint64 movedUnits() const { return moved_; }

private:
    struct Edit {
        qsizetype location;
        qsizetype removed;
        QString inserted;
    };
    // Whether replaying the edits since the earlier text costs less than a copy.
    bool spareWorthReplaying() const;
    // Appends `edit` to `edits`, joined with the last one when it meets what that
    // one inserted, or the place of what it removed (typing on, taking typed keys
    // back, filling room): each replayed edit moves the text after it, one joined
    // edit moves it once.
    static void append(std::vector<Edit>& edits, Edit edit);
    void apply(QString& text, const Edit& edit);

    QString text_;
    QString spare_;  // an earlier text (null when none), maybe still held elsewhere
    std::vector<Edit> since_;  // the edits that made text_ from spare_
    qsizetype sinceUnits_ = 0;  // the units those edits removed and inserted
    bool prepared_ = false;     // spare_ is ready for the next key (see prepareForNextKey)
    quint64 copies_ = 0;
    quint64 moved_ = 0;
};

}  // namespace scrivlet
