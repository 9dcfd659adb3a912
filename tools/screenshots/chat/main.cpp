// Renders the chat views into PNG files, light and dark: the transcript (the
// real ThreadTranscript with day separators, bubbles, Markdown replies and an
// inline spec card), the composer in its states, and three frames of a
// streaming reveal. Usage:
//   chat-screenshots <output folder>            write the PNGs
//   chat-screenshots --copy-demo <ready file>   click the copy button of a reply with a
//                                          spec, touch <ready file>, keep the
//                                          clipboard for 10 s
#include "OrvelBramil/ChatInterface/StreamingReveal.h"
#include "OrvelBramil/ChatInterface/Views/AssistantMessageView.h"
#include "OrvelBramil/ChatInterface/Views/ChatComposer.h"
#include "OrvelBramil/ChatInterface/Views/StreamingMarkdownText.h"
#include "OrvelBramil/ChatInterface/Views/ThreadTranscript.h"
#include "OrvelBramil/Conversation/StreamTail.h"
#include "OrvelBramil/Theme/AppStyle.h"

#include <QAbstractButton>
#include <QToolButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

using namespace orvel;

namespace {

// One reply that puts many Markdown forms through the renderer: headings, nested and plain lists,
// a table, fenced code, a quote, a link and raw HTML tags. The spec fence holds one JSON operation
// per line, and the card names its children h, m and t before the lines that add them. copyDemo
// uses the same text, because it needs a reply that contains a spec.
const QString replyText = QStringLiteral(
    "# Quarterly summary\n\n"
    "Revenue grew **12%** over the quarter, with *steady* margins and ***record*** renewals.\n\n"
    "### Highlights\n\n"
    "1. North region beat its target\n"
    "2. Churn fell to `1.8%`\n"
    "   - mostly small accounts\n\n"
    "- Hiring is on plan\n"
    "- Two launches slipped\n\n"
    "| Region | Q1 | Q2 |\n|---|---|---|\n| North | 1.2 | 1.4 |\n| South | 0.9 | 1.0 |\n\n"
    "```python\ntotal = sum(region.revenue for region in regions)\nprint(f\"{total:.1f}M\")\n```\n\n"
    "> Numbers are unaudited.\n\n"
    "The dashboard sums it up:\n"
    "```spec\n"
    "{\"op\":\"add\",\"path\":\"/root\",\"value\":\"card\"}\n"
    "{\"op\":\"add\",\"path\":\"/elements/card\",\"value\":{\"type\":\"Card\",\"children\":[\"h\",\"m\",\"t\"]}}\n"
    "{\"op\":\"add\",\"path\":\"/elements/h\",\"value\":{\"type\":\"Heading\",\"props\":{\"text\":\"Q2 revenue\"}}}\n"
    "{\"op\":\"add\",\"path\":\"/elements/m\",\"value\":{\"type\":\"Metric\",\"props\":{\"label\":\"Total\",\"value\":\"$2.4M\"}}}\n"
    "{\"op\":\"add\",\"path\":\"/elements/t\",\"value\":{\"type\":\"Text\",\"props\":{\"text\":\"Up 12% on Q1\"}}}\n"
    "```\n"
    "Read the full report at [example.com](https://example.com/report) or <b>ask me</b> for details.");

// The chat column's background and centred, width-limited content.
class Column : public QWidget {
public:
    // A widget with a maximum width and no alignment is centred by the box layout in the space it
    // gets. With the 16 pixel margins, a column 460 wide leaves 428 for the content, which is
    // exactly the limit that streaming() passes.
    Column(const AppTheme& theme, int maxWidth) : theme_(theme) {
        auto* outer = new QHBoxLayout(this);
        outer->setContentsMargins(16, 16, 16, 16);
        content_ = new QWidget(this);
        content_->setMaximumWidth(maxWidth);
        inner_ = new QVBoxLayout(content_);
        inner_->setContentsMargins(0, 0, 0, 0);
        inner_->setSpacing(14);
        outer->addWidget(content_);
    }
    // The layout makes the widget a child of content_, so the column deletes it and the caller
    // must not.
    void add(QWidget* w) { inner_->addWidget(w); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), theme_.chatBackground);
    }

private:
    AppTheme theme_;
    QWidget* content_;
    QVBoxLayout* inner_;
};

// Shows the widget at the wanted width with a provisional height, lets the layout settle, then
// gives it the height its content needs and grabs it. The widget is hidden again at the end but
// keeps its state, so streaming() can save the same column several times.
void save(QWidget& w, int width, const QString& path) {
    w.resize(width, 100);
    w.show();
    // Children shown while the window was hidden settle over a couple of passes.
    for (int pass = 0; pass < 3; ++pass) {
        QApplication::processEvents();
        if (w.layout())
            w.layout()->activate();
    }
    // Heights follow the width (wrapped text), so ask the layout for this one.
    const int forWidth = w.layout() && w.layout()->hasHeightForWidth() ? w.layout()->totalHeightForWidth(width) : -1;
    // forWidth is -1 when there is no layout or its height does not depend on the width. The size
    // hint decides the height in that case.
    w.resize(width, forWidth > 0 ? forWidth : w.sizeHint().height());
    QApplication::processEvents();
    w.grab().save(path);
    w.hide();
    std::printf("%s\n", qPrintable(path));
}

// Wraps the text in a single finished part and gives the message a new id, so two messages with
// the same text still have different ids.
ChatMessage message(ChatRole role, const QString& text, const QDateTime& at) {
    return ChatMessage{QUuid::createUuid(), role, {ChatTextPart{QStringLiteral("text"), text, ChatTextState::Done}}, at};
}

// The transcript as the chat column shows it, tall enough for every row.
void transcript(const QString& out, const QString& name, const AppTheme& theme, int width) {
    // The first two messages are dated a day earlier than the last two, which gives the transcript
    // days to separate.
    const QDateTime now = QDateTime::currentDateTime();
    const QList<ChatMessage> messages = {
        message(ChatRole::User, QStringLiteral("Can you summarise the quarterly numbers?"), now.addDays(-1)),
        message(ChatRole::Assistant, replyText, now.addDays(-1).addSecs(20)),
        message(ChatRole::User,
                QStringLiteral("Thanks! Please also draft a short note for the team that explains the slipped "
                               "launches and what we will do next."),
                now.addSecs(-60)),
        message(ChatRole::Assistant,
                QStringLiteral("Here is a draft:\n\n- Launch A moves to **May**\n- Launch B waits for the security review"),
                now.addSecs(-40)),
    };
    // Declared before the view that is built on it, so it is destroyed after the view.
    StreamTail stream;
    ThreadTranscript view(stream, {}, theme);
    view.setThreadMaxWidth(width);
    view.setMessages(messages);
    // The provisional height of 4000 gives the rows room to be laid out. Their real extent is
    // measured afterwards and the view is cut down to it.
    view.resize(width, 4000);
    view.show();
    for (int pass = 0; pass < 5; ++pass)
        QApplication::processEvents();
    // QRect::bottom() is the last row of pixels inside the rectangle, hence the + 1: a row at y
    // 100 with height 50 has bottom() 149 and ends at 150. Ids without a widget are skipped, and
    // 20 pixels of space are added below the lowest row.
    int bottom = 0;
    for (const QString& id : view.rowIDs()) {
        if (QWidget* row = view.rowWidget(id))
            bottom = std::max(bottom, row->geometry().bottom() + 1);
    }
    view.resize(width, bottom + 20);
    for (int pass = 0; pass < 5; ++pass)
        QApplication::processEvents();
    const QString path = out + "/" + name;
    view.grab().save(path);
    std::printf("%s\n", qPrintable(path));
}

// Builds a new composer for each picture, so no state leaks from one to the next. "idle" matches
// none of the conditions and shows just the placeholder, "streaming-stop" has files but no draft,
// and "streaming-steer" has a two-line draft but no files.
void composer(const QString& out, const QString& state, const AppTheme& theme, const QString& themeName,
              int width) {
    ChatComposer c(theme);
    c.setThreadMaxWidth(width - 32);
    c.setModels({QStringLiteral("anthropic/claude-sonnet-5.5"), QStringLiteral("openai/gpt-6")});
    c.setSelectedModelID(QStringLiteral("anthropic/claude-sonnet-5.5"));
    c.setPlaceholder(QStringLiteral("Ask anything"));
    if (state == "chips" || state == "streaming-stop") {
        c.addPickedFiles({QUrl::fromLocalFile("/home/me/Reports/q2-summary.xlsx"),
                          QUrl::fromLocalFile("/home/me/Notes/launch plan.md"),
                          QUrl::fromLocalFile("/home/me/Decks/board-update.qdf.json")});
    }
    if (state == "chips")
        c.setDraft(QStringLiteral("Compare these with last quarter"));
    if (state.startsWith("streaming"))
        c.setStreaming(true);
    if (state == "streaming-steer")
        c.setDraft(QStringLiteral("Focus on the North region first,\nthen the rest"));
    // The call with three strings fills %1 to %3 together and leaves %4 for the width, giving
    // names such as composer-idle-light-460.png.
    save(c, width, QStringLiteral("%1/composer-%2-%3-%4.png").arg(out, state, themeName).arg(width));
}

// A 300-word reply arriving at 200 words a second, revealed at 20 a second;
// frames every 1/30 s on a simulated clock, a picture every 0.5 s.
void streaming(const QString& out, const AppTheme& theme, const QString& themeName) {
    QStringList all;
    // Every 25th word ends a paragraph, beginning with word24, so the 300 words make 12
    // paragraphs.
    for (int i = 0; i < 300; ++i)
        all.append(i % 25 == 24 ? QStringLiteral("word%1.\n\n").arg(i) : QStringLiteral("word%1").arg(i));
    double uptime = StreamingReveal::uptimeNow();
    const double start = uptime;
    qint64 wall = 0;
    Column column(theme, 428);
    auto* view = new StreamingMarkdownText();
    // With the view's own timer off, the reveal is moved on by the advanceFrame() calls below, and
    // the time spent saving a picture does not count as reveal time.
    view->setFrameTimerEnabled(false);
    // Both clocks read these local variables by reference. The variables are declared before the
    // column that owns the view, so they outlive it.
    view->setClocks([&] { return uptime; }, [&] { return wall; });
    view->setStyle({theme.headerForeground, theme.accent, theme.selectionFill, 15});
    view->setRevealKey(QStringLiteral("demo-") + QString::number(start));
    // The key must be the same string as the one given to the view, and the start time must come
    // from the same simulated clock. The reset is done before the first text arrives.
    StreamingReveal::reset(QStringLiteral("demo-") + QString::number(start), start);
    view->setStreaming(true);
    column.add(view);
    for (int shot = 1; shot <= 3; ++shot) {
        for (int frame = 0; frame < 15; ++frame) {
            uptime += 1.0 / 30;
            wall += 33;
            // The count follows from the simulated time: the first frame has 1/30 s * 200 = 6
            // words after truncation, and the second has 13. After the third shot's 1.5 s the
            // whole reply has arrived, and min() keeps the count at 300.
            const int received = std::min(300, int((uptime - start) * 200));
            // The view is given the whole text received so far, not just the new words, and then
            // advances by one frame on the clocks set above.
            view->setText(QStringList(all.mid(0, received)).join(u' '));
            view->advanceFrame();
        }
        std::printf("frame %d: %lld words visible, accessible name \"%s\"\n", shot,
                    static_cast<long long>(view->snapshot().visibleCount), qPrintable(view->accessibleName()));
        save(column, 460, QStringLiteral("%1/streaming-%2-%3.png").arg(out).arg(shot).arg(themeName));
    }
}

// Clicks the reply's Copy button and then stays alive, because under X11 the copied data is served
// by the program that owns the clipboard. The ready file is created after the click, so a script
// that waits for it can read the clipboard during the following 10 seconds. Returns 1 if there is
// no such button.
int copyDemo(QApplication& app, const QString& readyFile) {
    AssistantMessageView view(replyText, QDateTime::currentDateTime(), false, false, QStringLiteral("copy"),
                              AppTheme::palette(ColorScheme::light));
    view.show();
    QApplication::processEvents();
    QAbstractButton* copy = nullptr;
    // The search does not stop at the first match, so the last button named "Copy" is the one
    // clicked.
    for (QAbstractButton* button : view.findChildren<QAbstractButton*>()) {
        if (button->accessibleName() == QLatin1String("Copy"))
            copy = button;
    }
    if (!copy) {
        std::fprintf(stderr, "the reply shows no Copy button\n");
        return 1;
    }
    copy->click();
    std::printf("tooltip after click: %s\n", qPrintable(copy->toolTip()));
    // Output to a pipe is buffered, so without the flush the tooltip line could stay unseen until
    // the program ends.
    std::fflush(stdout);
    QFile ready(readyFile);
    ready.open(QIODevice::WriteOnly);
    ready.close();
    QTimer::singleShot(10000, &app, &QApplication::quit);
    return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Installed before any widget is created, so all the pictures are drawn with the application's
    // style.
    AppStyle::install();
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("--copy-demo"))
        return copyDemo(app, args[2]);
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: chat-screenshots <output folder> | --copy-demo <ready file>\n");
        return 2;
    }
    const QString out = args[1];
    QDir().mkpath(out);
    const struct {
        const char* name;
        AppTheme theme;
    } themes[] = {{"light", AppTheme::palette(ColorScheme::light)}, {"dark", AppTheme::palette(ColorScheme::dark)}};
    // Each theme gives 13 pictures: a transcript and four composer states at two widths, plus
    // three streaming frames. The frames are made outside the width loop because streaming() uses
    // a fixed width of 460.
    for (const auto& t : themes) {
        for (int width : {460, 760}) {
            transcript(out, QStringLiteral("transcript-%1-%2.png").arg(t.name).arg(width), t.theme, width);
            for (const char* state : {"idle", "chips", "streaming-stop", "streaming-steer"})
                composer(out, state, t.theme, t.name, width);
        }
        streaming(out, t.theme, QString::fromLatin1(t.name));
    }
    return 0;
}
