/*
 * Drives the chat widgets directly and checks what they show, how high they lay out, and which
 * link, clipboard and footer actions follow. The streaming tests share FakeClock, which stops the
 * view's frame timer and supplies both of its clocks, so the reveal moves when a test raises the
 * time and then calls advanceFrame. Where geometry or swapped child views matter, the test also
 * shows the widget and delivers posted events before it looks. Several tests compare lists of
 * QTextBrowser pointers, so equality there means the very same block widgets survived, not just
 * equal text.
 */
#include "OrvelBramil/ChatInterface/StreamingReveal.h"
#include "OrvelBramil/ChatInterface/Views/AssistantMessageView.h"
#include "OrvelBramil/ChatInterface/Views/DaySeparatorView.h"
#include "OrvelBramil/ChatInterface/Views/MarkdownTextView.h"
#include "OrvelBramil/ChatInterface/Views/StreamingMarkdownText.h"
#include "OrvelBramil/ChatInterface/Views/SymbolIcon.h"
#include "OrvelBramil/ChatInterface/Views/UserMessageView.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QRegularExpression>
#include <QUuid>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTest>
#include <QToolTip>
#include <QHelpEvent>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

using namespace orvel;

namespace {

// Reveal progress is reset and resumed by key, so a new UUID for each call keeps one test's
// progress from reaching another.
QString key() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Words are numbered from zero, so words(3) gives "w0 w1 w2" and a test can tell from the text
// exactly which words are shown; words(0) gives an empty string.
QString words(int n) {
    QStringList list;
    for (int i = 0; i < n; ++i)
        list.append(QStringLiteral("w%1").arg(i));
    return list.join(u' ');
}


// The last value is the text size in pixels, from which the list test derives its 15 pixel numbers
// and 8 pixel bullets.
const ChatMarkdown::Style style{QColor("#111"), QColor("#06f"), QColor("#eee"), 15};

// Both lambdas capture this, so a FakeClock must stay in place, neither copied nor moved, for as
// long as the view it was installed on may ask for the time.
struct FakeClock {
    // Word pacing follows this value at about 20 words per second: adding 0.06 is worth 1.2 words.
    double uptime = 100.0;
    // The caret's blink is tested through this value: lit at 0, dark at 480.
    qint64 wall = 0;
    void install(StreamingMarkdownText& view) {
        view.setFrameTimerEnabled(false);
        view.setClocks([this] { return uptime; }, [this] { return wall; });
    }
    // A fresh key, reset now, so the view paces from its first word.
    void installWithFreshKey(StreamingMarkdownText& view) {
        // The fake clocks go in first so that the view and the reset below share one time base; a
        // reset at 100.0 read against a real uptime would leave an arbitrary gap to pace over.
        install(view);
        const QString k = key();
        StreamingReveal::reset(k, uptime);
        view.setRevealKey(k);
        view.setStyle(style);
    }
};

}  // namespace

TEST(SymbolIcon, EveryNamedSymbolIsBundled) {
    for (const char* name : {"plus", "doc", "xmark", "chevron.up.chevron.down", "checkmark", "arrow.up", "stop.fill",
                             "square.on.square"})
        EXPECT_TRUE(SymbolIcon::exists(QString::fromLatin1(name))) << name;
    // The negative case matters: without it, a lookup that accepted any name would pass.
    EXPECT_FALSE(SymbolIcon::exists(QStringLiteral("nope")));
}

TEST(MarkdownTextView, LinksOpenOnlyForWebAndMail) {
    MarkdownTextView view;
    QList<QUrl> opened;
    // The recording opener stands in for the real one, so the test can count the links that got
    // through without starting a browser or mail program.
    view.setLinkOpener([&](const QUrl& url) { opened.append(url); });
    view.setMarkdown(QStringLiteral("[a](https://example.com) [b](javascript:alert(1)) [c](mailto:x@example.com)"),
                     style);
    // The links are activated by address, not by a click, so the return value alone tells whether
    // the scheme was accepted. The file address does not even occur in the Markdown.
    EXPECT_TRUE(view.activateLink(QStringLiteral("https://example.com")));
    EXPECT_FALSE(view.activateLink(QStringLiteral("javascript:alert(1)")));
    EXPECT_FALSE(view.activateLink(QStringLiteral("file:///etc/passwd")));
    EXPECT_TRUE(view.activateLink(QStringLiteral("mailto:x@example.com")));
    EXPECT_EQ(opened.size(), 2);
}

namespace {

// Where the link whose text is `text` sits in the view, in the coordinates of
// its block's viewport.
std::pair<QTextBrowser*, QPoint> linkPlace(MarkdownTextView& view, const QString& text) {
    // Each block has its own document, so the search goes block by block and stops at the first
    // one containing the text; a text that occurs twice yields its first place in that block.
    for (QTextBrowser* block : view.findChildren<QTextBrowser*>()) {
        const int at = block->document()->toPlainText().indexOf(text);
        if (at < 0)
            continue;
        QTextCursor cursor(block->document());
        // One past the start puts the cursor after the link's first character, so the point lies
        // within the link's line and not at the edge where the preceding plain text ends.
        cursor.setPosition(at + 1);
        return {block, block->cursorRect(cursor).center()};
    }
    // A null block means the text was not found; callers must check it before using the point.
    return {nullptr, {}};
}

}  // namespace

// A reply's link whose text reads as one address and opens another asks
// first, when clicked; one whose text is its address, or no address, opens on
// the click. Resting on a link shows where it goes.
TEST(MarkdownTextView, ALinkWhoseTextReadsAsAnotherAddressAsksFirst) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new MarkdownTextView(&window);
    layout->addWidget(view);
    QList<QUrl> opened;
    QStringList asked;
    // The confirmer captures this by reference, so changing it later changes the reply to the next
    // click without installing a new confirmer.
    bool answer = false;
    view->setLinkOpener([&](const QUrl& url) { opened.append(url); });
    view->setLinkConfirmer([&](const QUrl& url, const QString& shownAs) {
        asked.append(shownAs + QStringLiteral(" -> ") + url.toString());
        return answer;
    });
    const QString target = QStringLiteral("http://127.0.0.1:8123/reply-link?d=SECRET");
    // Three kinds of link in one paragraph: an address shown over a different target, plain words
    // over an address, and an autolink whose text is its own target.
    view->setMarkdown(QStringLiteral("See [https://docs.example.org/guide](") + target +
                          QStringLiteral(") or [the guide](https://docs.example.org/guide) or <https://example.org/x>."),
                      style);
    window.resize(600, 300);
    window.show();
    // The layout has to run before linkPlace is used, because cursor rectangles depend on the
    // width the blocks really get.
    QCoreApplication::processEvents();

    // ASSERT_NE inside a lambda returns from the lambda alone, so a missing link is reported as a
    // failure but the test goes on to the expectations after the call.
    const auto click = [&](const QString& text) {
        const auto [block, point] = linkPlace(*view, text);
        ASSERT_NE(block, nullptr) << text.toStdString();
        QTest::mouseClick(block->viewport(), Qt::LeftButton, {}, point);
    };
    click(QStringLiteral("docs.example.org/guide"));
    EXPECT_EQ(asked, QStringList{QStringLiteral("https://docs.example.org/guide -> ") + target});
    EXPECT_TRUE(opened.isEmpty()) << "refused: nothing opens";
    answer = true;
    click(QStringLiteral("docs.example.org/guide"));
    // One entry, although the link was clicked twice: the refused click left nothing behind to
    // open later.
    EXPECT_EQ(opened, QList<QUrl>{QUrl(target)});

    asked.clear();
    opened.clear();
    click(QStringLiteral("the guide"));
    // This text does not match the first link, where "example.org/" is followed by "guide", so the
    // click lands on the autolink.
    click(QStringLiteral("example.org/x"));
    EXPECT_TRUE(asked.isEmpty()) << asked.join(u'\n').toStdString();
    EXPECT_EQ(opened, (QList<QUrl>{QUrl(QStringLiteral("https://docs.example.org/guide")), QUrl(QStringLiteral("https://example.org/x"))}));

    const auto [block, point] = linkPlace(*view, QStringLiteral("docs.example.org/guide"));
    ASSERT_NE(block, nullptr);
    // The tooltip request is sent straight to the viewport, which avoids waiting for the hover
    // delay. The event carries the same point twice, in local and in global coordinates.
    QHelpEvent hover(QEvent::ToolTip, point, block->viewport()->mapToGlobal(point));
    QCoreApplication::sendEvent(block->viewport(), &hover);
    EXPECT_EQ(QToolTip::text(), target);
    // The tooltip is shared by the whole application, so it is hidden here to keep it out of later
    // tests.
    QToolTip::hideText();
}

TEST(MarkdownTextView, ListMarkersAndDimmedQuotes) {
    MarkdownTextView view;
    view.setMarkdown(QStringLiteral("1. one\n2. two\n\n- dot\n\n> quoted"), style);
    QStringList markers;
    for (QLabel* label : view.findChildren<QLabel*>()) {
        markers.append(label->text());
        // The marker column has one fixed width for numbers and bullets alike, which keeps item
        // texts aligned.
        EXPECT_EQ(label->width(), 20) << label->text().toStdString();
        EXPECT_NEAR(label->palette().color(QPalette::WindowText).alphaF(), 0.7, 0.01);
        if (label->text() == QStringLiteral("\u25CF")) {
            EXPECT_EQ(label->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
            EXPECT_EQ(label->font().pixelSize(), 8);  // 0.55 of 15
        } else {
            EXPECT_EQ(label->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
            EXPECT_EQ(label->font().pixelSize(), 15);
        }
    }
    // findChildren follows the object tree, not a promised reading order, so the markers are
    // sorted before they are compared.
    markers.sort();
    EXPECT_EQ(markers, (QStringList{"1.", "2.", QStringLiteral("\u25CF")}));
    // A single effect is expected, the quote's. The list markers are dimmed through their
    // palette's alpha instead, so they must not add effects of their own.
    const auto effects = view.findChildren<QGraphicsOpacityEffect*>();
    ASSERT_EQ(effects.size(), 1);
    EXPECT_DOUBLE_EQ(effects.first()->opacity(), 0.75);
}

// What a frame of a long reply costs must not grow with the reply: the blocks
// before the one being written keep their views, the one being written is
// refilled in place, and every block sits right under the one before it.
TEST(MarkdownTextView, AGrowingReplyKeepsItsBlocksAndRefillsTheLastInPlace) {
    MarkdownTextView view;
    view.resize(400, 10);
    view.show();
    QString text;
    // Forty finished paragraphs plus the open last one make the 41 blocks expected below.
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("Paragraph %1 of the reply.\n\n").arg(i);
    view.setMarkdown(text + QStringLiteral("The last one is"), style);
    QCoreApplication::sendPostedEvents();
    const QList<QTextBrowser*> before = view.findChildren<QTextBrowser*>();
    ASSERT_EQ(before.size(), 41);

    view.setMarkdown(text + QStringLiteral("The last one is still being written"), style);
    QCoreApplication::sendPostedEvents();
    QList<QTextBrowser*> after = view.findChildren<QTextBrowser*>();
    // This compares pointers and their order, so a block that was deleted and rebuilt with the
    // same text would fail.
    EXPECT_EQ(after, before) << "no block view was made anew";
    EXPECT_EQ(after.last()->toPlainText(), QStringLiteral("The last one is still being written"));

    view.setMarkdown(text + QStringLiteral("The last one is done.\n\n- and a list"), style);
    QCoreApplication::sendPostedEvents();
    after = view.findChildren<QTextBrowser*>();
    ASSERT_EQ(after.size(), 42);
    // The list item adds the 42nd block; turning the last paragraph into a finished one must not
    // replace its view.
    EXPECT_EQ(after.mid(0, 41), before);
    // Each block right under the one before, 8 apart, and the view as tall as all of them.
    int bottom = -8;
    QList<QRect> rects;
    for (QTextBrowser* browser : after)
        rects.append(QRect(browser->mapTo(&view, QPoint(0, 0)), browser->size()));
    // Sorting by height on the page makes the check independent of the order in which the child
    // widgets are stored.
    std::sort(rects.begin(), rects.end(), [](const QRect& a, const QRect& b) { return a.y() < b.y(); });
    // The list block is left out of the spacing check and covered by the total height below.
    for (const QRect& rect : rects.mid(0, 41)) {
        EXPECT_EQ(rect.y(), bottom + 8);
        // QRect::bottom() is y + height - 1, so one is added to get the edge where the gap begins.
        bottom = rect.bottom() + 1;
    }
    // The list item is the newest and lowest block, so its lower edge must be the height the view
    // reports, with no gap left after it.
    EXPECT_EQ(view.heightForWidth(400), view.findChildren<QTextBrowser*>().last()->mapTo(&view, QPoint(0, 0)).y() +
                                             view.findChildren<QTextBrowser*>().last()->height());
}

TEST(StreamingMarkdownText, RevealsWordByWordWithTipAndCaret) {
    StreamingMarkdownText view;
    FakeClock clock;
    clock.installWithFreshKey(view);
    view.setText(QStringLiteral("**bold** and more words here"));
    view.setStreaming(true);
    QList<bool> writingReports;
    // The connection is made after setStreaming, so the true that is recorded comes from the first
    // advanced frame.
    QObject::connect(&view, &StreamingMarkdownText::writingChanged, [&](bool w) { writingReports.append(w); });

    clock.uptime += 0.06;  // 1.2 words
    view.advanceFrame();
    EXPECT_TRUE(view.isWriting());
    EXPECT_EQ(view.accessibleName(), QStringLiteral("Streaming reply"));
    EXPECT_EQ(view.snapshot().visibleCount, 1);
    // The tip keeps its raw markers; it is not parsed.
    EXPECT_EQ(view.tipWord(), QStringLiteral("**bold**"));
    EXPECT_TRUE(view.settledText().isEmpty());
    EXPECT_LT(view.tipOpacity(), 0.5);
    EXPECT_TRUE(view.caretLit());

    clock.uptime += 0.02;  // no new word: the settled text reaches the word's end
    // Uptime now stands at 0.08 past the start, or 1.6 words, so the count stays at one while the
    // caret goes dark.
    clock.wall = 480;
    view.advanceFrame();
    EXPECT_EQ(view.snapshot().visibleCount, 1);
    EXPECT_TRUE(view.tipWord().isEmpty());
    EXPECT_EQ(view.settledText(), QStringLiteral("**bold**"));
    EXPECT_FALSE(view.caretLit());

    view.setStreaming(false);
    // Ten frames add a full second, about 20 words at the normal pace and far more than the four
    // words still hidden.
    for (int i = 0; i < 10; ++i) {
        clock.uptime += 0.1;
        view.advanceFrame();
    }
    EXPECT_FALSE(view.isWriting());
    EXPECT_EQ(view.accessibleName(), QStringLiteral("Assistant reply"));
    EXPECT_EQ(writingReports, (QList<bool>{true, false}));
    // Caught up and reset: the next text under the key paces from its first word.
    view.setText(words(10));
    view.setStreaming(true);
    clock.uptime += 0.06;
    view.advanceFrame();
    EXPECT_GE(view.snapshot().visibleCount, 1);
    // The upper bound catches progress carried over from the first text, whose five revealed words
    // would otherwise let too many of the new ones show at once.
    EXPECT_LE(view.snapshot().visibleCount, 2);
}

TEST(StreamingMarkdownText, ReduceMotionHasNoTipButKeepsPacing) {
    StreamingMarkdownText view;
    FakeClock clock;
    clock.installWithFreshKey(view);
    view.setReduceMotion(true);
    view.setText(words(10));
    view.setStreaming(true);
    // 0.12 is worth 2.4 words, so two are visible. Both are already settled, where the normal mode
    // would hold the newest one back as a fading tip.
    clock.uptime += 0.12;
    view.advanceFrame();
    EXPECT_EQ(view.snapshot().visibleCount, 2);
    EXPECT_TRUE(view.tipWord().isEmpty());
    EXPECT_EQ(view.settledText(), QStringLiteral("w0 w1"));
    EXPECT_EQ(view.tipOpacity(), 1.0);
}

TEST(AssistantMessageView, FooterWaitsForTheRevealAndCopyTakesTheProse) {
    const QString spec = QStringLiteral("Here it is\n```spec\n{\"op\":\"add\",\"path\":\"/root\",\"value\":\"a\"}\n"
                                        "{\"op\":\"add\",\"path\":\"/elements/a\",\"value\":{\"type\":\"Text\"}}\n```\nDone");
    AssistantMessageView view(spec, QDateTime(QDate(2026, 3, 4), QTime(9, 5)), true, true, key(),
                              AppTheme::palette(ColorScheme::light));
    EXPECT_TRUE(view.isWriting());
    EXPECT_FALSE(view.footerVisible());
    ASSERT_NE(view.streamingView(), nullptr);
    FakeClock clock;
    // No key is set here, unlike in installWithFreshKey, because the message view received its key
    // on construction.
    clock.install(*view.streamingView());
    view.setStreaming(false);
    EXPECT_FALSE(view.footerVisible());  // still revealing
    // streamingView() is asked again on each pass because it becomes null once the reveal ends; a
    // stored pointer could outlive the view. The limit of 40 keeps a reveal that never ends from
    // hanging the test.
    for (int i = 0; i < 40 && view.streamingView(); ++i) {
        clock.uptime += 0.1;
        view.streamingView()->advanceFrame();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(view.streamingView(), nullptr);
    EXPECT_TRUE(view.footerVisible());

    std::vector<std::function<void()>> pending;
    // Actions are kept instead of run on a timer, so the test decides when the 1.5 seconds have
    // passed.
    view.setScheduler([&](int ms, std::function<void()> action) {
        EXPECT_EQ(ms, 1500);
        pending.push_back(std::move(action));
    });
    view.copy();
    // The fenced spec is left out of the copy, and the prose on its two sides is joined by a blank
    // line.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Here it is\n\nDone"));
    EXPECT_EQ(view.copySymbol(), QStringLiteral("checkmark"));
    EXPECT_EQ(view.copyToolTip(), QStringLiteral("Copied"));
    view.copy();  // a second click a moment later
    ASSERT_EQ(pending.size(), 2u);
    // The first click's action restores the button even though a second click followed; that click
    // schedules its own action and does not cancel the earlier one.
    pending[0]();  // 1.5 s after the first click
    EXPECT_EQ(view.copyToolTip(), QStringLiteral("Copy"));
    EXPECT_EQ(view.copySymbol(), QStringLiteral("square.on.square"));
}

// The end of a reply costs what changed, not the reply: the block views
// built while it streamed are the ones the ended reply shows, none built or
// dropped again (a long reply's start is hundreds of them).
TEST(AssistantMessageView, AnEndedReplyKeepsTheBlockViewsItStreamedInto) {
    QString text;
    // Each round yields a paragraph and a list item, so six rounds and the last line make 6 * 2 +
    // 1 = 13 blocks.
    for (int i = 0; i < 6; ++i)
        text += QStringLiteral("Paragraph %1 with a few words.\n\n- item %1\n\n").arg(i);
    text += QStringLiteral("Last line.");
    QWidget holder;
    auto* column = new QVBoxLayout(&holder);
    auto* view = new AssistantMessageView(text, QDateTime(QDate(2026, 3, 4), QTime(9, 5)), true, true, key(),
                                          AppTheme::palette(ColorScheme::light));
    column->addWidget(view);
    holder.resize(460, 1400);
    holder.show();
    ASSERT_NE(view->streamingView(), nullptr);
    FakeClock clock;
    clock.install(*view->streamingView());
    const auto blocks = [&] {
        QList<QTextBrowser*> shown;
        for (QTextBrowser* block : view->findChildren<QTextBrowser*>()) {
            // Visibility is judged relative to the holder, so block views that exist but are
            // hidden do not count as shown.
            if (block->isVisibleTo(&holder))
                shown.append(block);
        }
        return shown;
    };
    // The whole text revealed while the reply still streams.
    for (int i = 0; i < 60; ++i) {
        clock.uptime += 0.2;
        view->streamingView()->advanceFrame();
        QCoreApplication::processEvents();
    }
    const QList<QTextBrowser*> streamed = blocks();
    ASSERT_EQ(streamed.size(), 13);
    view->setStreaming(false);
    view->setPace(false);
    for (int i = 0; i < 40 && view->streamingView(); ++i) {
        clock.uptime += 0.1;
        view->streamingView()->advanceFrame();
        QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(view->streamingView(), nullptr);
    EXPECT_TRUE(view->footerVisible());
    // Equal pointers in equal order show that the finished reply took over the streamed widgets.
    EXPECT_EQ(blocks(), streamed);
    EXPECT_EQ(streamed.last()->toPlainText(), QStringLiteral("Last line."));
}

TEST(AssistantMessageView, SpecOnlyReplyCopiesTheRawText) {
    const QString raw = QStringLiteral("{\"op\":\"add\",\"path\":\"/root\",\"value\":\"a\"}");
    AssistantMessageView view(raw, std::nullopt, false, true, key(), AppTheme::palette(ColorScheme::light));
    // With no prose around the spec there would be nothing to copy, so the raw text is used.
    EXPECT_EQ(view.copyText(), raw);
    view.copy();
    EXPECT_EQ(QApplication::clipboard()->text(), raw);
}

TEST(AssistantMessageView, WhitespaceReplyHasNoFooter) {
    AssistantMessageView view(QStringLiteral(" \n "), QDateTime::currentDateTime(), false, false, key(),
                              AppTheme::palette(ColorScheme::light));
    EXPECT_FALSE(view.footerVisible());
}

TEST(UserMessageView, BubbleHugsTextAtTheTrailingEdge) {
    UserMessageView shortMessage(QStringLiteral("Hi"), AppTheme::palette(ColorScheme::light));
    // No layout manages this widget, so the test gives it the height it asks for before reading
    // the bubble's place.
    shortMessage.resize(460, shortMessage.heightForWidth(460));
    const QRect bubble = shortMessage.bubbleRect();
    // QRect::right() is x + width - 1, so 459 is the last pixel column of a 460 wide view.
    EXPECT_EQ(bubble.right(), 459);
    EXPECT_LT(bubble.width(), 100);

    // Every tenth x becomes a space, which gives 40 words of nine letters; an unbroken run would
    // offer no word boundary to wrap at.
    UserMessageView longMessage(QString(400, u'x').replace(QRegularExpression("(x{9})x"), "\\1 "),
                                AppTheme::palette(ColorScheme::light));
    longMessage.resize(460, longMessage.heightForWidth(460));
    // A long text widens the bubble up to the leading pad and then wraps, hence the extra height
    // checked next.
    EXPECT_EQ(longMessage.bubbleRect().left(), UserMessageView::leadingPad);
    EXPECT_GT(longMessage.bubbleRect().height(), bubble.height() * 2);
}

TEST(DaySeparatorView, LabelAndHeadingRole) {
    // The current time is passed in, so the labels do not depend on the day the test runs. Noon
    // leaves room to go back an hour without crossing midnight.
    const QDateTime now(QDate(2026, 3, 10), QTime(12, 0));
    DaySeparatorView today(now.addSecs(-3600), now, AppTheme::palette(ColorScheme::light));
    DaySeparatorView older(QDateTime(QDate(2025, 3, 4), QTime(9, 0)), now, AppTheme::palette(ColorScheme::light));
    EXPECT_EQ(today.text(), QStringLiteral("Today"));
    EXPECT_EQ(older.text(), QStringLiteral("Mar 4, 2025"));
    EXPECT_EQ(today.font().pixelSize(), 12);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&today);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Heading);
}

// While a reply streams, every block is exactly as tall as its text at its
// width, on every frame: no blank space under a one-line item, no code box
// taller than its lines (heights once came from a layout of another width).
TEST(StreamingMarkdownText, EveryFrameLaysEachBlockOutAtTheHeightOfItsText) {
    QWidget holder;
    auto* column = new QVBoxLayout(&holder);
    auto* view = new StreamingMarkdownText;
    column->addWidget(view);
    // The stretch takes the holder's spare height, which would otherwise be offered to the view.
    column->addStretch(1);
    FakeClock clock;
    clock.installWithFreshKey(*view);
    holder.resize(460, 1400);
    holder.show();
    const QString full = QStringLiteral(
        "Here is the plan for the week, in short.\n\n- one line item\n- another item\n\n```\nlet a = 1\nprint(a)\n```\n\n"
        "## A heading\n\n1. first\n2. second step with a few more words\n\n> a quoted line\n\nThat is all for now, thanks.");
    view->setStreaming(true);
    int checkedFrames = 0;
    // left() returns the whole text once the count passes its size, so the extra 90 adds 30 frames
    // in which no text arrives but the reveal can go on.
    for (int received = 1; received <= full.size() + 90; received += 3) {
        view->setText(full.left(received));
        clock.uptime += 1.0 / 30;
        view->advanceFrame();
        for (int round = 0; round < 5; ++round)
            QCoreApplication::sendPostedEvents();
        ASSERT_TRUE(view->isWriting());
        for (QTextBrowser* block : view->findChildren<QTextBrowser*>()) {
            if (!block->isVisibleTo(&holder))
                continue;
            // What the text needs at the block's width, measured apart.
            std::unique_ptr<QTextDocument> text(block->document()->clone());
            text->setTextWidth(block->width());
            // Document heights are fractional and widget heights whole, so the block must round up
            // to avoid cutting off its last line.
            EXPECT_EQ(block->height(), int(std::ceil(text->size().height())))
                << "frame " << checkedFrames << ": " << block->toPlainText().toStdString();
        }
        ++checkedFrames;
    }
    // Guards against a loop that passes because it hardly ran.
    EXPECT_GT(checkedFrames, 50);
}
