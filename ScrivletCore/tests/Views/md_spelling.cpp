// Spelling marks through Hunspell, the filter that keeps them out of code, math
// and links, the checking toggles and the suppression of checking while the caret
// is in code.

#include "EditorTestSupport.h"
#include "../Document/TestPrinters.h"

#include "ScrivletCore/Views/NativeTextViewCoordinator.h"
#include "ScrivletCore/Views/SpellChecking.h"
#include "ScrivletCore/Views/SpellingMarks.h"
#include "ScrivletCore/Views/TextDifference.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace scrivlet {
namespace {

using testing::BoundEditor;

std::shared_ptr<SpellingDictionary> usEnglish() {
    static const std::shared_ptr<SpellingDictionary> dictionary =
        hunspellDictionary(QStringLiteral("/usr/share/hunspell/en_US.aff"), QStringLiteral("/usr/share/hunspell/en_US.dic"));
    return dictionary;
}

QStringList markedWords(NativeTextView& view) {
    view.spelling().checkPending();
    QStringList words;
    for (const SpellingMarks::Mark& mark : view.spelling().marks())
        words.append(view.string().mid(mark.range.location, mark.range.length));
    return words;
}

// Checks the view's whole text with the US dictionary, as switching checking
// on does in the editor.
void checkWithUSEnglish(NativeTextView& view) {
    SpellingMarks& spelling = view.spelling();
    spelling.setDictionary(usEnglish());
    TextCheckingSettings settings = spelling.settings();
    settings.continuousSpellChecking = false;
    spelling.setSettings(settings);
    settings.continuousSpellChecking = true;
    spelling.setSettings(settings);
}

QList<qsizetype> markStarts(NativeTextView& view) {
    view.spelling().checkPending();
    QList<qsizetype> starts;
    for (const SpellingMarks::Mark& mark : view.spelling().marks())
        starts.append(mark.range.location);
    return starts;
}

TEST(Spelling, HunspellFindsMisspeltWords) {
    ASSERT_TRUE(usEnglish()) << "the en_US Hunspell dictionary is not installed";
    const QString text = QStringLiteral("Teh quick brown fox doesn\u2019t jump; v2 foo_bar HTML recieve.");
    QStringList found;
    for (const TextRange& word : misspelledWords(*usEnglish(), text, {0, text.size()}))
        found.append(text.mid(word.location, word.length));
    EXPECT_EQ(found, (QStringList{QStringLiteral("Teh"), QStringLiteral("recieve")}));
    EXPECT_TRUE(usEnglish()->suggestions(QStringLiteral("recieve")).contains(QStringLiteral("receive")));
    // Only the words inside the range, even when it cuts one.
    EXPECT_EQ(misspelledWords(*usEnglish(), text, {4, 30}).size(), 0);
}

// Only words in the dictionary's own script are checked: Hebrew and Arabic words
// carry no marks from an English dictionary, and bidirectional controls around
// or inside a word (isolates, embeddings, marks) are not part of it.
TEST(Spelling, OnlyWordsInTheDictionarysScriptAreCheckedAndBidiControlsAreNotPartOfThem) {
    ASSERT_TRUE(usEnglish()) << "the en_US Hunspell dictionary is not installed";
    const struct {
        const char* name;
        QString text;
        QStringList marked;
    } cases[] = {
        {"Hebrew words", QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD and wrod"), {QStringLiteral("wrod")}},
        {"Arabic words", QStringLiteral("\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 fine"), {}},
        {"first-strong isolate", QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u2068English\u2069 words \u2068wrod\u2069"),
         {QStringLiteral("wrod")}},
        {"left-to-right isolate and mark", QStringLiteral("\u2066hello\u2069 \u200Eworld\u200F"), {}},
        {"embedding and override", QStringLiteral("\u202Ahello\u202C \u202Dworld\u202C"), {}},
        {"a control inside a word", QStringLiteral("hel\u200Elo"), {}},
    };
    for (const auto& c : cases) {
        QStringList found;
        for (const TextRange& word : misspelledWords(*usEnglish(), c.text, {0, c.text.size()}))
            found.append(c.text.mid(word.location, word.length));
        EXPECT_EQ(found, c.marked) << c.name;
    }
}

TEST(TextDifference, FindsTheChangedStretchAcrossBlockBoundaries) {
    QString longText;
    for (int i = 0; i < 700; ++i)
        longText += QStringLiteral("word%1 ").arg(i % 10);
    struct Case {
        QString before;
        QString after;
        qsizetype head;
        qsizetype tail;
    };
    const auto edited = [&](qsizetype at, qsizetype removed, const QString& added) {
        return QString(longText).replace(at, removed, added);
    };
    const Case cases[] = {
        {QString(), QString(), 0, 0},
        {QStringLiteral("abc"), QStringLiteral("abc"), 3, 0},
        {QStringLiteral("aaa"), QStringLiteral("aaaa"), 3, 0},
        {QStringLiteral("abc"), QStringLiteral("xabc"), 0, 3},
        {QStringLiteral("abc"), QString(), 0, 0},
        {longText, edited(2047, 0, QStringLiteral("X")), 2047, longText.size() - 2047},
        {longText, edited(2048, 3, {}), 2048, longText.size() - 2051},
        {longText, edited(longText.size() - 2049, 1, QStringLiteral("YZ")), longText.size() - 2049, 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before.size());
        const ChangedStretch stretch = changedStretch(c.before, c.after);
        EXPECT_EQ(stretch.head, c.head);
        EXPECT_EQ(stretch.tail, c.tail);
    }
}

TEST(Spelling, MisspeltWordsAreMarkedInProseOnly) {
    const QString text = QStringLiteral(
        "A speling error.\n\n"
        "Inline `speling` code.\n\n"
        "```\nspeling\n```\n\n"
        "Math $x + speling$ here.\n\n$$\nspeling^2\n$$\n\n"
        "A [speling](https://example.com) link and ![speling](pic.png) image.\n\n"
        "Last speling.");
    BoundEditor e(text);
    NativeTextView& view = e.view();
    view.spelling().setDictionary(usEnglish());
    view.spelling().setSettings(view.spelling().settings());  // already on: nothing new
    TextCheckingSettings off = view.spelling().settings();
    off.continuousSpellChecking = false;
    view.spelling().setSettings(off);
    off.continuousSpellChecking = true;
    view.spelling().setSettings(off);
    const qsizetype first = text.indexOf(QStringLiteral("speling"));
    const qsizetype last = text.lastIndexOf(QStringLiteral("speling"));
    EXPECT_EQ(markStarts(view), (QList<qsizetype>{first, last}));

    // The filter itself: a mark starting exactly at the end of inline math is dropped.
    const qsizetype mathEnd = text.indexOf(QStringLiteral("$ here")) + 1;
    ASSERT_EQ(text.mid(mathEnd - 8, 8), QStringLiteral("speling$"));
    view.spelling().setSpellingState(SpellingMarks::spellingFlag, {mathEnd, 5});
    view.spelling().setSpellingState(SpellingMarks::grammarFlag, {text.indexOf(u'`') + 1, 7});
    EXPECT_EQ(markStarts(view), (QList<qsizetype>{first, last}));
    // Clearing goes through whatever the range.
    view.spelling().setSpellingState(0, {0, text.size()});
    EXPECT_TRUE(view.spelling().marks().isEmpty());
}

// Addresses, paths and reference definitions are names: none of their words is
// marked, while the prose beside them still is.
TEST(Spelling, AddressesPathsAndReferenceDefinitionsCarryNoMarks) {
    ASSERT_TRUE(usEnglish()) << "the en_US Hunspell dictionary is not installed";
    struct Case {
        const char* text;
        QStringList marked;
    };
    const QStringList prose{QStringLiteral("speling")};
    const Case cases[] = {
        {"Visit https://www.exmple.com/speling/pth?q=wrd today speling", prose},
        {"Visit www.exmple.com, then speling", prose},
        {"See <https://exmple.org/speling> and speling", prose},
        {"Mail jdoe@exmple.com (or speling)", prose},
        {"[speling]: https://exmple.com/pth \"Titel\"\n\nspeling", prose},
        {"   [a b]: <lcal/pth>\nspeling", prose},
        {"Open /usr/lcal/bn or ~/nots/wrk, speling", prose},
        {"Edit docs/speling.md and ./bld and C:\\Usrs\\x.txt; speling", prose},
        {"Run (../bld/spelng/out) speling", prose},
        {"Open notes-mistaek.txt or READMEE.MD, then speling", prose},
        {"Saved as \"drft_v2.tar.gz\": speling", prose},
        // Two sentences a missing space joins are prose.
        {"A speling.Wrod here", {QStringLiteral("speling"), QStringLiteral("Wrod")}},
        // One slash between words is prose, and so is a label without its colon.
        {"a speling/wrod here", {QStringLiteral("speling"), QStringLiteral("wrod")}},
        {"[speling] https://exmple.com", prose},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        BoundEditor e(QString::fromUtf8(c.text));
        checkWithUSEnglish(e.view());
        EXPECT_EQ(markedWords(e.view()), c.marked);
    }
}

TEST(Spelling, WithoutTheCoordinatorCodeAndMathStillCarryNoMarks) {
    NativeTextView view;
    view.spelling().setDictionary(usEnglish());
    view.setMarkdown(QStringLiteral("Plain speling, `speling`, $x + speling$ and [speling](x)."));
    TextCheckingSettings on;
    on.continuousSpellChecking = true;
    view.spelling().setSettings(on);
    // Links are only known to the coordinator's parse.
    EXPECT_EQ(markedWords(view), (QStringList{QStringLiteral("speling"), QStringLiteral("speling")}));
    EXPECT_EQ(markStarts(view), (QList<qsizetype>{6, 45}));
    // Without a parse at hand, the math test is the text's own.
    view.spelling().setSpellingState(SpellingMarks::spellingFlag, {view.string().indexOf(u'$', 28) + 1, 4});
    EXPECT_EQ(markStarts(view), (QList<qsizetype>{6, 45}));
}

// A line too long to style shows plain and unchecked, whether it is opened or
// typed into; the short lines around it are checked as ever.
TEST(Spelling, ALineTooLongToStyleCarriesNoMarks) {
    ASSERT_TRUE(usEnglish()) << "the en_US Hunspell dictionary is not installed";
    QString longLine;
    while (longLine.size() < 30000)
        longLine += QStringLiteral("plain wrod and [a lnk](u) with `code` ");
    const QString text = QStringLiteral("Before speling\n") + longLine + QStringLiteral("\nAfter speling\n");
    BoundEditor e(text);
    checkWithUSEnglish(e.view());
    EXPECT_EQ(markedWords(e.view()), (QStringList{QStringLiteral("speling"), QStringLiteral("speling")}));
    const qsizetype end = text.indexOf(QStringLiteral("\nAfter"));
    e.caret(end);
    QTest::keyClicks(&e.view(), QStringLiteral(" wrod"));
    e.settle();
    EXPECT_EQ(markedWords(e.view()), (QStringList{QStringLiteral("speling"), QStringLiteral("speling")}));
    QString typed = text;
    typed.insert(end, QStringLiteral(" wrod"));
    EXPECT_EQ(e.bound, typed);
}

TEST(Spelling, MarksFollowEditsAndFixedWordsLoseThem) {
    BoundEditor e(QStringLiteral("one speling\n\ntwo mistaek"));
    NativeTextView& view = e.view();
    checkWithUSEnglish(view);
    EXPECT_EQ(markedWords(view), (QStringList{QStringLiteral("speling"), QStringLiteral("mistaek")}));
    e.caret(0);
    QTest::keyClicks(&view, QStringLiteral("Just "));
    // Before the next check the marks have moved with their words.
    ASSERT_EQ(view.spelling().marks().size(), 2);
    EXPECT_EQ(view.spelling().marks()[0].range, (TextRange{9, 7}));
    EXPECT_EQ(view.spelling().marks()[1].range, (TextRange{22, 7}));
    EXPECT_EQ(markedWords(view), (QStringList{QStringLiteral("speling"), QStringLiteral("mistaek")}));
    e.caret(12);
    QTest::keyClicks(&view, QStringLiteral("l"));
    EXPECT_EQ(markedWords(view), (QStringList{QStringLiteral("mistaek")}));
    view.undo();
    EXPECT_EQ(markedWords(view), (QStringList{QStringLiteral("speling"), QStringLiteral("mistaek")}));

    // A fence closed below turns the words far above into code, and opening it
    // again brings their marks back.
    e.caret(0);
    QTest::keyClicks(&view, QStringLiteral("```"));
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(markedWords(view).size(), 2) << "a fence not closed yet";
    view.performProgrammaticEdit({view.string().size(), 0}, QStringLiteral("\n```"));
    EXPECT_EQ(markedWords(view), QStringList{}) << view.string().toStdString();
    view.performProgrammaticEdit({view.string().size() - 4, 4}, {});
    EXPECT_EQ(markedWords(view), (QStringList{QStringLiteral("speling"), QStringLiteral("mistaek")}));
    view.performProgrammaticEdit({0, 4}, {});
    ASSERT_EQ(view.string(), QStringLiteral("Just one speling\n\ntwo mistaek"));

    // The word being typed is marked once the caret leaves it.
    e.caret(view.string().size());
    QTest::keyClicks(&view, QStringLiteral(" teh"));
    EXPECT_EQ(markedWords(view), (QStringList{QStringLiteral("speling"), QStringLiteral("mistaek")}));
    QTest::keyClicks(&view, QStringLiteral(" "));
    EXPECT_EQ(markedWords(view),
              (QStringList{QStringLiteral("speling"), QStringLiteral("mistaek"), QStringLiteral("teh")}));
}

// A key checks its line again; where the line's misspellings come out as they
// were, nothing is marked or painted again (a person typing into a line with a
// misspelt word elsewhere in it repaints the key's own lines once, not twice).
// A word fixed still loses its mark, and one typed wrong still gets one.
TEST(Spelling, AKeyThatLeavesItsLinesMarksAsTheyWereChangesNone) {
    BoundEditor e(QStringLiteral("- one speling\n- two mistaek among words of prose\n\nAfter."));
    NativeTextView& view = e.view();
    checkWithUSEnglish(view);
    EXPECT_EQ(markedWords(view), (QStringList{QStringLiteral("speling"), QStringLiteral("mistaek")}));
    e.caret(view.string().indexOf(QStringLiteral(" of prose")));
    QSignalSpy changes(&view.spelling(), &SpellingMarks::marksChanged);
    for (const QChar c : QStringLiteral(" and more"))
        QTest::keyClicks(&view, QString(c));
    view.spelling().checkPending();
    EXPECT_EQ(changes.count(), 0) << "the line's marks were taken down and put up again";
    EXPECT_EQ(markedWords(view), (QStringList{QStringLiteral("speling"), QStringLiteral("mistaek")}));

    QTest::keyClicks(&view, QStringLiteral(" wrods "));
    EXPECT_EQ(markedWords(view),
              (QStringList{QStringLiteral("speling"), QStringLiteral("mistaek"), QStringLiteral("wrods")}));
    e.caret(view.string().indexOf(QStringLiteral("speling")) + 4);
    QTest::keyClicks(&view, QStringLiteral("l"));
    EXPECT_EQ(markedWords(view), (QStringList{QStringLiteral("mistaek"), QStringLiteral("wrods")}));
}

TEST(Spelling, MenuTogglesReportThePersonsPolicy) {
    QList<SpellCheckingPolicy> reported;
    MarkdownEditorParams params;
    params.configuration.spellChecking = {true, true, false};
    params.onSpellCheckingPolicyChanged = [&](const SpellCheckingPolicy& policy) { reported.append(policy); };
    BoundEditor e(QStringLiteral("Some speling."), params);
    NativeTextView& view = e.view();
    view.spelling().setDictionary(usEnglish());
    EXPECT_EQ(view.spelling().settings(), (TextCheckingSettings{true, true, false, true, false}));
    view.spelling().toggleGrammarChecking();
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported.back(), (SpellCheckingPolicy{true, false, false}));
    view.spelling().toggleContinuousSpellChecking();
    EXPECT_EQ(reported.back(), (SpellCheckingPolicy{false, false, false}));
    EXPECT_TRUE(markedWords(view).isEmpty()) << "checking off removes every mark";
    view.spelling().toggleAutomaticSpellingCorrection();
    EXPECT_EQ(reported.back(), (SpellCheckingPolicy{false, false, true}));
    view.spelling().toggleContinuousSpellChecking();
    EXPECT_EQ(markedWords(view), (QStringList{QStringLiteral("speling")}));
    // The stand-ins are not offered.
    EXPECT_FALSE(SpellingMarks::grammarAvailable);
    EXPECT_FALSE(SpellingMarks::correctionAvailable);
    EXPECT_TRUE(view.spelling().spellingAvailable());
    EXPECT_EQ(view.spelling().misspelledWordAt(7), (TextRange{5, 7}));
    EXPECT_TRUE(view.spelling().suggestions({5, 7}).contains(QStringLiteral("spelling")));
}

TEST(SpellCheckSuppression, CheckingFollowsTheCaretInAndOutOfCode) {
    const QString text = QStringLiteral("Prose `code` and [link](x) then $$\\alpha$$ end");
    MarkdownEditorParams params;
    params.configuration.spellChecking = {true, false, true};
    BoundEditor e(text, params);
    NativeTextView& view = e.view();
    const TextCheckingSettings prose{true, false, true, true, false};
    const TextCheckingSettings suppressed{false, false, false, false, false};
    struct Step {
        qsizetype caret;
        TextCheckingSettings expected;
    };
    // Arrives from the left by a key, as a person moves into a link (a click on a
    // rendered link does not reveal it).
    const auto arrive = [&](qsizetype at) {
        e.caret(at - 1);
        QTest::keyClick(&view, Qt::Key_Right);
        ASSERT_EQ(view.selectedRange().location, at);
    };
    const qsizetype code = text.indexOf(u'`');
    const qsizetype link = text.indexOf(u'[');
    const qsizetype linkEnd = text.indexOf(u')') + 1;
    const qsizetype display = text.indexOf(QStringLiteral("alpha"));
    const Step steps[] = {
        {2, prose},
        {code + 2, suppressed},
        {code + 6, suppressed},  // the span's end counts as inside
        {code + 7, prose},
        {link + 2, suppressed},
        {linkEnd, prose},  // a link's end does not
        {display, prose},  // display formulas leave checking on
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.caret);
        arrive(step.caret);
        EXPECT_EQ(view.spelling().settings(), step.expected);
    }
    // Within the same code span the settings are written once: a change made in
    // between survives the next move there.
    e.caret(code + 2);
    TextCheckingSettings meddled = view.spelling().settings();
    meddled.automaticDashSubstitution = true;
    view.spelling().setSettings(meddled);
    e.caret(code + 3);
    EXPECT_TRUE(view.spelling().settings().automaticDashSubstitution);
    e.caret(2);
    EXPECT_FALSE(view.spelling().settings().automaticDashSubstitution) << "dashes are always off";

    // A toggle in prose becomes the preference the next move restores.
    view.spelling().toggleContinuousSpellChecking();
    e.caret(code + 2);
    e.caret(3);
    EXPECT_EQ(view.spelling().settings(), (TextCheckingSettings{false, false, true, true, false}));
}

}  // namespace
}  // namespace scrivlet
