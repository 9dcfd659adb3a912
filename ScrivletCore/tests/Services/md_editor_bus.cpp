// The notification bus through the real default notification centre.

#include "ScrivletCore/Services/EditorBusObserver.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

using namespace scrivlet;

namespace {

// Drives the bus by name through the one process-wide default centre and checks both directions of
// traffic. Host requests go from a post with a name and a user info map, through an observer that
// checks the values, to a fake editor that logs each call in order; selection state goes the other
// way, as posts made by the observer's static method and caught by a signal spy. Because the
// centre outlives each test, tests that build a full bus give it a prefix of their own. The last
// test exercises the single-name observation directly, with a counter in place of an editor.
class RecordingEditor : public MarkdownEditorBusTarget {
public:
    void applyBold() override { calls.append(QStringLiteral("bold")); }
    void applyItalic() override { calls.append(QStringLiteral("italic")); }
    void applyHeading(int level) override { calls.append(QStringLiteral("heading ") + QString::number(level)); }
    void findScrollToRange(const FindHighlightRequest& request) override {
        calls.append(QStringLiteral("find"));
        // Keeps just the latest request, and stays empty until one arrives, which lets a test tell
        // no request from a default one.
        find = request;
    }
    void findClearHighlights() override { calls.append(QStringLiteral("clear")); }

    QStringList calls;
    std::optional<FindHighlightRequest> find;
};

MarkdownNotificationCenter& center() { return MarkdownNotificationCenter::defaultCenter(); }

// Fills the bus by position, so the order here must follow the order of its fields: the values
// share one type, and the compiler would accept a swapped pair. The prefix "a" gives names such as
// "a.bold" and "a.isItalic".
MarkdownEditorBus fullBus(const QString& prefix) {
    return {prefix + QStringLiteral(".bold"), prefix + QStringLiteral(".italic"), prefix + QStringLiteral(".heading"),
            prefix + QStringLiteral(".isBold"), prefix + QStringLiteral(".isItalic"), prefix + QStringLiteral(".find"),
            prefix + QStringLiteral(".clear")};
}

// An editor with its bus observations, as a coordinator holds them.
class EditorBusTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the observer goes before the editor and the
    // context it was given.
    QObject context;
    RecordingEditor editor;
    MarkdownEditorBusObserver observer;
};

TEST_F(EditorBusTest, DefaultBusNeitherObservesNorPosts) {
    observer.observe(MarkdownEditorBus::defaults(), editor, &context);
    EXPECT_EQ(observer.observationCount(), 0);
    QSignalSpy posts(&center(), &MarkdownNotificationCenter::posted);
    for (const QString& name : {QStringLiteral("bold"), QStringLiteral("x.bold"), QString()})
        center().post(name, {{QStringLiteral("level"), 2}});
    EXPECT_TRUE(editor.calls.isEmpty());
    // The spy also hears the posts the loop made itself. They are dropped here so that the count
    // below covers nothing but the selection state.
    posts.clear();
    MarkdownEditorBusObserver::postSelectionState(MarkdownEditorBus::defaults(), true, true);
    EXPECT_EQ(posts.count(), 0);
}

TEST(EditorBus, OnlyThePresentSelectionNameIsPosted) {
    MarkdownEditorBus bus;
    // The italic name stays unset, so the second argument of the two calls below has no name to
    // travel under. Each call therefore makes one post, not two, and its map holds "isBold" alone.
    bus.selectionBoldDidChange = QStringLiteral("host.selectionBold");
    QSignalSpy posts(&center(), &MarkdownNotificationCenter::posted);
    MarkdownEditorBusObserver::postSelectionState(bus, true, false);
    MarkdownEditorBusObserver::postSelectionState(bus, false, true);
    ASSERT_EQ(posts.count(), 2);
    // Each spy entry lists the signal's arguments: the name at 0, the user info at 1.
    EXPECT_EQ(posts[0][0].toString(), QStringLiteral("host.selectionBold"));
    EXPECT_EQ(posts[0][1].toMap(), (QVariantMap{{QStringLiteral("isBold"), true}}));
    EXPECT_EQ(posts[1][1].toMap(), (QVariantMap{{QStringLiteral("isBold"), false}}));
}

TEST_F(EditorBusTest, HostRequestsReachTheEditorWithCheckedUserInfo) {
    const MarkdownEditorBus bus = fullBus(QStringLiteral("a"));
    observer.observe(bus, editor, &context);
    EXPECT_EQ(observer.observationCount(), 5);  // the two selection names are posted, not observed
    // Poster and context share this thread, so delivery is immediate and the log can be read
    // without running the event loop.
    center().post(*bus.applyBoldRequest);
    center().post(*bus.applyItalicRequest, {{QStringLiteral("ignored"), 1}});
    center().post(*bus.applyHeadingRequest, {{QStringLiteral("level"), 3}});
    // A level may be any of these integer types: both the int 3 above and this 64-bit 2 arrive.
    center().post(*bus.applyHeadingRequest, {{QStringLiteral("level"), qint64(2)}});
    // A string or a double is refused even where its value would convert to 2, and so is a request
    // without a level. Of the five heading requests, two reach the editor.
    center().post(*bus.applyHeadingRequest, {{QStringLiteral("level"), QStringLiteral("2")}});
    center().post(*bus.applyHeadingRequest, {{QStringLiteral("level"), 2.0}});
    center().post(*bus.applyHeadingRequest);
    center().post(*bus.findClearHighlights);
    EXPECT_EQ(editor.calls, QStringList({QStringLiteral("bold"), QStringLiteral("italic"), QStringLiteral("heading 3"),
                                         QStringLiteral("heading 2"), QStringLiteral("clear")}));
}

TEST_F(EditorBusTest, FindRequestPaintsOnlyRangesInsideTheText) {
    const MarkdownEditorBus bus = fullBus(QStringLiteral("b"));
    observer.observe(bus, editor, &context);
    // In a text of 10, {0, 3} fits, {8, 5} would end at 13 and {20, 4} starts past the end, so one
    // range is painted.
    const QList<TextRange> all{{0, 3}, {8, 5}, {20, 4}};  // the text below is 10 long
    center().post(*bus.findScrollToRange, {{QStringLiteral("range"), QVariant::fromValue(TextRange{0, 3})},
                                           {QStringLiteral("currentIndex"), 2},
                                           {QStringLiteral("allRanges"), QVariant::fromValue(all)}});
    ASSERT_TRUE(editor.find.has_value());
    const QList<FindHighlightRequest::Paint> paints = editor.find->paintedRanges(10);
    ASSERT_EQ(paints.size(), 1);
    EXPECT_EQ(paints[0].range, (TextRange{0, 3}));
    // The index counts in the full list, before ranges are dropped. Index 2 means {20, 4}, so the
    // surviving paint must not inherit the mark.
    EXPECT_FALSE(paints[0].current);  // the current one lies past the end
    EXPECT_TRUE(editor.find->scrollsWithin(10));

    // A range may end exactly at the text's end: 8 + 2 = 10 still fits, while {9, 2} below ends at
    // 11 and must not be scrolled to.
    FindHighlightRequest inside{{8, 2}, 1, {{0, 3}, {8, 2}}};
    const QList<FindHighlightRequest::Paint> both = inside.paintedRanges(10);
    ASSERT_EQ(both.size(), 2);
    EXPECT_TRUE(both[1].current);
    EXPECT_FALSE((FindHighlightRequest{{9, 2}, 0, {}}.scrollsWithin(10)));

    // A missing or mistyped value does nothing.
    editor.calls.clear();
    // Each of the three requests spoils a single key and keeps the others valid: here the list is
    // absent, then the range is a string, then the list holds plain numbers.
    center().post(*bus.findScrollToRange, {{QStringLiteral("range"), QVariant::fromValue(TextRange{0, 3})},
                                           {QStringLiteral("currentIndex"), 0}});
    center().post(*bus.findScrollToRange, {{QStringLiteral("range"), QStringLiteral("0,3")},
                                           {QStringLiteral("currentIndex"), 0},
                                           {QStringLiteral("allRanges"), QVariant::fromValue(all)}});
    center().post(*bus.findScrollToRange, {{QStringLiteral("range"), QVariant::fromValue(TextRange{0, 3})},
                                           {QStringLiteral("currentIndex"), 0},
                                           {QStringLiteral("allRanges"), QVariantList{1, 2}}});
    EXPECT_TRUE(editor.calls.isEmpty());
    // A list of ranges may also come as a variant list.
    center().post(*bus.findScrollToRange,
                  {{QStringLiteral("range"), QVariant::fromValue(TextRange{0, 3})},
                   {QStringLiteral("currentIndex"), 0},
                   {QStringLiteral("allRanges"), QVariantList{QVariant::fromValue(TextRange{1, 1})}}});
    EXPECT_EQ(editor.calls, QStringList{QStringLiteral("find")});
}

TEST_F(EditorBusTest, ObservingAgainReplacesEveryObservation) {
    observer.observe(fullBus(QStringLiteral("old")), editor, &context);
    MarkdownEditorBus onlyBold;
    onlyBold.applyBoldRequest = QStringLiteral("new.bold");
    observer.observe(onlyBold, editor, &context);
    // The first bus made five observations. Had the second call added to them, the count would be
    // six and the old names would still reach the editor.
    EXPECT_EQ(observer.observationCount(), 1);
    center().post(QStringLiteral("old.bold"));
    center().post(QStringLiteral("old.italic"));
    center().post(QStringLiteral("new.bold"));
    EXPECT_EQ(editor.calls, QStringList{QStringLiteral("bold")});
}

TEST(EditorBus, EveryEditorWithTheNameReactsAndADestroyedOneStops) {
    RecordingEditor first, second;
    // Held by pointer so that it can be destroyed in the middle of the test while its observer and
    // editor live on.
    auto firstContext = std::make_unique<QObject>();
    QObject secondContext;
    MarkdownEditorBusObserver a, b;
    a.observe(fullBus(QStringLiteral("shared")), first, firstContext.get());
    b.observe(fullBus(QStringLiteral("shared")), second, &secondContext);
    center().post(QStringLiteral("shared.bold"));
    // Destroying the context alone ends delivery, without any call on the observer. The first
    // editor stays at one call and the second goes on to two.
    firstContext.reset();
    center().post(QStringLiteral("shared.bold"));
    EXPECT_EQ(first.calls.size(), 1);
    EXPECT_EQ(second.calls.size(), 2);
}

TEST_F(EditorBusTest, PostsFromAnotherThreadArriveOnTheMainThread) {
    observer.observe(fullBus(QStringLiteral("t")), editor, &context);
    QThread* seenOn = nullptr;
    QObject::connect(&center(), &MarkdownNotificationCenter::posted, &context,
                     [&](const QString&, const QVariantMap&) { seenOn = QThread::currentThread(); });
    // The signal is emitted on the worker, but the context lives on the main thread, so Qt queues
    // the call there.
    std::unique_ptr<QThread> worker(QThread::create([] { center().post(QStringLiteral("t.italic")); }));
    worker->start();
    // Waiting makes sure the post has been made before the log is checked. It is still empty
    // because the queued call runs only once this thread processes its events.
    worker->wait();
    EXPECT_TRUE(editor.calls.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(editor.calls, QStringList{QStringLiteral("italic")});
    EXPECT_EQ(seenOn, QThread::currentThread());
}

}  // namespace

namespace {

TEST(NotificationObservation, ChangingTheNameLeavesOneObservationAndNoNameLeavesNone) {
    QObject context;
    int restyles = 0;
    const auto restyle = [&](const QVariantMap&) { ++restyles; };
    NotificationObservation observation;
    observation.follow(QStringLiteral("Highlighter.old"), &context, restyle);
    // Following the same name twice must not stack up observations: one post counts one restyle,
    // not two.
    observation.follow(QStringLiteral("Highlighter.old"), &context, restyle);
    center().post(QStringLiteral("Highlighter.old"));
    EXPECT_EQ(restyles, 1);

    observation.follow(QStringLiteral("Highlighter.new"), &context, restyle);
    // The old name no longer counts, so these two posts raise the counter by one, from 1 to 2.
    center().post(QStringLiteral("Highlighter.old"));
    center().post(QStringLiteral("Highlighter.new"));
    EXPECT_EQ(restyles, 2);
    EXPECT_EQ(observation.name(), QStringLiteral("Highlighter.new"));

    // An absent name ends the observation, so the post below leaves the counter at 2.
    observation.follow(std::nullopt, &context, restyle);
    center().post(QStringLiteral("Highlighter.new"));
    EXPECT_EQ(restyles, 2);
    EXPECT_FALSE(observation.isObserving());
}

}  // namespace
