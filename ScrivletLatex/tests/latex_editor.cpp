// The editor with the real LaTeX bridge: formulas too large to typeset show their
// source and a note at once, a slow one is typeset (and given up) beside the
// editor, and keys are handled all the while.

#include "ScrivletLatex/LatexImageBridge.h"

#include "ScrivletCore/Layout/MarkdownDocumentLayout.h"
#include "ScrivletCore/Layout/MarkdownTextStorage.h"
#include "ScrivletCore/Layout/TextAttributes.h"
#include "ScrivletCore/Views/MarkdownEditorWidget.h"
#include "ScrivletCore/Views/NativeTextView.h"

#include "MathSources.h"
#include "ScrivletAppearance.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

using namespace scrivlet;

namespace {

using mathtest::matrix;

// The longest time the event loop went without turning, as seen by a timer that
// asks to run every 5 ms.
class StallMeter {
public:
    StallMeter() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, clock_.restart());
        });
        clock_.start();
        timer_.start();
    }
    qint64 longest() const { return longest_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

bool turnUntil(const std::function<bool()>& done, int milliseconds = 60000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

}  // namespace

TEST(LatexInTheEditor, FormulasTooLargeOrTooSlowNeverHoldTheEditor) {
    ASSERT_TRUE(QFile::exists(MathTypesetter::defaultScript()))
        << "the MathJax bundle is missing: run setup/bootstrap.sh install";
    orvel::test::ScopedHome home;
    orvel::test::AppearanceScope appearance{Appearance::light};

    struct Formula {
        const char* what;
        QString markdown;  // as it stands in the document
        QString note;      // what shows after it; empty for a picture
        bool plain = false;  // shown as its plain source, unstyled
    };
    const QString slow = mathtest::slowSum();
    const QList<Formula> formulas = {
        {"a long source", u'$' + QStringLiteral("a+").repeated(1500) + QStringLiteral("b$"),
         QStringLiteral("Too long to typeset: over 2,000 characters")},
        {"a 40 x 40 matrix", QStringLiteral("$$\n") + matrix(40, 40) + QStringLiteral("\n$$"),
         QStringLiteral("Too long to typeset: over 2,000 characters")},
        // On a line too long to style, which shows plain: its source, no picture
        // and no note.
        {"a 200 x 200 matrix on one line", QStringLiteral("$$") + matrix(200, 200) + QStringLiteral("$$"), QString(),
         true},
        {"a 25 x 25 matrix of digits",
         QStringLiteral("$$\\begin{matrix}") + (QStringLiteral("1&").repeated(24) + QStringLiteral("1\\\\")).repeated(25) +
             QStringLiteral("\\end{matrix}$$"),
         QStringLiteral("Too many matrix cells to typeset: over 400")},
        {"deep nesting", u'$' + QStringLiteral("\\sqrt{").repeated(60) + u'x' + QStringLiteral("}").repeated(60) + u'$',
         QStringLiteral("Nested too deeply to typeset: over 40 levels")},
        {"a short but slow sum", u'$' + slow + u'$', QStringLiteral("Took too long to typeset")},
        {"a plain formula", QStringLiteral("$x^2+1$"), QString()},
    };
    QString text = QStringLiteral("# Formulas\n\n");
    // Display formulas stand in paragraphs of their own, inline ones in a sentence.
    for (const Formula& formula : formulas) {
        const bool display = formula.markdown.startsWith(QStringLiteral("$$"));
        text += (display ? QString() : QStringLiteral("Before ")) + formula.markdown + QStringLiteral("\n\n");
    }
    text += QStringLiteral("Typed: ");

    LatexImageBridge::Setup setup;
    setup.typesettingDeadline = std::chrono::milliseconds(1000);
    const auto bridge = std::make_shared<LatexImageBridge>(1.0, setup);
    MarkdownEditorParams params;
    params.configuration.services.latex = bridge;
    QString bound = text;
    params.text = {[&] { return bound; }, [&](const QString& t) { bound = t; }};
    params.documentId = QStringLiteral("A");

    // Opening lays out a line of 160,000 characters (the largest matrix): its time
    // is the layout's, measured apart from what follows.
    QElapsedTimer opening;
    opening.start();
    MarkdownEditorWidget widget(std::move(params));
    widget.resize(1000, 700);
    widget.show();
    QApplication::setActiveWindow(&widget);
    NativeTextView& view = *widget.textView();
    view.setFocus();
    view.setSelectedRange({view.string().size(), 0});
    QApplication::processEvents();
    const qint64 opened = opening.elapsed();
    StallMeter meter;

    // Type while the worker typesets; every key must be handled promptly.
    qint64 slowestKey = 0;
    for (int i = 0; i < 40; ++i) {
        QElapsedTimer key;
        key.start();
        QTest::keyClick(&view, char('a' + i % 26));
        slowestKey = std::max(slowestKey, key.elapsed());
        turnUntil([] { return false; }, 20);
    }
    EXPECT_TRUE(view.string().endsWith(QStringLiteral("Typed: abcdefghijklmnopqrstuvwxyzabcdefghijklmn")));

    // Where each formula's source starts, and its last character (the closing
    // marker's, which carries the note).
    const auto attributesAt = [&](qsizetype at) { return view.markdownLayout().textStorage().attributes(at); };
    const auto hasPicture = [&](qsizetype at) {
        return attributesAt(at).custom.contains(MarkdownAttributeKey::latexRenderedImage);
    };
    for (const Formula& formula : formulas) {
        const qsizetype start = view.string().indexOf(formula.markdown);
        ASSERT_GE(start, 0) << formula.what;
        const qsizetype last = start + formula.markdown.size() - 1;
        const qsizetype content = start + (formula.markdown.startsWith(QStringLiteral("$$")) ? 2 : 1);
        if (formula.plain)
            continue;
        if (formula.note.isEmpty()) {
            EXPECT_TRUE(turnUntil([&] { return hasPicture(content); })) << formula.what << ": no picture came";
            continue;
        }
        // The source shows as typed, and the closing marker carries the note.
        EXPECT_TRUE(turnUntil([&] { return hasPicture(last); })) << formula.what << ": no note came";
        EXPECT_FALSE(hasPicture(content)) << formula.what;
        EXPECT_NE(attributesAt(content).foregroundColor, MarkdownColor::clearColor()) << formula.what;
        const qsizetype markers = content - start;
        const QString source = formula.markdown.mid(markers, formula.markdown.size() - 2 * markers);
        EXPECT_EQ(bridge->renderWithoutWaiting(source, 15, MarkdownEditorTheme::defaults()).note, formula.note)
            << formula.what;
    }
    // Every other formula's picture or note has come, so one for a formula
    // shown plain would have too.
    for (const Formula& formula : formulas) {
        if (!formula.plain)
            continue;
        const qsizetype start = view.string().indexOf(formula.markdown);
        ASSERT_GE(start, 0) << formula.what;
        EXPECT_FALSE(hasPicture(start + 2) || hasPicture(start + formula.markdown.size() - 1)) << formula.what;
    }
    std::printf("opened in %lld ms; longest stall %lld ms; slowest key %lld ms\n", static_cast<long long>(opened),
                static_cast<long long>(meter.longest()), static_cast<long long>(slowestKey));
    // Generous for a loaded machine: typesetting the slow formula alone takes
    // seconds, and the matrices took from 16 s to minutes on this thread before.
    EXPECT_LT(opened, 5000);
    EXPECT_LT(meter.longest(), 1500);
    EXPECT_LT(slowestKey, 1500);
}
