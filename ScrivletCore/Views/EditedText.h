#pragma once

// A text that is edited often and handed out as often: copies of `text()` cost
// nothing (they share it), and an edit never copies the whole text while no more
// than one earlier text is still held. An edit of a text somebody holds would
// have to copy it (the holder must keep what it has); instead it goes to the
// buffer of an earlier text that nobody holds any more, brought up to date by
// replaying the edits since, so the holders (a parse of the text, the host's
// saved copy) and the text keep apart without a copy per edit. Each text handed
// out stays as it was handed out. Not thread-safe (as QString's own edits).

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

    // Whole copies made so far (an edit of a held text with no free buffer).
    quint64 copies() const { return copies_; }

private:
    struct Edit {
        qsizetype location;
        qsizetype removed;
        QString inserted;
    };
    // Whether replaying the edits since the earlier text costs less than a copy.
    bool spareWorthReplaying() const;
    // Appends `edit` to `edits`, joined with the last one when it replaces the end
    // of what that one inserted (typing on, or taking typed keys back): each
    // replayed edit moves the text after it, one joined edit moves it once.
    static void append(std::vector<Edit>& edits, Edit edit);

    QString text_;
    QString spare_;  // an earlier text (null when none), maybe still held elsewhere
    std::vector<Edit> since_;  // the edits that made text_ from spare_
    qsizetype sinceUnits_ = 0;  // the units those edits removed and inserted
    quint64 copies_ = 0;
};

}  // namespace scrivlet
