// The code bridge: language names, the fallback to detection, the two caches and
// their keys, themes by appearance, the appearance notification, fonts and
// backgrounds, and a bridge whose engine did not load.

#include "ScrivletCodeBlocks/CodeHighlightBridge.h"

#include "ScrivletCore/Platform/MarkdownPlatform.h"

#include "ScrivletAppearance.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <thread>

using namespace scrivlet;

namespace {

const QString light = QStringLiteral("atom-one-light");
const QString dark = QStringLiteral("atom-one-dark");
// Two different greys, so a background colour alone tells which appearance the bridge answered
// for.
const QColor lightGrey = QColor::fromRgbF(0.95f, 0.95f, 0.95f);
const QColor darkGrey = QColor::fromRgbF(0.13f, 0.13f, 0.13f);

// Counts the posts of one name on a centre.
class PostCounter {
public:
    // The callback holds `this`, so the counter must stay where it was built; its QObject member
    // already rules out copying or moving it.
    PostCounter(MarkdownNotificationCenter& centre, const QString& name) {
        centre.observe(name, &context_, [this](const QVariantMap&) { ++count; });
    }
    int count = 0;

private:
    // Declared last, so it is destroyed before `count`, which the callback writes to.
    QObject context_;
};

// Two separate centres keep the desktop's notifications apart from the editor's, so a test can
// post on `system` and count what comes out on `editor`. Bridges are handed plain pointers to
// both; a test makes its bridges as locals of its body, so they are gone before the fixture's
// members.
class CodeBridgeTest : public ::testing::Test {
protected:
    CodeHighlightBridge::Setup setup(const QString& script = HighlightEngine::defaultScript()) {
        CodeHighlightBridge::Setup s;
        s.highlighterScript = script;
        s.systemCenter = &system;
        s.center = &editor;
        return s;
    }
    std::unique_ptr<CodeHighlightBridge> bridge(bool autoSwitch = true,
                                                const QString& script = HighlightEngine::defaultScript()) {
        return std::make_unique<CodeHighlightBridge>(light, dark, autoSwitch, lightGrey, darkGrey,
                                                     QStringList{QStringLiteral("SF Mono"), QStringLiteral("Menlo")},
                                                     setup(script));
    }
    // The path is joined at compile time, so OB_TEST_DATA_DIR has to be defined as a string
    // literal.
    static QString fake() { return QStringLiteral(OB_TEST_DATA_DIR "/fake-highlight.js"); }

    // One highlight.js for all the bridges the tests make.
    static void SetUpTestSuite() { engine = HighlightEngine::shared(); }
    // Released here, and not left to the destruction of statics after main has returned.
    static void TearDownTestSuite() { engine.reset(); }
    static inline std::shared_ptr<HighlightEngine> engine;

    orvel::test::AppearanceScope appearance{Appearance::light};
    MarkdownNotificationCenter system;
    MarkdownNotificationCenter editor;
};


// Names differing only in case or in surrounding spaces must share a key, or the same code would
// be coloured once per spelling. A trailing line break stays part of the name.
TEST_F(CodeBridgeTest, LanguageNamesAreNormalised) {
    struct Case {
        std::optional<QString> language;
        const char* key;
    };
    // A blank name, a null string and no name at all must all end up as "auto", the key of
    // detection.
    const Case cases[] = {
        {QStringLiteral("YAML"), "yaml"},
        {QStringLiteral("Yaml"), "yaml"},
        {QStringLiteral(" yaml "), "yaml"},
        {QStringLiteral("\tyaml\u00a0\u2003"), "yaml"},   // tabs and Unicode spaces
        {QStringLiteral("yaml\n"), "yaml\n"},            // not line breaks
        {QStringLiteral("C++"), "c++"},
        {QStringLiteral("   "), "auto"},
        {QString(), "auto"},
        {std::nullopt, "auto"},
    };
    const auto b = bridge();
    for (const Case& c : cases) {
        const CodeHighlightBridge::CacheKey key = b->cacheKey(QStringLiteral("code"), c.language);
        EXPECT_EQ(key.language.toStdString(), c.key) << (c.language ? c.language->toStdString() : "absent");
        EXPECT_EQ(key.theme, light);
        EXPECT_EQ(key.code, QStringLiteral("code"));
    }
    // One key, so one engine call.
    const QString code = QStringLiteral("a: 1\nb: [x, y]\n");
    // The first spelling misses the cache and calls the engine; the other two must find its
    // result, which leaves the count at 1.
    for (const char* name : {"YAML", "Yaml", " yaml "})
        EXPECT_TRUE(b->highlight(code, QString::fromLatin1(name))) << name;
    EXPECT_EQ(b->engineCalls(), 1);
}

// A refused name costs one engine call the first time only. The result is filed under the name
// asked for, not under "auto", so a repeat of the same request finds it.
TEST_F(CodeBridgeTest, AnUnknownLanguageIsDetectedAndKeepsItsOwnKey) {
    const auto b = bridge();
    const QString code = QStringLiteral("def f(x):\n    return x\n");
    const auto result = b->highlight(code, QStringLiteral("NotALanguage"));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, code);
    // The set holds the normalised name, so another spelling of it is recognised too.
    EXPECT_EQ(b->unsupportedLanguages(), QSet<QString>{QStringLiteral("notalanguage")});
    EXPECT_EQ(b->engineCalls(), 2);  // the name, then detection
    EXPECT_TRUE(b->isCached(b->cacheKey(code, QStringLiteral("notalanguage"))));
    EXPECT_FALSE(b->isCached(b->cacheKey(code, std::nullopt)));
    // The same detection, without a language, looks alike.
    const auto detected = b->highlight(code, std::nullopt);
    // The "auto" key was still empty, so this request is a detection of its own, and equal run
    // counts compare two separate results.
    ASSERT_TRUE(detected);
    EXPECT_EQ(detected->runs.size(), result->runs.size());

    // Later code in that language goes straight to detection.
    const int before = b->engineCalls();
    // New code, so the cache cannot answer; a rise of 1 and not 2 shows that the refused name was
    // not tried again.
    ASSERT_TRUE(b->highlight(QStringLiteral("x = 1\n"), QStringLiteral("notalanguage")));
    EXPECT_EQ(b->engineCalls(), before + 1);
    ASSERT_TRUE(b->highlight(code, QStringLiteral("notalanguage")));
    EXPECT_EQ(b->engineCalls(), before + 1);  // from the cache
}

// A failure is cached like a result. Without that, code that cannot be coloured would go through
// the engine again on each request.
TEST_F(CodeBridgeTest, FailuresAreRememberedUnderTheirKey) {
    const auto b = bridge(true, fake());
    ASSERT_TRUE(b->hasEngine());
    EXPECT_FALSE(b->highlight(QStringLiteral("fail here"), std::nullopt));
    const CodeHighlightBridge::CacheKey failed = b->cacheKey(QStringLiteral("fail here"), std::nullopt);
    EXPECT_TRUE(b->isCachedAsFailed(failed));
    const int calls = b->engineCalls();
    EXPECT_FALSE(b->highlight(QStringLiteral("fail here"), std::nullopt));
    // The count has not moved, so the second refusal came from the cache.
    EXPECT_EQ(b->engineCalls(), calls);
    // A name the engine refuses, then detection that fails: one failure, and the
    // name is remembered as unsupported.
    EXPECT_FALSE(b->highlight(QStringLiteral("fail too"), QStringLiteral("other")));
    EXPECT_TRUE(b->unsupportedLanguages().contains(QStringLiteral("other")));
    EXPECT_TRUE(b->isCachedAsFailed(b->cacheKey(QStringLiteral("fail too"), QStringLiteral("other"))));
    // The named language gives its own answer.
    const auto known = b->highlight(QStringLiteral("x < 1"), QStringLiteral("Known"));
    ASSERT_TRUE(known);
    EXPECT_EQ(known->text, QStringLiteral("x < 1"));
    // Clearing must forget failures along with results, so that the code gets another try.
    b->clearCache();
    EXPECT_FALSE(b->isCachedAsFailed(failed));
}

// A language holding "|" must not find the result of other code.
TEST_F(CodeBridgeTest, KeysDoNotCollideAcrossTheSeparator) {
    // Joined with "|", both requests would read "a|b|c": language "a" with code "b|c", and
    // language "a|b" with code "c". The texts that come back tell the two apart.
    const auto b = bridge(true, fake());
    const auto first = b->highlight(QStringLiteral("b|c"), QStringLiteral("a"));
    const auto second = b->highlight(QStringLiteral("c"), QStringLiteral("a|b"));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->text, QStringLiteral("b|c"));
    EXPECT_EQ(second->text, QStringLiteral("c"));
    EXPECT_NE(b->cacheKey(QStringLiteral("b|c"), QStringLiteral("a")), b->cacheKey(QStringLiteral("c"), QStringLiteral("a|b")));
}

// Nothing is posted on `system` here: the bridge has to notice the new appearance by itself, on
// the next request for colours or for the background.
TEST_F(CodeBridgeTest, ThemesFollowTheAppearanceAndATheChangeEmptiesTheCaches) {
    const auto b = bridge();
    const QString code = QStringLiteral("return 1;");
    EXPECT_EQ(b->currentTheme(), light);
    const auto lightResult = b->highlight(code, QStringLiteral("javascript"));
    ASSERT_TRUE(lightResult);
    const CodeHighlightBridge::CacheKey lightKey = b->cacheKey(code, QStringLiteral("javascript"));
    EXPECT_TRUE(b->isCached(lightKey));

    // The light key was taken before this switch, because cacheKey() puts the theme of the moment
    // into the key.
    appearance.set(Appearance::dark);
    const auto darkResult = b->highlight(code, QStringLiteral("javascript"));
    ASSERT_TRUE(darkResult);
    EXPECT_EQ(b->currentTheme(), dark);
    const CodeHighlightBridge::CacheKey darkKey = b->cacheKey(code, QStringLiteral("javascript"));
    EXPECT_NE(lightKey, darkKey);
    // The key still names the light theme, so only an emptied cache explains the miss; a different
    // theme in the key would not remove the old entry.
    EXPECT_FALSE(b->isCached(lightKey));
    EXPECT_TRUE(b->isCached(darkKey));
    // atom-one: the keyword in light and in dark.
    EXPECT_EQ(lightResult->runs.first().format.foreground().color(), QColor(0xa6, 0x26, 0xa4));
    EXPECT_EQ(darkResult->runs.first().format.foreground().color(), QColor(0xc6, 0x78, 0xdd));
    EXPECT_EQ(b->backgroundColor(), MarkdownColor(darkGrey));
    appearance.set(Appearance::light);
    EXPECT_EQ(b->backgroundColor(), MarkdownColor(lightGrey));
}

TEST_F(CodeBridgeTest, TheDesktopsAppearanceChangeIsPassedOnToTheEditor) {
    auto b = bridge();
    // Fills the cache under the light theme, to have an entry that the change must remove.
    ASSERT_TRUE(b->highlight(QStringLiteral("x = 1"), QStringLiteral("python")));
    EXPECT_EQ(b->appearanceDidChangeNotification(), QStringLiteral("ScrivletHighlighterDidChangeAppearance"));
    PostCounter posts(editor, scrivletHighlighterDidChangeAppearance);

    appearance.set(Appearance::dark);
    // The theme and the cache are checked after the post with no highlight() in between, so the
    // notification itself must bring about the switch.
    system.post(appleInterfaceThemeChangedNotification);
    EXPECT_EQ(posts.count, 1);
    EXPECT_EQ(b->currentTheme(), dark);
    // The key is spelled out as theme, language and code, since cacheKey() would by now name the
    // dark theme.
    EXPECT_FALSE(b->isCached({light, QStringLiteral("python"), QStringLiteral("x = 1")}));
    // Posted even when the theme stays.
    system.post(appleInterfaceThemeChangedNotification);
    EXPECT_EQ(posts.count, 2);

    // From another thread, the change arrives on the bridge's thread.
    std::thread([this] { system.post(appleInterfaceThemeChangedNotification); }).join();
    EXPECT_EQ(posts.count, 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(posts.count, 3);

    // After the bridge is gone the observation does nothing.
    b.reset();
    system.post(appleInterfaceThemeChangedNotification);
    EXPECT_EQ(posts.count, 3);
}

// With switching off, a dark desktop changes neither theme nor background, and no notification
// name is offered for an editor to listen to.
TEST_F(CodeBridgeTest, WithoutAutomaticSwitchingTheLightThemeStaysAndNothingIsObserved) {
    const auto b = bridge(false);
    appearance.set(Appearance::dark);
    PostCounter posts(editor, scrivletHighlighterDidChangeAppearance);
    ASSERT_TRUE(b->highlight(QStringLiteral("int x;"), QStringLiteral("c")));
    EXPECT_EQ(b->currentTheme(), light);
    EXPECT_EQ(b->backgroundColor(), MarkdownColor(lightGrey));
    EXPECT_FALSE(b->appearanceDidChangeNotification());
    system.post(appleInterfaceThemeChangedNotification);
    EXPECT_EQ(posts.count, 0);
}

// Both appearances are tried, as each has its own optional background.
TEST_F(CodeBridgeTest, AbsentBackgroundsAreClear) {
    CodeHighlightBridge b(light, dark, true, std::nullopt, std::nullopt, {}, setup());
    EXPECT_EQ(b.backgroundColor(), MarkdownColor::clearColor());
    appearance.set(Appearance::dark);
    EXPECT_EQ(b.backgroundColor(), MarkdownColor::clearColor());
}

TEST_F(CodeBridgeTest, FontsArePreferredInOrderElseTheMonospacedSystemFont) {
    // This local hides the fixture's centre of the same name within the test body; setup() still
    // uses the member.
    const QFont system = MarkdownPlatform::systemFont(13, true);
    // Each bridge is a temporary that is gone after the call, so the font must be returned by
    // value.
    const auto fontFor = [this](const QStringList& names) {
        return CodeHighlightBridge(light, dark, true, std::nullopt, std::nullopt, names, setup()).codeFont(13);
    };
    // Neither "SF Mono" nor "Menlo" is on this desktop.
    for (const QStringList& names : {QStringList{}, QStringList{QStringLiteral("SF Mono"), QStringLiteral("Menlo")}}) {
        const QFont font = fontFor(names);
        EXPECT_EQ(font.family(), system.family()) << names.join(u',').toStdString();
        EXPECT_EQ(MarkdownPlatform::pointSize(font), 13);
        EXPECT_TRUE(font.fixedPitch());
    }
    const QStringList installed = QFontDatabase::families();
    // A precondition on the machine: without this font installed the test stops here, as the order
    // of preference could not be shown.
    ASSERT_TRUE(installed.contains(QStringLiteral("DejaVu Sans Mono")));
    // "Menlo" is missing and gets skipped, the second name is taken, and "DejaVu Sans" behind it
    // must not win although it could match too.
    const QFont dejaVu = fontFor({QStringLiteral("Menlo"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("DejaVu Sans")});
    EXPECT_EQ(dejaVu.family(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(MarkdownPlatform::pointSize(dejaVu), 13);
}

// Two ways to fail: a script that does not exist, and one that sets its global object and then
// throws, so finding the object is no proof of a complete load.
TEST_F(CodeBridgeTest, AnEngineThatDoesNotLoadHighlightsNothingButTheRestWorks) {
    QTemporaryFile broken;
    ASSERT_TRUE(broken.open());
    broken.write("this.ScrivletHighlight = {}; throw new Error('broken');");
    // The engine opens the file by name, so the text has to leave this object's buffer first. The
    // file itself lasts until `broken` goes out of scope.
    broken.flush();
    for (const QString& script : {QStringLiteral("/nonexistent/scrivlet-highlight.js"), broken.fileName()}) {
        const auto b = bridge(true, script);
        EXPECT_FALSE(b->hasEngine());
        EXPECT_FALSE(b->highlight(QStringLiteral("int x;"), QStringLiteral("c")));
        EXPECT_FALSE(b->highlight(QStringLiteral("int x;"), std::nullopt));
        EXPECT_TRUE(b->currentTheme().isEmpty());
        // Backgrounds, fonts and the notification come from the constructor's values and the
        // platform, and so must work with no engine.
        EXPECT_EQ(b->backgroundColor(), MarkdownColor(lightGrey));
        EXPECT_EQ(b->appearanceDidChangeNotification(), scrivletHighlighterDidChangeAppearance);
        EXPECT_EQ(b->codeFont(12).family(), MarkdownPlatform::systemFont(12, true).family());
        PostCounter posts(editor, scrivletHighlighterDidChangeAppearance);
        system.post(appleInterfaceThemeChangedNotification);
        // The bridge of the round before is already destroyed; were it still listening, the second
        // round would count 2.
        EXPECT_EQ(posts.count, 1);
    }
}

// Two limits are tested apart: many short texts reach the count limit, then a few huge ones reach
// the cost limit while the count stays tiny.
TEST_F(CodeBridgeTest, CachesAreBoundedByCountAndByCodeLength) {
    const auto b = bridge(true, fake());
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(b->highlight(QStringLiteral("line %1").arg(i), std::nullopt));
    int kept = 0;
    for (int i = 0; i < 300; ++i)
        kept += b->isCached(b->cacheKey(QStringLiteral("line %1").arg(i), std::nullopt));
    EXPECT_EQ(kept, 256);
    EXPECT_FALSE(b->isCached(b->cacheKey(QStringLiteral("line 0"), std::nullopt)));
    EXPECT_TRUE(b->isCached(b->cacheKey(QStringLiteral("line 299"), std::nullopt)));

    b->clearCache();
    // One text of 1,200,000 code units fits, two do not, so storing the second pushes out the
    // first.
    const QString big(1200000, u'x');
    const QString other(1200000, u'y');
    ASSERT_TRUE(b->highlight(big, std::nullopt));
    ASSERT_TRUE(b->highlight(other, std::nullopt));
    EXPECT_FALSE(b->isCached(b->cacheKey(big, std::nullopt)));  // 2,400,000 would pass the cost limit
    EXPECT_TRUE(b->isCached(b->cacheKey(other, std::nullopt)));
    const QString tooBig(2000001, u'z');
    // Too long to be cached even alone, yet the caller still gets its colours.
    ASSERT_TRUE(b->highlight(tooBig, std::nullopt));
    EXPECT_FALSE(b->isCached(b->cacheKey(tooBig, std::nullopt)));
}

TEST(BoundedCache, DropsTheLeastRecentlyUsedFirst) {
    // At most 3 entries, and a total cost of at most 10.
    BoundedCache<QString, int> cache(3, 10);
    cache.insert(QStringLiteral("a"), 1, 2);
    cache.insert(QStringLiteral("b"), 2, 2);
    cache.insert(QStringLiteral("c"), 3, 2);
    EXPECT_EQ(cache.find(QStringLiteral("a")), 1);  // now the most recent
    // A fourth entry is one too many. The lookup above made "a" recent, so "b" is now the oldest
    // and goes; "a", "c" and "d" at 2 each make the total of 6.
    cache.insert(QStringLiteral("d"), 4, 2);
    EXPECT_FALSE(cache.contains(QStringLiteral("b")));
    EXPECT_TRUE(cache.contains(QStringLiteral("a")));
    EXPECT_EQ(cache.count(), 3);
    EXPECT_EQ(cache.totalCost(), 6);
    // 6 + 9 = 15 is over 10, and dropping one or two entries leaves 13 or 11, so all three have to
    // go.
    cache.insert(QStringLiteral("e"), 5, 9);  // over the cost limit with any other
    EXPECT_EQ(cache.count(), 1);
    EXPECT_EQ(cache.totalCost(), 9);
    // The old cost of 9 must be taken off before the new 1 is added, or the total would read 10.
    cache.insert(QStringLiteral("e"), 6, 1);  // replaces
    EXPECT_EQ(cache.find(QStringLiteral("e")), 6);
    EXPECT_EQ(cache.totalCost(), 1);
    // A cost of 11 exceeds the limit by itself, so the entry is turned away before anything is
    // evicted for it; "e" stays.
    cache.insert(QStringLiteral("f"), 7, 11);  // never fits, and does not disturb the rest
    EXPECT_FALSE(cache.contains(QStringLiteral("f")));
    EXPECT_EQ(cache.count(), 1);
    // Removing must give back the cost as well, or the cache would slowly lose room.
    cache.remove(QStringLiteral("e"));
    EXPECT_EQ(cache.count(), 0);
    EXPECT_EQ(cache.totalCost(), 0);
}

}  // namespace
