/*
 * Pins down the JSON form of the workspace snapshot: the exact bytes it writes, what the strict
 * reader refuses, and what the salvaging reader keeps. The writing tests build tabs in memory and
 * compare the output or read it back, while the reading tests decode literals, many of them one
 * tab's members wrapped in a minimal document. The tests need no store, file or event loop, and
 * share just two ids and the wrapper function.
 */
#include "OrvelBramil/Foundation/Json.h"
#include "OrvelBramil/Workspace/WorkspaceSnapshot.h"

#include <gtest/gtest.h>

using namespace orvel;

namespace {

// The JSON literals below spell this id without braces, because the written form has none and the
// strict reader refuses an id that has them.
const QUuid kID1 = QUuid(QStringLiteral("{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}"));
const QUuid kID2 = QUuid(QStringLiteral("{11111111-2222-4333-8444-555555555555}"));

// Takes the inside of one tab object without its braces, so that a case can leave out a member or
// give it a wrong value. The document around it is valid and has no selection.
QByteArray tabJson(const char* members) {
    return QByteArray(R"({"isPresented":true,"tabs":[{)") + members + "}]}";
}

TEST(WorkspaceTabJson, DefaultPrefersMarkdownFollowsTheFileName) {
    struct Case {
        std::optional<QString> path;
        bool expected;
    };
    // Notes.MD shows that letter case does not matter, plan.qdf.md that the longer ending .qdf.md
    // is not treated as Markdown, and dir.md/README that the folder's name does not count.
    const Case cases[] = {
        {QStringLiteral("/tmp/Notes.MD"), true},      {QStringLiteral("/tmp/notes.markdown"), true},
        {QStringLiteral("/tmp/notes.mdown"), true},   {QStringLiteral("/tmp/plan.qdf.md"), false},
        {QStringLiteral("/tmp/data.CSV"), false},     {QStringLiteral("/tmp/book.xlsx"), false},
        {QStringLiteral("/tmp/readme.txt"), false},   {QStringLiteral("/tmp/README"), false},
        {QStringLiteral("/tmp/dir.md/README"), false}, {std::nullopt, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WorkspaceTab::defaultPrefersMarkdown(c.path), c.expected) << c.path.value_or("(none)").toStdString();
        // A tab read without "prefersMarkdown" takes the same default.
        QByteArray members = R"("id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","kind":"editor","title":"t","isUntitled":false)";
        // With no path the member is left out altogether, so the last row also checks a tab read
        // without "filePath".
        if (c.path)
            members += ",\"filePath\":\"" + c.path->toUtf8() + "\"";
        EXPECT_EQ(WorkspaceSnapshot::decode(tabJson(members)).tabs.at(0).prefersMarkdown, c.expected);
    }
}

TEST(WorkspaceTabJson, ExplicitPrefersMarkdownWinsOverTheDefault) {
    // The name a.md would give true by default, so false here can come only from the member
    // itself.
    const auto snapshot = WorkspaceSnapshot::decode(tabJson(
        R"("id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","kind":"editor","title":"a.md","isUntitled":false,"filePath":"/tmp/a.md","prefersMarkdown":false)"));
    EXPECT_FALSE(snapshot.tabs.at(0).prefersMarkdown);
    // A null counts as a missing member: it is not an error, and the default for a.md applies
    // again.
    const auto nulled = WorkspaceSnapshot::decode(tabJson(
        R"("id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","kind":"editor","title":"a.md","isUntitled":false,"filePath":"/tmp/a.md","prefersMarkdown":null)"));
    EXPECT_TRUE(nulled.tabs.at(0).prefersMarkdown);
}

TEST(WorkspaceTabJson, MinimalTabHasExactlyFiveMembersInKeyOrder) {
    WorkspaceTab tab;
    tab.id = kID1;
    tab.kind = WorkspaceTab::Kind::command;
    tab.title = QStringLiteral("New Tab");
    // The optional address, file path and folder are left out when unset, not written as null. The
    // other five members are written even when false, with keys in alphabetical order.
    EXPECT_EQ(encodeJson(tab.toJson()).toStdString(),
              R"({"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","isUntitled":false,"kind":"command","prefersMarkdown":false,"title":"New Tab"})");
}

// Expected bytes are Python's for the same value:
//   json.dumps(v, sort_keys=True, separators=(",",":"), ensure_ascii=False).replace("/", "\\/")
TEST(WorkspaceSnapshotJson, MatchesPythonOracleByteForByte) {
    WorkspaceTab browser;
    browser.id = kID1;
    browser.kind = WorkspaceTab::Kind::browser;
    browser.title = QString::fromUtf8("Café — “News”");
    browser.urlString = QStringLiteral("https://example.com/a?b=c");
    WorkspaceTab editor;
    editor.id = kID2;
    editor.kind = WorkspaceTab::Kind::editor;
    editor.title = QStringLiteral("Notes.md");
    editor.filePath = QStringLiteral("/home/a/Work/Notes.md");
    editor.prefersMarkdown = true;
    // Starts as a copy of the editor tab, so whatever should differ is set again. A file path left
    // in place would be written as a "filePath" member.
    WorkspaceTab shell = editor;
    shell.id = QUuid(QStringLiteral("{AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE}"));
    shell.kind = WorkspaceTab::Kind::command;
    shell.title = QStringLiteral("a");
    shell.filePath.reset();
    shell.prefersMarkdown = false;
    shell.cwd = QStringLiteral("/home/a");
    const WorkspaceSnapshot snapshot{true, kID2, {browser, editor, shell}};
    // In these raw strings the backslash before each slash is a real character of the output,
    // since the writer escapes slashes inside values.
    const std::string expected =
        R"({"isPresented":true,"selection":"11111111-2222-4333-8444-555555555555","tabs":[)"
        R"({"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","isUntitled":false,"kind":"browser","prefersMarkdown":false,"title":"Café — “News”","urlString":"https:\/\/example.com\/a?b=c"},)"
        R"({"filePath":"\/home\/a\/Work\/Notes.md","id":"11111111-2222-4333-8444-555555555555","isUntitled":false,"kind":"editor","prefersMarkdown":true,"title":"Notes.md"},)"
        R"({"cwd":"\/home\/a","id":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE","isUntitled":false,"kind":"command","prefersMarkdown":false,"title":"a"}]})";
    EXPECT_EQ(snapshot.encode().toStdString(), expected);
    EXPECT_EQ(WorkspaceSnapshot::decode(snapshot.encode()), snapshot);
}

TEST(WorkspaceSnapshotJson, EmptyWorkspaceHasNoSelectionAndAnEmptyTabArray) {
    // An unset selection is left out, but an empty tab list is still written as [], because the
    // strict reader fails on a document without "tabs".
    EXPECT_EQ(WorkspaceSnapshot{}.encode(), QByteArray(R"({"isPresented":false,"tabs":[]})"));
}

TEST(WorkspaceSnapshotJson, RoundTripsEveryKindAndOptionalCombination) {
    WorkspaceSnapshot snapshot{false, std::nullopt, {}};
    const WorkspaceTab::Kind kinds[] = {WorkspaceTab::Kind::browser, WorkspaceTab::Kind::editor,
                                        WorkspaceTab::Kind::command, WorkspaceTab::Kind::slides,
                                        WorkspaceTab::Kind::spreadsheet, WorkspaceTab::Kind::explorer};
    // Counts through all 48 tabs, six kinds with eight masks each, so titles and paths differ from
    // tab to tab.
    int n = 0;
    for (WorkspaceTab::Kind kind : kinds) {
        // Each bit of the mask sets one optional member: mask 5, for example, sets the address and
        // the folder and leaves the file path unset.
        for (int mask = 0; mask < 8; ++mask, ++n) {
            WorkspaceTab tab;
            tab.id = QUuid::createUuid();
            tab.kind = kind;
            // The quotes, slash and backslash each need escaping on the way out and undoing on the
            // way in.
            tab.title = QStringLiteral("Tab %1 \"q\" /x\\").arg(n);
            if (mask & 1) tab.urlString = QStringLiteral("http://127.0.0.1/%1").arg(n);
            if (mask & 2) tab.filePath = QStringLiteral("/tmp/f%1.md").arg(n);
            if (mask & 4) tab.cwd = QStringLiteral("/tmp/d%1").arg(n);
            tab.isUntitled = (n % 3) == 0;
            // Set without regard to the file name, so it can disagree with the default: tab 3 has
            // /tmp/f3.md but false, which is lost if the writer omits the member.
            tab.prefersMarkdown = (n % 2) == 0;
            snapshot.tabs.append(tab);
        }
    }
    snapshot.selection = snapshot.tabs.at(7).id;
    EXPECT_EQ(WorkspaceSnapshot::decode(snapshot.encode()), snapshot);
}

TEST(WorkspaceSnapshotJson, ReaderAcceptsUnescapedSlashesAndIgnoresUnknownMembers) {
    // Differs from the writer's own output in its lower-case id, plain slashes, null address, and
    // unknown members in both the document and the tab.
    const auto snapshot = WorkspaceSnapshot::decode(
        R"({"isPresented":false,"future":1,"tabs":[{"id":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d","kind":"explorer","title":"t","isUntitled":false,"cwd":"/tmp","urlString":null,"extra":[1]}]})");
    ASSERT_EQ(snapshot.tabs.size(), 1);
    EXPECT_EQ(snapshot.tabs[0].id, kID1);
    EXPECT_EQ(snapshot.tabs[0].cwd, QStringLiteral("/tmp"));
    EXPECT_FALSE(snapshot.tabs[0].urlString);
    EXPECT_FALSE(snapshot.selection);
}

TEST(WorkspaceSnapshotJson, StrictReaderFailsOnAnyUnreadableTab) {
    // In order: a kind in the wrong letter case, an unknown kind, no "isUntitled", an optional
    // member of the wrong type, an id in braces, and no id.
    const char* bad[] = {
        R"("id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","kind":"Editor","title":"t","isUntitled":false)",
        R"("id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","kind":"notebook","title":"t","isUntitled":false)",
        R"("id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","kind":"editor","title":"t")",
        R"("id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","kind":"editor","title":"t","isUntitled":false,"cwd":5)",
        R"("id":"{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}","kind":"editor","title":"t","isUntitled":false)",
        R"("kind":"editor","title":"t","isUntitled":false)",
    };
    for (const char* members : bad)
        EXPECT_THROW(WorkspaceSnapshot::decode(tabJson(members)), JsonDecodeError) << members;
    EXPECT_THROW(WorkspaceSnapshot::decode(R"({"isPresented":true})"), JsonDecodeError);
    EXPECT_THROW(WorkspaceSnapshot::decode("not json"), JsonDecodeError);
}

TEST(WorkspaceSnapshotJson, SalvagingReaderKeepsTheReadableTabsAndCountsTheRest) {
    // Of the three array elements the first is readable, the second has an unknown kind and the
    // third is a number instead of an object, which makes two unreadable ones.
    const auto salvaged = WorkspaceSnapshot::decodeSalvaging(
        R"({"isPresented":true,"selection":"11111111-2222-4333-8444-555555555555","tabs":[)"
        R"({"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","kind":"browser","title":"a","isUntitled":false},)"
        R"({"id":"11111111-2222-4333-8444-555555555555","kind":"notebook","title":"b","isUntitled":true},)"
        R"(7]})");
    EXPECT_EQ(salvaged.unreadableTabs, 2);
    ASSERT_EQ(salvaged.snapshot.tabs.size(), 1);
    EXPECT_EQ(salvaged.snapshot.tabs[0].id, kID1);
    // The selection still names the dropped second tab: the reader passes it on as written and
    // does not choose another.
    EXPECT_EQ(salvaged.snapshot.selection, kID2);
    // Salvaging works element by element, so a "tabs" value that is not an array still fails as a
    // whole.
    EXPECT_THROW(WorkspaceSnapshot::decodeSalvaging(R"({"isPresented":true,"tabs":{}})"), JsonDecodeError);
}

}  // namespace
