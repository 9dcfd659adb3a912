// Paste from another program through a real X clipboard: xclip owns the clipboard
// and serves one flavour, as a browser, a terminal or a file manager would. Runs
// under Xvfb (see CMakeLists.txt): on another platform it checks nothing.

#include "EditorTestSupport.h"
#include "../Document/TestPrinters.h"
#include "OutsidePeers.h"
#include "TestEnvironment.h"

#include "ScrivletCore/Views/PasteboardImageReader.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace scrivlet {
namespace {

using testing::BoundEditor;

// Each test runs in the same order: the other program takes the clipboard, then an editor is built
// and pastes.
class X11Clipboard : public ::testing::Test {
protected:
    void SetUp() override {
        OB_REQUIRE_MACHINE(QGuiApplication::platformName() == QLatin1String("xcb"),
                           "an X server (ctest runs this under xvfb-run with QT_QPA_PLATFORM=xcb)");
        OB_REQUIRE_PEER(!QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty(), "xclip");
    }
    // Googletest runs TearDown even when SetUp ended early, so the platform has to be checked
    // again here.
    void TearDown() override {
        // Taking the clipboard back ends the xclip that served it.
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            QApplication::clipboard()->setText(QString());
    }

    // Another program copies `bytes` as `target`; waits until the clipboard offers it.
    void otherProgramCopies(const QString& target, const QByteArray& bytes, const QString& qtFormat) {
        QProcess xclip;
        xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                              QStringLiteral("-t"), target, QStringLiteral("-i")});
        ASSERT_TRUE(xclip.waitForStarted(5000));
        xclip.write(bytes);
        // With -i, xclip reads its input to the end, so it would wait on an open channel and the
        // wait below would time out.
        xclip.closeWriteChannel();
        // xclip forks a child that keeps serving the clipboard; the parent leaves.
        ASSERT_TRUE(xclip.waitForFinished(5000));
        // Until then the clipboard may still be ours, from the test before.
        ASSERT_TRUE(orvel::test::waitFor(
            [&] {
                const QClipboard* clipboard = QApplication::clipboard();
                // The target and the name Qt gives it can differ: UTF8_STRING is awaited as
                // text/plain, hence the separate parameter.
                return !clipboard->ownsClipboard() && clipboard->mimeData() && clipboard->mimeData()->hasFormat(qtFormat);
            },
            5000))
            << "the clipboard never offered " << qtFormat.toStdString();
    }

    // Checking canPaste first makes a refused flavour fail here, apart from a paste that inserts
    // the wrong text.
    void pasteInto(BoundEditor& editor) {
        ASSERT_TRUE(editor.view().canPaste());
        editor.view().paste();
    }
};

// The second row has one cell under two headings, so it is filled up with an empty one. The entity
// is decoded once: "&amp;lt;1" becomes "&lt;1", where a second pass would give "<1".
TEST_F(X11Clipboard, AnHtmlTableFromABrowserPastesAsAPipeTable) {
    otherProgramCopies(QStringLiteral("text/html"),
                       "<table><tr><th>A</th><th>B</th></tr><tr><td>&amp;lt;1</td></tr></table>",
                       QStringLiteral("text/html"));
    BoundEditor e(QString{});
    pasteInto(e);
    EXPECT_EQ(e.view().string(), QStringLiteral("| A | B |\n|---|---|\n| &lt;1 |  |"));
}

// Bold is dropped without leaving markers, and the two paragraphs end up with a blank line between
// them.
TEST_F(X11Clipboard, HtmlWithoutATableFromAProgramThatOffersNoPlainTextPastesItsText) {
    otherProgramCopies(QStringLiteral("text/html"), "<p>One <b>bold</b> word</p><p>Two</p>", QStringLiteral("text/html"));
    BoundEditor e(QString{});
    pasteInto(e);
    EXPECT_EQ(e.view().string(), QStringLiteral("One bold word\n\nTwo"));
}

// Only the bullet U+25E6 changes, to "-". The tab before it, the three blank lines and the final
// newline must survive.
TEST_F(X11Clipboard, PlainTextPastesAsCopiedWithItsBulletsAsMarkers) {
    otherProgramCopies(QStringLiteral("UTF8_STRING"), "one\n\t\u25E6 two\n\n\n\nthree\n", QStringLiteral("text/plain"));
    BoundEditor e(QString{});
    pasteInto(e);
    EXPECT_EQ(e.view().string(), QStringLiteral("one\n\t- two\n\n\n\nthree\n"));
}

TEST_F(X11Clipboard, ACopiedMarkdownFilePastesItsText) {
    QTemporaryDir dir;
    // The upper-case extension checks that a Markdown file is recognised whatever the case of its
    // name.
    const QString path = dir.filePath(QStringLiteral("NOTES.MD"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("# Notes\n");
    // Closing flushes the text to disk before the paste reads the file by its URL.
    file.close();
    otherProgramCopies(QStringLiteral("text/uri-list"), QUrl::fromLocalFile(path).toEncoded() + "\r\n",
                       QStringLiteral("text/uri-list"));
    BoundEditor e(QString{});
    pasteInto(e);
    EXPECT_EQ(e.view().string(), QStringLiteral("# Notes\n"));
}

TEST_F(X11Clipboard, AnImageFromAnotherProgramReachesTheHook) {
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    otherProgramCopies(QStringLiteral("image/png"), png, QStringLiteral("image/png"));
    BoundEditor e(QStringLiteral("ab"));
    // Stays empty unless the hook runs, which the ASSERT below relies on.
    std::optional<QByteArray> received;
    e.view().setPasteImageHandler([&](const QMimeData& data) -> std::optional<QString> {
        received = PasteboardImageReader::imageData(data);
        return QStringLiteral("![](pasted.png)");
    });
    // The caret stands between "a" and "b". The hook returns only the image link, so the line
    // breaks around it in the result come from the editor.
    e.caret(1);
    pasteInto(e);
    EXPECT_EQ(e.view().string(), QStringLiteral("a\n![](pasted.png)\nb"));
    ASSERT_TRUE(received);
    // The decoder may pick another pixel format, so the image is converted back before comparing.
    // PNG is lossless, so the pixels must match exactly.
    EXPECT_EQ(QImage::fromData(*received).convertToFormat(QImage::Format_RGB32), image);
}

}  // namespace
}  // namespace scrivlet
