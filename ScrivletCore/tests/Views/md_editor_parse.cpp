// The editor's parse follows the view's edits: after every edit, whatever its road,
// it equals a full tokenization of the text, and a keystroke in a long document
// looks at the blocks around it only.

#include "EditorTestSupport.h"
#include "Sanitizers.h"

#include "../Document/MarkdownCorpus.h"

#include "ScrivletCore/Document/MarkdownTokenizer.h"
#include "ScrivletCore/Document/TextSupport.h"
#include "ScrivletCore/Views/EditedText.h"
#include "ScrivletCore/Views/TextViewSnapshot.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>

using namespace scrivlet;
using scrivlet::testing::BoundEditor;

namespace {

std::string tokensText(const QList<MarkdownToken>& tokens) {
    std::string out;
    for (const MarkdownToken& t : tokens)
        out += std::to_string(int(t.kind)) + "@" + std::to_string(t.range.location) + "+" +
               std::to_string(t.range.length) + " ";
    return out;
}


}  // namespace

TEST(EditorParse, TheParseAfterEveryEditEqualsAFullTokenization) {
    std::mt19937 rng(4801);
    // Fewer documents under the sanitizers, each still edited by every road.
    const int documents = orvel::test::rounds(12, 4);
    for (int d = 0; d < documents; ++d) {
        BoundEditor e(mdtest::randomMarkdown(rng, 10 + int(rng() % 30)));
        NativeTextView& view = e.view();
        NativeTextViewCoordinator& c = e.coordinator();
        for (int step = 0; step < 40; ++step) {
            const QString before = view.string();
            const QString wanted = mdtest::randomEdit(rng, before);
            const auto [prefix, suffix] = text::editSpan(before, wanted);
            const TextRange replaced{prefix, before.size() - suffix - prefix};
            const QString inserted = wanted.mid(prefix, wanted.size() - suffix - prefix);
            switch (rng() % 4) {
            case 0:  // a user edit through the choke point (typing rules may act instead)
                view.setSelectedRange(replaced);
                view.applyUserEdit(replaced, inserted);
                break;
            case 1:  // a named edit, one undo step
                view.replaceText(replaced, inserted, QStringLiteral("Edit"));
                break;
            case 2:  // undo or redo
                rng() % 2 ? view.undo() : view.redo();
                break;
            default: {  // keys typed at a place (those a keyboard has)
                QString keys;
                for (const QChar c : inserted.left(3)) {
                    if (c.unicode() >= 0x20 && c.unicode() < 0x7f)
                        keys += c;
                }
                view.setSelectedRange({replaced.location, 0});
                QTest::keyClicks(&view, keys.isEmpty() ? QStringLiteral("a") : keys);
                break;
            }
            }
            if (rng() % 3 == 0)
                QApplication::processEvents();
            const QString text = view.string();
            const QList<MarkdownToken> fresh = MarkdownTokenizer::freshTokens(text);
            const NativeTextViewCoordinator::ParsedDocument& parsed = c.parsedDocument(text);
            ASSERT_EQ(tokensText(parsed.tokens()), tokensText(fresh))
                << "document " << d << " step " << step << "\n" << mdtest::visible(text);
            // The tokens near a place, with their indices, are those of the full list.
            const qsizetype at = text.isEmpty() ? 0 : qsizetype(rng() % (text.size() + 1));
            const TextRange around{at, std::min<qsizetype>(text.size() - at, qsizetype(rng() % 20))};
            const MarkdownSnapshot::IndexedTokens near = parsed.tokensNear({around});
            for (qsizetype i = 0; i < near.tokens.size(); ++i) {
                ASSERT_LT(near.indices[i], fresh.size());
                ASSERT_EQ(near.tokens[i], fresh[near.indices[i]]) << "document " << d << " step " << step;
                ASSERT_EQ(parsed.token(near.indices[i]), fresh[near.indices[i]]);
            }
            for (qsizetype i = 0; i < fresh.size(); ++i) {
                const TextRange r = fresh[i].range;
                if (r.location < around.end() && around.location < r.end()) {
                    ASSERT_TRUE(near.indices.contains(i)) << "a token meeting the range is missing";
                }
            }
        }
    }
}

TEST(EditorParse, AKeystrokeInALongDocumentTokenizesOnlyTheBlocksAroundIt) {
    BoundEditor e(mdtest::longMarkdown(300 * 1000));
    NativeTextView& view = e.view();
    NativeTextViewCoordinator& c = e.coordinator();
    int withoutEdit = 0;
    c.setParser([&](const MarkdownSnapshot& previous, const QString& text, std::optional<TextEdit> edit) {
        if (!edit)
            ++withoutEdit;
        return edit ? MarkdownTokenizer::snapshot(previous, text, *edit) : MarkdownTokenizer::snapshot(text);
    });
    const struct {
        const char* name;
        QString near;
    } places[] = {{"paragraph", QStringLiteral("Paragraph 900 with")}, {"list", QStringLiteral("- item 900")},
                  {"code", QStringLiteral("let v900 = 1")}, {"table", QStringLiteral("| 900 | 2 |")}};
    for (const auto& place : places) {
        view.setSelectedRange({view.string().indexOf(place.near) + 3, 0});
        e.settle();
        const quint64 lookups = MarkdownTokenizer::blockCacheUsage().lookups;
        QTest::keyClicks(&view, QStringLiteral("abc"));
        e.settle();
        // A full tokenization looks up each of the thousands of blocks.
        EXPECT_LT(MarkdownTokenizer::blockCacheUsage().lookups - lookups, 60u) << place.name;
        EXPECT_EQ(withoutEdit, 0) << place.name;
        EXPECT_EQ(tokensText(c.parsedDocument(view.string()).tokens()),
                  tokensText(MarkdownTokenizer::freshTokens(view.string())))
            << place.name;
    }
}

// The view's text against a QString edited the same way, while readers hold
// texts handed out earlier for a while (as a parse or the host's copy does):
// every text handed out stays as it was, and the text follows every edit. Edits
// land anywhere, or type on and take keys back at a caret (edits then replayed
// joined), now and then after the earlier buffer was made ready for the next key.
TEST(EditorParse, TheViewsTextFollowsItsEditsAndWhatItHandedOutNeverChanges) {
    std::mt19937 rng(4802);
    for (int run = 0; run < 20; ++run) {
        QString plain = mdtest::randomMarkdown(rng, 5 + int(rng() % 20));
        EditedText edited;
        edited.assign(plain);
        std::deque<std::pair<QString, QString>> held;  // a text handed out, and what it was
        qsizetype caret = 0;
        for (int step = 0; step < 300; ++step) {
            const bool typing = rng() % 2 == 0;
            const qsizetype at = typing ? std::max<qsizetype>(0, std::min(caret, plain.size()) - qsizetype(rng() % 2))
                                        : qsizetype(rng() % (plain.size() + 1));
            const qsizetype removed = qsizetype(rng() % 4 == 0 ? rng() % (plain.size() - at + 1) : rng() % 2);
            const QString inserted = rng() % 50 == 0 ? plain : QString(qsizetype(rng() % 3), QChar(char16_t(u'a' + rng() % 26)));
            caret = at + inserted.size();
            plain.replace(at, std::min(removed, plain.size() - at), inserted);
            edited.replace(at, std::min(removed, edited.text().size() - at), inserted);
            ASSERT_EQ(edited.text(), plain) << "run " << run << " step " << step;
            if (rng() % 3 == 0) {
                edited.prepareForNextKey();
                ASSERT_EQ(edited.text(), plain) << "run " << run << " step " << step << " (made ready)";
            }
            // Readers take the text and let it go after a few edits (sometimes many).
            if (rng() % 2)
                held.emplace_back(edited.text(), QString(plain.constData(), plain.size()));
            while (held.size() > (rng() % 5 == 0 ? 6u : 1u) || (!held.empty() && rng() % 3 == 0)) {
                ASSERT_EQ(held.front().first, held.front().second) << "run " << run << " step " << step;
                held.pop_front();
            }
        }
        for (const auto& [text, was] : held)
            ASSERT_EQ(text, was) << "run " << run;
    }
}

// The editor's parse and the host's saved copy hold the text as it was before a
// key: typing does not copy the whole text again (after the first key, which
// finds no earlier text free), and a key typed on or taken back finds its edit
// made ready between keys instead of moving the text after it (the first key
// taken back after typing still moves it once).
TEST(EditorParse, KeysTypedIntoALongDocumentNeitherCopyNorMoveItsText) {
    BoundEditor e(mdtest::longMarkdown(300 * 1000));
    NativeTextView& view = e.view();
    view.setSelectedRange({view.string().indexOf(QStringLiteral("Paragraph 900 with")) + 3, 0});
    e.settle();
    const int writes = e.writes;
    QTest::keyClick(&view, Qt::Key_A);
    e.settle();
    const quint64 copies = view.textCopies();
    // Each key in its own turn of the event loop, as a person types.
    quint64 movedByKeys = 0;
    const auto key = [&](auto press) {
        const quint64 moved = view.textMovedUnits();
        press();
        movedByKeys += view.textMovedUnits() - moved;
        e.settle();
    };
    for (const QChar c : QStringLiteral("typed on, key by key"))
        key([&] { QTest::keyClicks(&view, QString(c)); });
    QTest::keyClick(&view, Qt::Key_Backspace);
    e.settle();
    for (int i = 0; i < 5; ++i)
        key([&] { QTest::keyClick(&view, Qt::Key_Backspace); });
    EXPECT_TRUE(view.string().contains(QStringLiteral("typed on, key ")));
    EXPECT_FALSE(view.string().contains(QStringLiteral("typed on, key b")));
    EXPECT_GT(e.writes, writes) << "the host's copy was written";
    EXPECT_EQ(e.bound, view.string());
    EXPECT_EQ(view.textCopies(), copies);
    EXPECT_EQ(movedByKeys, 0u) << "units moved by the keys (the text after the caret: "
                               << view.string().size() - view.selectedRange().location << ")";
    EXPECT_EQ(tokensText(e.coordinator().parsedDocument(view.string()).tokens()),
              tokensText(MarkdownTokenizer::freshTokens(view.string())));
}

TEST(EditorParse, AKeyInAListItemsTextRestylesItsLineNotTheList) {
    QString list;
    for (int i = 0; i < 3000; ++i)
        list += i % 3 == 2 ? QStringLiteral("  - [ ] task %1 with words\n").arg(i)
                           : QStringLiteral("- item %1 with a few more words\n").arg(i);
    const QString text = QStringLiteral("# Notes\n\nA paragraph before.\n\n") + list + QStringLiteral("\nAfter.\n");
    const struct {
        const char* name;
        QString line;
        qsizetype at;  // in the line
        QString keys;
        bool wholeList;
    } cases[] = {
        {"the item's text", QStringLiteral("- item 1500 with"), 7, QStringLiteral("abc"), false},
        {"a task's text", QStringLiteral("  - [ ] task 1502 with"), 12, QStringLiteral("x"), false},
        // Right after the marker a box may form, and after a box its blank places
        // the text: the children move with it.
        {"just after the marker", QStringLiteral("- item 1500 with"), 2, QStringLiteral("x"), true},
        {"just after a task box", QStringLiteral("  - [ ] task 1502 with"), 7, QStringLiteral("x"), true},
        {"a new item", QStringLiteral("- item 1500 with"), 9, QStringLiteral("\n"), true},
    };
    for (const auto& c : cases) {
        BoundEditor e(text);
        NativeTextView& view = e.view();
        const qsizetype line = view.string().indexOf(c.line);
        ASSERT_GE(line, 0) << c.name;
        view.setSelectedRange({line + c.at, 0});
        e.settle();
        if (c.keys == u"\n")
            QTest::keyClick(&view, Qt::Key_Return);
        else
            QTest::keyClicks(&view, c.keys);
        qsizetype restyled = 0;
        for (const TextRange& range : e.coordinator().lastStyledRanges())
            restyled += range.length;
        if (c.wholeList)
            EXPECT_GE(restyled, list.size()) << c.name;
        else
            EXPECT_LT(restyled, 1000) << c.name;
    }
}

TEST(EditorParse, EditsJoinIntoTheEditBetweenTheFirstTextAndTheLast) {
    const struct {
        const char* name;
        TextEdit first;
        TextEdit second;
        qsizetype lengthBefore;
        TextEdit joined;
    } cases[] = {
        {"typing on", {5, 0, 1}, {6, 0, 1}, 10, {5, 0, 2}},
        {"typing then deleting it", {5, 0, 1}, {5, 1, 0}, 10, {5, 0, 0}},
        {"an edit before the first", {5, 2, 0}, {1, 1, 3}, 10, {1, 6, 6}},
        {"an edit after the first", {1, 0, 2}, {8, 1, 0}, 10, {1, 6, 7}},
        {"the second covering the first", {4, 1, 1}, {0, 12, 0}, 12, {0, 12, 0}},
        {"replacing the whole text", {0, 10, 4}, {2, 0, 1}, 10, {0, 10, 5}},
    };
    for (const auto& c : cases) {
        const TextEdit joined = TextViewSnapshot::joined(c.first, c.second, c.lengthBefore);
        EXPECT_EQ(joined.location, c.joined.location) << c.name;
        EXPECT_EQ(joined.oldLength, c.joined.oldLength) << c.name;
        EXPECT_EQ(joined.newLength, c.joined.newLength) << c.name;
    }
}
