// The bridge in the editor, typed into a long fence: a key asks for the colours
// of the lines around it only, and after keys, and after the exact colours
// arrive, the block holds the colours the bridge gives it then, as a restyle of
// the whole document leaves them.

#include "ScrivletCodeBlocks/CodeHighlightBridge.h"
#include "ScrivletCore/Layout/MarkdownDocumentLayout.h"
#include "ScrivletCore/Layout/MarkdownTextStorage.h"
#include "ScrivletCore/Styling/MarkdownASTStyler.h"
#include "ScrivletCore/Styling/MarkdownStyler.h"
#include "ScrivletCore/Views/MarkdownEditorWidget.h"
#include "ScrivletCore/Views/NativeTextView.h"
#include "ScrivletCore/Views/NativeTextViewCoordinator.h"

#include "ScrivletAppearance.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <random>

using namespace scrivlet;

namespace {

// The bridge, and what the editor asked of it.
class Recorder final : public SyntaxHighlighter {
public:
    explicit Recorder(std::shared_ptr<CodeHighlightBridge> bridge) : bridge(std::move(bridge)) {}
    QFont codeFont(double size) const override { return bridge->codeFont(size); }
    MarkdownColor backgroundColor() const override { return bridge->backgroundColor(); }
    std::optional<AttributedText> highlight(const QString& code, const std::optional<QString>& language) const override {
        asked += code.size();
        return bridge->highlight(code, language);
    }
    std::optional<AttributedText> highlightWithin(const QString& code, const std::optional<QString>& language,
                                                  const QList<TextRange>& within) const override {
        for (const TextRange& range : within)
            asked += range.length;
        texts.insert(code.constData());
        return bridge->highlightWithin(code, language, within);
    }
    std::optional<AttributedText> highlightEdited(const QString& code, const std::optional<QString>& language,
                                                  const QList<TextRange>& within, const EditOfAnswer& edit) const override {
        for (const TextRange& range : within)
            asked += range.length;
        texts.insert(code.constData());
        return bridge->highlightEdited(code, language, within, edit);
    }
    std::optional<TextRange> differenceBetween(const AttributedText& before, const AttributedText& now) const override {
        return bridge->differenceBetween(before, now);
    }
    std::optional<QString> appearanceDidChangeNotification() const override {
        return bridge->appearanceDidChangeNotification();
    }
    std::optional<QString> coloursDidChangeNotification() const override {
        return bridge->coloursDidChangeNotification();
    }

    std::shared_ptr<CodeHighlightBridge> bridge;
    // Code units of code whose colours were asked for.
    mutable qint64 asked = 0;
    // The texts asked about (their data, not their contents).
    mutable QSet<const QChar*> texts;
};

class CodeInTheEditorTest : public ::testing::Test {
protected:
    void SetUp() override { open({}); }

    // The document: `before`, then the long block.
    void open(const QString& before) {
        CodeHighlightBridge::Setup setup;
        setup.backgroundFrom = 0;
        auto bridge = std::make_shared<CodeHighlightBridge>(QStringLiteral("atom-one-light"),
                                                            QStringLiteral("atom-one-dark"), false, std::nullopt,
                                                            std::nullopt, QStringList{}, std::move(setup));
        ASSERT_TRUE(bridge->hasEngine()) << "the highlight.js bundle did not load: run setup/bootstrap.sh install";
        highlighter = std::make_shared<Recorder>(std::move(bridge));
        QFile file(QStringLiteral(OB_TEST_DATA_DIR "/samples/fibonacci.python"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString one = QString::fromUtf8(file.readAll());
        // Long for the bridge, which colours its edits on the worker, and short
        // enough for the editor to have it coloured.
        QString code;
        while (code.count(u'\n') < 200)
            code += one + u'\n';
        EXPECT_LE(code.size(), MarkdownStyler::highlightedCodeAtMost);
        bound = before + QStringLiteral("Intro\n\n```python\n") + code + QStringLiteral("```\n\nOutro\n");
        MarkdownEditorParams params;
        params.configuration.services.syntaxHighlighter = highlighter;
        params.text = {[this] { return bound; }, [this](const QString& t) { bound = t; }};
        params.documentId = QStringLiteral("code");
        widget = std::make_unique<MarkdownEditorWidget>(std::move(params));
        widget->resize(800, 600);
        widget->show();
        view().setFocus();
        QApplication::processEvents();
    }

    NativeTextView& view() { return *widget->textView(); }
    TextRange body() {
        const QString text = view().string();
        const qsizetype from = text.indexOf(QStringLiteral("```python\n")) + 10;
        return {from, text.indexOf(QStringLiteral("\n```\n"), from) + 1 - from};
    }
    QString bodyText() { return view().string().mid(body().location, body().length); }

    // Waits for the exact colours of the block as it is, and for the editor's
    // restyle on their arrival.
    void waitForTheExactColours() {
        const QString code = bodyText();
        if (highlighter->bridge->isCached(highlighter->bridge->cacheKey(code, QStringLiteral("python"))))
            return;
        bool arrived = false;
        QObject context;
        MarkdownNotificationCenter::defaultCenter().observe(
            scrivletHighlighterDidColour, &context, [&](const QVariantMap& userInfo) {
                arrived = arrived || userInfo.value(QStringLiteral("code")).toString() == code;
            });
        while (!arrived)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QApplication::processEvents();  // the restyle, queued
    }

    // Where the block's stored colours differ from those the bridge gives it now
    // (body text's colour where it gives none), told for a failure message.
    std::string offColour() {
        const TextRange code = body();
        const std::optional<AttributedText> answer = highlighter->bridge->highlight(bodyText(), QStringLiteral("python"));
        if (!answer)
            return "no colours";
        QList<MarkdownColor> want(code.length, widget->coordinator()->configuration.theme.bodyText);
        for (const MarkdownASTStyler::CodeColour& colour :
             MarkdownASTStyler::codeColours(*answer, code.length, {{0, code.length}})) {
            for (qsizetype i = colour.range.location; i < colour.range.end(); ++i)
                want[i] = colour.color;
        }
        const MarkdownTextStorage& storage = view().markdownLayout().textStorage();
        const QList<TextRange>& pending = widget->coordinator()->pendingStyling();
        for (qsizetype i = 0; i < code.length; ++i) {
            // Text still to be styled takes the colours then.
            if (std::any_of(pending.begin(), pending.end(), [&](const TextRange& r) { return r.contains(code.location + i); }))
                continue;
            if (storage.attributes(code.location + i).foregroundColor != want[i]) {
                const qsizetype line = bodyText().lastIndexOf(u'\n', i) + 1;
                return "at " + std::to_string(i) + " in \"" +
                       bodyText().mid(line, bodyText().indexOf(u'\n', i) - line).toStdString() + "\"";
            }
        }
        return {};
    }

    // As typed or pasted: the editor's typing rules may take the edit over (a
    // quote closed as it is opened).
    void keysAndArrivals();

    void type(qsizetype at, qsizetype removed, const QString& inserted) {
        view().setSelectedRange({at, removed});
        view().applyUserEdit({at, removed}, inserted);
    }

    orvel::test::AppearanceScope appearance{Appearance::light};
    std::shared_ptr<Recorder> highlighter;
    QString bound;
    std::unique_ptr<MarkdownEditorWidget> widget;
};


// The exact colours of the block known, keys typed faster than the worker: each
// asks for the colours of a few lines, not of the block (but the first key after
// opening, which finds what colours the block holds).
TEST_F(CodeInTheEditorTest, AKeyAsksForTheColoursOfItsLinesOnly) {
    waitForTheExactColours();
    const TextRange code = body();
    qsizetype at = view().string().indexOf(u'\n', code.location + code.length / 2);
    type(at++, 0, QStringLiteral(" "));
    for (const QChar key : QStringLiteral("x = 1")) {
        highlighter->asked = 0;
        type(at++, 0, QString(key));
        EXPECT_LT(highlighter->asked, 2000) << "of a block of " << code.length;
        EXPECT_EQ(offColour(), "");
    }
}

// Keys typed tell the bridge the answer the block was styled from and their
// edit: each answer for now is made from it, before and after the exact colours
// arrive, and a cut and a paste too; the block holds the colours the bridge
// gives it each time. The body is cut from the document once a key: every ask
// hands the bridge that one text, which it need not compare with another.
TEST_F(CodeInTheEditorTest, KeysTellTheBridgeTheirEdit) {
    waitForTheExactColours();
    const TextRange code = body();
    qsizetype at = view().string().indexOf(u'\n', code.location + code.length / 2);
    // The selection first: a caret come into the block restyles it.
    const auto told = [&](qsizetype from, qsizetype removed, const QString& inserted) {
        view().setSelectedRange({from, removed});
        const int before = highlighter->bridge->editsTaken();
        highlighter->texts.clear();
        view().applyUserEdit({from, removed}, inserted);
        EXPECT_EQ(highlighter->bridge->editsTaken() - before, 1);
        EXPECT_EQ(highlighter->texts.size(), 1);
        EXPECT_EQ(offColour(), "");
    };
    for (const QChar key : QStringLiteral("y = 2")) {
        SCOPED_TRACE(QString(key).toStdString());
        told(at++, 0, QString(key));
    }
    waitForTheExactColours();
    told(at, 0, QStringLiteral(" # a comment"));
    told(at - 3, 3, {});
}

// Random keys and pastes that open and close docstrings, comments and strings,
// and cuts, with the exact colours arriving after some: after each key and each
// arrival the block holds the bridge's colours, and a restyle of the whole
// document changes none of them.
// Also in a long document, whose block is styled a slice at a time between keys
// once opened.
TEST_F(CodeInTheEditorTest, ColoursAfterKeysAndArrivalsAreThoseOfTheAnswerNow) {
    for (const bool longDocument : {false, true}) {
        SCOPED_TRACE(longDocument ? "long document" : "short document");
        if (longDocument) {
            QString prose;
            while (prose.size() < NativeTextViewCoordinator::styleAheadBudget)
                prose += QStringLiteral("A paragraph of prose before the code, long enough to fill a line.\n\n");
            open(prose);
        }
        keysAndArrivals();
    }
}

void CodeInTheEditorTest::keysAndArrivals() {
    const QStringList pieces = {QStringLiteral("\"\"\""), QStringLiteral("#"), QStringLiteral("'"),
                                QStringLiteral("\""), QStringLiteral("\n"), QStringLiteral("x"),
                                QStringLiteral("(")};
    std::mt19937 random(5);
    const auto below = [&random](qsizetype n) { return std::uniform_int_distribution<qsizetype>(0, n - 1)(random); };
    for (int step = 0; step < 60; ++step) {
        SCOPED_TRACE(step);
        const TextRange code = body();
        // Inside the body, short of its last line break.
        const qsizetype at = code.location + below(code.length - 1);
        if (below(4) == 0) {
            const qsizetype lineEnd = view().string().indexOf(u'\n', at);
            type(at, std::min<qsizetype>(1 + below(10), lineEnd - at), {});
        } else {
            type(at, 0, pieces[below(pieces.size())]);
        }
        ASSERT_EQ(offColour(), "") << "after the key";
        switch (below(3)) {
        case 0:
            waitForTheExactColours();
            ASSERT_EQ(offColour(), "") << "once the exact colours arrived";
            break;
        case 1:  // whatever has arrived
            QApplication::processEvents();
            break;
        default:
            break;
        }
    }
    waitForTheExactColours();
    while (widget->coordinator()->isRestylingLater())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ASSERT_TRUE(widget->coordinator()->pendingStyling().isEmpty());
    ASSERT_EQ(offColour(), "");
    const MarkdownTextStorage& storage = view().markdownLayout().textStorage();
    QList<std::optional<MarkdownColor>> held;
    const TextRange code = body();
    for (qsizetype i = code.location; i < code.end(); ++i)
        held.append(storage.attributes(i).foregroundColor);
    widget->coordinator()->restyle({{0, view().string().size()}}, view());
    for (qsizetype i = code.location; i < code.end(); ++i)
        ASSERT_EQ(storage.attributes(i).foregroundColor, held[i - code.location]) << "at " << i - code.location;
}

}  // namespace
