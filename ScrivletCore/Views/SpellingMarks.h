#pragma once

// The text view's spelling: its checking settings (the toggles a person switches),
// the marks of misspelled words, and their drawing. Marks arrive through one
// filter, `setSpellingState`, which drops any mark inside code, a formula, a link,
// an image, an address, a file path or a reference definition, whatever the
// checker found there. The checker is Hunspell, run over the paragraphs an edit
// touched (and the whole text when checking starts), a slice per turn of the
// event loop so a long document never stalls typing; while a person types (the
// view's typing pause) only what shows is checked, the rest once typing pauses.
//
// Grammar checking and automatic spelling correction have no engine on this
// platform: their settings are kept, switched and reported like the others, but
// nothing ever sets a grammar mark or corrects a word, and `grammarAvailable` and
// `correctionAvailable` say so, so that no menu offers them. Quote and dash
// substitution likewise are settings only. Main thread only.

#include "ScrivletCore/Document/TextRange.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>

namespace scrivlet {

class NativeTextView;
class SpellingDictionary;
class SpellingMarksOverlay;

// The checking settings of a text view.
struct TextCheckingSettings {
    bool continuousSpellChecking = false;
    bool grammarChecking = false;
    bool automaticSpellingCorrection = false;
    bool automaticQuoteSubstitution = true;
    bool automaticDashSubstitution = false;
    friend bool operator==(const TextCheckingSettings&, const TextCheckingSettings&) = default;
};

class SpellingMarks final : public QObject {
    Q_OBJECT
public:
    enum StateFlag { spellingFlag = 1, grammarFlag = 2 };
    struct Mark {
        TextRange range;
        int flags = 0;
        friend bool operator==(const Mark&, const Mark&) = default;
    };

    // Lives as long as `view` (its child); draws on the view's viewport.
    explicit SpellingMarks(NativeTextView& view);
    ~SpellingMarks() override;

    const TextCheckingSettings& settings() const { return settings_; }
    // Turning continuous checking on checks the whole text; off removes every mark.
    void setSettings(const TextCheckingSettings& settings);

    // The dictionary checked against; by default the system one, loaded on first use.
    void setDictionary(std::shared_ptr<SpellingDictionary> dictionary);
    bool spellingAvailable() const;
    static constexpr bool grammarAvailable = false;
    static constexpr bool correctionAvailable = false;

    // Flags 0 clears the marks touching `range`; other flags set a mark there unless
    // it lies in code, a formula, a link or an image (then the call is dropped).
    void setSpellingState(int flags, TextRange range);
    // Whether a mark at `range` would be dropped.
    bool isSuppressedRange(TextRange range) const;
    // Current marks, in text order.
    const QList<Mark>& marks() const { return marks_; }

    // The menu toggles: switch the setting, then the coordinator records the
    // person's choice and reports it to the host.
    void toggleContinuousSpellChecking();
    void toggleGrammarChecking();
    void toggleAutomaticSpellingCorrection();

    // For context menus: the marked word at `location`, and replacements for it.
    std::optional<TextRange> misspelledWordAt(qsizetype location) const;
    QStringList suggestions(TextRange word) const;

    // Runs the checks still queued at once (tests, and before reading marks).
    void checkPending();

signals:
    void marksChanged();

private:
    void textEdited(TextEdit edit);
    void caretMoved();
    // What the filter needs of the text, found once for many marks.
    struct TextFacts {
        QString text;
        bool backtick = false;
        bool dollar = false;
    };
    TextFacts textFacts() const;
    bool isSuppressed(TextRange range, const TextFacts& facts) const;
    void setMark(int flags, TextRange range, const TextFacts& facts);
    void queue(TextRange range);
    // The timer's slot: the next slice of what waits, or only what of it shows
    // while a person types.
    void checkSlice();
    // Checks `stretches` from the front, about `budget` characters of them, and
    // leaves the rest there; without a dictionary nothing waits any more.
    void check(QList<TextRange>& stretches, qsizetype budget);
    // The paragraphs that show.
    TextRange shownText() const;
    void preferencesToggled();
    SpellingDictionary* dictionary() const;

    NativeTextView& view_;
    TextCheckingSettings settings_;
    mutable std::shared_ptr<SpellingDictionary> dictionary_;
    mutable bool dictionaryLooked_ = false;
    QList<Mark> marks_;
    QList<TextRange> pending_;  // stretches still to check, whole paragraphs
    // A misspelt word the person is still typing (it ends at the caret) is marked
    // once the caret leaves it.
    std::optional<TextRange> wordBeingTyped_;
    QString knownText_;  // the text the marks belong to
    QTimer checkTimer_;
    QPointer<SpellingMarksOverlay> overlay_;
};

}  // namespace scrivlet
