// The Markdown host and the editor it configures: the settings and services
// that reach the editor, the look that follows the appearance, and a document
// whose linked picture, fenced code and formula show as picture, colours and
// math image (or, without the bridges' scripts, as plain code and source).

#include "OrvelBramil/Foundation/AppFolder.h"
#include "OrvelBramil/WorkspaceTabs/NamedPictures.h"
#include "OrvelBramil/Theme/AppTheme.h"
#include "OrvelBramil/WorkspaceTabs/EditorBuffer.h"
#include "OrvelBramil/WorkspaceTabs/RelativeMarkdownImageProvider.h"
#include "OrvelBramil/WorkspaceTabs/Testing/InMemoryTabWorkspace.h"
#include "OrvelBramil/WorkspaceTabs/Views/MarkdownEditorView.h"
#include "OrvelBramil/WorkspaceTabs/Views/MarkdownHostConfiguration.h"
#include "ScrivletCodeBlocks/CodeHighlightBridge.h"
#include "ScrivletCodeBlocks/HighlightEngine.h"
#include "ScrivletCore/Layout/LayoutBridge.h"
#include "ScrivletCore/Layout/MarkdownDocumentLayout.h"
#include "ScrivletCore/Layout/TextAttributes.h"
#include "ScrivletCore/Services/NotificationCenter.h"
#include "ScrivletCore/Views/MarkdownEditorWidget.h"
#include "ScrivletCore/Views/NativeTextView.h"
#include "ScrivletLatex/LatexImageBridge.h"
#include "ScrivletLatex/MathWorker.h"
#include "OutsidePeers.h"
#include "QtPrinters.h"
#include "ScrivletAppearance.h"
#include "TestEnvironment.h"
#include "TestPictures.h"
#include "WaitBreaker.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orvel {
namespace {

using scrivlet::Appearance;
using scrivlet::MarkdownAttributeKey::latexRenderedImage;

QColor shown(const scrivlet::MarkdownColor& colour, Appearance appearance = Appearance::light) {
    return colour.resolved(appearance);
}

bool bridgeScriptsInstalled() {
    const MarkdownBridgeScripts scripts = MarkdownBridgeScripts::defaults();
    return QFile::exists(scripts.highlighter) && QFile::exists(scripts.typesetter) &&
           QFile::exists(QDir(scripts.highlightThemes).filePath(QStringLiteral("atom-one-light.css")));
}

class MarkdownHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ensureAppSupportDirectories();
        window = std::make_unique<QWidget>();
        root = new ThemeRoot(window.get());
        new QVBoxLayout(window.get());
        window->resize(900, 700);
    }

    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = QDir(dir.path()).filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // A loaded buffer for a Markdown file in the test folder.
    EditorBuffer* buffer(const QString& name, const QByteArray& bytes) {
        TabRecord tab;
        tab.id = QUuid::createUuid();
        tab.kind = TabKind::Editor;
        tab.title = name;
        tab.filePath = write(name, bytes);
        workspace.addTab(tab);
        EditorBuffer* buffer = workspace.editorBuffer(tab);
        if (!buffer->isLoaded()) {
            QSignalSpy loaded(buffer, &EditorBuffer::loadedChanged);
            EXPECT_TRUE(loaded.wait(30'000));
        }
        return buffer;
    }

    // The host in the themed window, shown and styled.
    MarkdownEditorView* host(EditorBuffer* buffer, std::optional<QUrl> fileURL,
                             MarkdownBridgeScripts scripts = MarkdownBridgeScripts::defaults()) {
        auto* view = new MarkdownEditorView(buffer, std::move(fileURL), window.get(), std::move(scripts));
        window->layout()->addWidget(view);
        window->show();
        QApplication::processEvents();
        QApplication::processEvents();
        return view;
    }

    static const scrivlet::MarkdownEditorConfiguration& configuration(MarkdownEditorView* host) {
        return host->editor()->textView()->configuration();
    }
    static const scrivlet::TextAttributes& at(MarkdownEditorView* host, qsizetype index) {
        return host->editor()->textView()->markdownLayout().textStorage().attributes(index);
    }
    // The first character of `piece` in the editor's text.
    static qsizetype indexOf(MarkdownEditorView* host, const QString& piece) {
        return host->editor()->textView()->string().indexOf(piece);
    }
    // The picture the styling put on some character of `piece`, if any.
    static QImage pictureIn(MarkdownEditorView* host, const QString& piece) {
        const qsizetype start = indexOf(host, piece);
        for (qsizetype i = start; start >= 0 && i < start + piece.size(); ++i) {
            const QVariant picture = at(host, i).value(latexRenderedImage);
            if (picture.isValid())
                return picture.value<QImage>();
        }
        return {};
    }
    static std::optional<QColor> foregroundOf(MarkdownEditorView* host, const QString& piece) {
        const std::optional<scrivlet::MarkdownColor>& colour = at(host, indexOf(host, piece)).foregroundColor;
        return colour ? std::optional<QColor>(shown(*colour)) : std::nullopt;
    }

    QTemporaryDir dir;
    InMemoryTabWorkspace workspace;
    std::unique_ptr<QWidget> window;
    ThemeRoot* root = nullptr;
    test::AppearanceScope appearance{Appearance::light};
};

// A picture beside the document, a fenced code block and `formula`. Each test
// has a formula of its own: the math images' disk cache outlives a bridge.
QByteArray document(const QByteArray& formula) {
    return "# Notes\n\n![](img/pic%20one.png)\n\n```cpp\nreturn count;\n```\n\nThe area grows as " + formula +
           " does.\n";
}

TEST_F(MarkdownHostTest, TheEditorGetsTheHostsSettingsAndServices) {
    EditorBuffer* doc = buffer(QStringLiteral("notes/doc.md"), "text");
    MarkdownEditorView* view = host(doc, QUrl::fromLocalFile(QDir(dir.path()).filePath(QStringLiteral("notes/doc.md"))));
    const scrivlet::MarkdownEditorConfiguration& config = configuration(view);
    const AppTheme light = AppTheme::palette(ColorScheme::light);

    EXPECT_EQ(config.readingWidth, 760);
    EXPECT_EQ(config.textInsets, (scrivlet::TextInsets{16, 12}));
    EXPECT_EQ(config.renderingMode, scrivlet::RenderingMode::formatted);
    EXPECT_EQ(config.appearanceRevision, QStringLiteral("light-") + light.accent.name(QColor::HexArgb));
    EXPECT_EQ(config.lists.extraLineHeight, 4);
    EXPECT_EQ(config.lists.indentPerLevel, 24);
    EXPECT_EQ(config.lists.maximumNestingLevel, 3) << "untouched fields keep their defaults";
    EXPECT_EQ(config.checkbox.shape, scrivlet::CheckboxStyle::Shape::roundedSquare);
    EXPECT_EQ(config.checkbox.sizeFromFontHeightFactor, 0.9);

    const scrivlet::MarkdownEditorTheme& theme = config.theme;
    EXPECT_EQ(shown(theme.bodyText), light.headerForeground);
    EXPECT_EQ(shown(theme.mutedText), light.secondaryForeground);
    EXPECT_EQ(shown(theme.link), light.accent);
    EXPECT_EQ(shown(theme.background.value()), light.workspaceBackground);
    EXPECT_EQ(shown(theme.tableHeaderBackground.value()), light.rowHoverFill);
    EXPECT_EQ(shown(theme.tableBorder.value()), QColor::fromRgbF(0, 0, 0, 0.1f));
    EXPECT_EQ(theme.tableCornerRadius, 8);
    EXPECT_EQ(theme.latexLightModeText, scrivlet::MarkdownEditorTheme::defaults().latexLightModeText);

    const scrivlet::MarkdownEditorServices& services = config.services;
    auto images = std::dynamic_pointer_cast<const RelativeMarkdownImageProvider>(services.images);
    ASSERT_NE(images, nullptr);
    EXPECT_EQ(images->fingerprint().toList().value(0).toString(), QDir(dir.path()).filePath(QStringLiteral("notes")));
    auto code = std::dynamic_pointer_cast<const scrivlet::CodeHighlightBridge>(services.syntaxHighlighter);
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(shown(code->backgroundColor()), QColor::fromRgbF(0.95f, 0.95f, 0.95f));
    EXPECT_EQ(code->appearanceDidChangeNotification(), scrivlet::scrivletHighlighterDidChangeAppearance)
        << "the code bridge follows the appearance";
    EXPECT_NE(std::dynamic_pointer_cast<const scrivlet::LatexImageBridge>(services.latex), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<const scrivlet::NoOpLinkPreviewProvider>(services.linkPreviews), nullptr);
    EXPECT_EQ(services.bus, scrivlet::MarkdownEditorBus::defaults());

    // The source view is the same configuration in the other mode.
    view->setSourceMode(true);
    EXPECT_EQ(configuration(view).renderingMode, scrivlet::RenderingMode::source);
    EXPECT_EQ(configuration(view).readingWidth, 760);

    // An untitled document has no folder to find images in.
    MarkdownEditorView* untitled = host(doc, std::nullopt);
    auto none = std::dynamic_pointer_cast<const RelativeMarkdownImageProvider>(configuration(untitled).services.images);
    ASSERT_NE(none, nullptr);
    EXPECT_FALSE(none->baseDirectory().has_value());
    EXPECT_EQ(none->fingerprint().toList().value(0).toString(), QString());
}

TEST_F(MarkdownHostTest, ADarkAppearanceRebuildsTheEditorWithTheDarkLook) {
    EditorBuffer* doc = buffer(QStringLiteral("doc.md"), "| a | b |\n| --- | --- |\n| 1 | 2 |\n");
    MarkdownEditorView* view = host(doc, QUrl::fromLocalFile(QDir(dir.path()).filePath(QStringLiteral("doc.md"))));
    QPointer<scrivlet::MarkdownEditorWidget> lightEditor = view->editor();
    const QString lightRevision = configuration(view).appearanceRevision;

    appearance.set(Appearance::dark);
    root->setScheme(ColorScheme::dark);
    QApplication::processEvents();
    EXPECT_TRUE(lightEditor.isNull()) << "the editor was not built anew";
    const scrivlet::MarkdownEditorConfiguration& config = configuration(view);
    const AppTheme dark = AppTheme::palette(ColorScheme::dark);
    EXPECT_NE(config.appearanceRevision, lightRevision);
    EXPECT_EQ(config.appearanceRevision, QStringLiteral("dark-") + dark.accent.name(QColor::HexArgb));
    EXPECT_EQ(shown(config.theme.bodyText, Appearance::dark), dark.headerForeground);
    EXPECT_EQ(shown(config.theme.background.value(), Appearance::dark), dark.workspaceBackground);
    EXPECT_EQ(shown(config.theme.tableBorder.value(), Appearance::dark), QColor::fromRgbF(1, 1, 1, 0.12f));
    EXPECT_EQ(shown(config.theme.tableHeaderBackground.value(), Appearance::dark), dark.rowHoverFill);
    EXPECT_EQ(shown(config.services.syntaxHighlighter->backgroundColor(), Appearance::dark),
              QColor::fromRgbF(0.19f, 0.19f, 0.19f));
}

// Code blocks and code spans sit on a band that shows against the tab.
TEST_F(MarkdownHostTest, TheCodeBackgroundStandsOutInEitherAppearance) {
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const Appearance look = scheme == ColorScheme::dark ? Appearance::dark : Appearance::light;
        appearance.set(look);
        root->setScheme(scheme);
        const scrivlet::MarkdownEditorConfiguration config =
            markdownEditorConfiguration(AppTheme::palette(scheme), scheme, false, std::nullopt, MarkdownBridgeScripts::defaults());
        const QColor code = shown(config.services.syntaxHighlighter->backgroundColor(), look);
        const QColor tab = shown(config.theme.background.value(), look);
        EXPECT_GE(std::abs(code.lightness() - tab.lightness()), 10)
            << (scheme == ColorScheme::dark ? "dark" : "light") << ": " << code.name().toStdString() << " on "
            << tab.name().toStdString();
    }
}

TEST_F(MarkdownHostTest, AKeyTypedJustBeforeTheEditorIsBuiltAnewIsKept) {
    // The appearance or the mode switches in the same turn as the key, before its
    // queued write reached the buffer.
    struct Case {
        const char* change;
        std::function<void(MarkdownEditorView*)> apply;
    };
    const Case cases[] = {
        {"dark appearance",
         [this](MarkdownEditorView*) {
             appearance.set(Appearance::dark);
             root->setScheme(ColorScheme::dark);
         }},
        {"source mode", [](MarkdownEditorView* view) { view->setSourceMode(true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        appearance.set(Appearance::light);
        root->setScheme(ColorScheme::light);
        EditorBuffer* doc = buffer(QStringLiteral("%1.md").arg(c.change), "text");
        MarkdownEditorView* view = host(doc, std::nullopt);
        QPointer<scrivlet::MarkdownEditorWidget> before = view->editor();
        scrivlet::NativeTextView* typed = before->textView();
        typed->setFocus();
        typed->setSelectedRange({4, 0});
        QTest::keyClicks(typed, QStringLiteral("s"));
        c.apply(view);
        EXPECT_TRUE(before.isNull()) << "the editor was not built anew";
        QApplication::processEvents();
        QApplication::processEvents();
        EXPECT_EQ(doc->text(), QStringLiteral("texts"));
        EXPECT_EQ(view->editor()->textView()->string(), QStringLiteral("texts"));
        delete view;
    }
}

// A person types and saves, or closes the window, in the same turn as the
// last keys: what is saved (and what the buffer keeps for its draft) is every
// key typed, and brackets as typed.
TEST_F(MarkdownHostTest, ASaveOrAClosedEditorRightAfterTheKeysKeepsEveryKeyAsTyped) {
    const QString typed = QStringLiteral("Note (see above) and f(x) and [a](b) done. abcdefgh");
    for (const bool save : {true, false}) {
        SCOPED_TRACE(save ? "saved" : "editor closed");
        EditorBuffer* doc = buffer(save ? QStringLiteral("saved.md") : QStringLiteral("closed.md"), "Start.\r\n");
        MarkdownEditorView* view = host(doc, std::nullopt);
        scrivlet::NativeTextView* text = view->editor()->textView();
        text->setFocus();
        text->moveCursor(QTextCursor::End);
        for (const QChar c : typed)
            QTest::keyClicks(text, QString(c));
        const QString expected = QStringLiteral("Start.\r\n") + typed;
        if (save) {
            EXPECT_EQ(doc->save(), std::nullopt);
            QFile file(doc->fileURL().toLocalFile());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(QString::fromUtf8(file.readAll()), expected);
        } else {
            delete view;
            EXPECT_EQ(doc->text(), expected);
        }
        if (save)
            delete view;
    }
}

// The editor edits its text in place, or in the one earlier text nobody holds
// any more, as long as its readers hold no more than the text before a key
// (EditedText). The tab's host and buffer hold the text as it is now: keys
// typed into a long document, each in its own turn, copy none of it.
TEST_F(MarkdownHostTest, KeysTypedIntoTheTabCopyNoWholeText) {
    QByteArray text;
    for (int i = 0; text.size() < 200 * 1000; ++i)
        text += "- item " + QByteArray::number(i) + " with a few words of prose in it\n";
    EditorBuffer* doc = buffer(QStringLiteral("long.md"), text);
    MarkdownEditorView* view = host(doc, std::nullopt);
    scrivlet::NativeTextView* typed = view->editor()->textView();
    typed->setFocus();
    typed->setSelectedRange({typed->string().indexOf(QStringLiteral("item 3000 with")) + 9, 0});
    const auto key = [&](const QString& c) {
        QTest::keyClicks(typed, c);
        QApplication::processEvents();
        QApplication::processEvents();
    };
    key(QStringLiteral("a"));
    const quint64 copies = typed->textCopies();
    for (const QChar c : QStringLiteral("typed on, key by key"))
        key(QString(c));
    EXPECT_EQ(doc->text(), typed->string()) << "the keys reached the buffer";
    EXPECT_TRUE(doc->text().contains(QStringLiteral("item 3000atyped on, key by key with")));
    EXPECT_EQ(typed->textCopies(), copies) << "keys that copied the whole text";
}

TEST_F(MarkdownHostTest, ADocumentShowsItsPictureHighlightedCodeAndMath) {
    OB_REQUIRE_PEER(bridgeScriptsInstalled(), "the editor bridges' scripts (setup/npm/editor-bridges.sh builds them "
                                              "into build/tools/editor-bridges/bundles)");
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QDir().mkpath(QDir(dir.path()).filePath(QStringLiteral("img")));
    ASSERT_TRUE(picture.save(QDir(dir.path()).filePath(QStringLiteral("img/pic one.png")), "PNG"));
    EditorBuffer* doc = buffer(QStringLiteral("doc.md"), document("$x^2$"));
    MarkdownEditorView* view = host(doc, QUrl::fromLocalFile(QDir(dir.path()).filePath(QStringLiteral("doc.md"))));

    const QImage shownPicture = pictureIn(view, QStringLiteral("![](img/pic%20one.png)"));
    ASSERT_FALSE(shownPicture.isNull()) << "the linked picture is not shown";
    EXPECT_EQ(shownPicture.pixelColor(shownPicture.width() / 2, shownPicture.height() / 2), QColor(Qt::red));

    const std::optional<QColor> keyword = foregroundOf(view, QStringLiteral("return"));
    ASSERT_TRUE(keyword.has_value()) << "the code block is not highlighted";
    EXPECT_NE(foregroundOf(view, QStringLiteral("count")), keyword) << "the code block is not highlighted";
    EXPECT_NE(*keyword, shown(configuration(view).theme.bodyText));

    // Typeset beside the editor: the picture comes when it is ready.
    EXPECT_TRUE(orvel::test::waitFor([&] { return !pictureIn(view, QStringLiteral("$x^2$")).isNull(); }, 60000))
        << "the typeset math never showed";
    const QImage math = pictureIn(view, QStringLiteral("$x^2$"));
    EXPECT_GT(math.width(), 4);
    EXPECT_GT(math.height(), 4);
}

// A README's badges: the one beside the document shows as its picture, the web
// one (never loaded) as its alt text alone, and a click opens the outer link.
TEST_F(MarkdownHostTest, ABadgeShowsAsItsPictureOrItsAltTextAndAClickOpensItsLink) {
    QImage logo(40, 20, QImage::Format_RGB32);
    logo.fill(Qt::red);
    QDir().mkpath(QDir(dir.path()).filePath(QStringLiteral("img")));
    ASSERT_TRUE(logo.save(QDir(dir.path()).filePath(QStringLiteral("img/logo.png")), "PNG"));
    EditorBuffer* doc = buffer(QStringLiteral("README.md"),
                               "# Project\n\n[![Build: passing](https://img.shields.io/b.svg)](https://example.com/ci) "
                               "[![logo](img/logo.png)](https://example.com/home)\n");
    MarkdownEditorView* view = host(doc, QUrl::fromLocalFile(QDir(dir.path()).filePath(QStringLiteral("README.md"))));
    QList<QUrl> opened;
    view->setOpener([&opened](const QUrl& url) { opened.append(url); });
    view->setConfirmer([](const QUrl&) { return false; });

    const QImage picture = pictureIn(view, QStringLiteral("[![logo](img/logo.png)]"));
    ASSERT_FALSE(picture.isNull()) << "the linked picture is not shown";
    EXPECT_EQ(picture.pixelColor(20, 10), QColor(Qt::red));
    EXPECT_TRUE(pictureIn(view, QStringLiteral("[![Build: passing](https://img.shields.io/b.svg)]")).isNull());
    const QColor clear = shown(scrivlet::MarkdownColor::clearColor());
    EXPECT_NE(foregroundOf(view, QStringLiteral("Build: passing")), clear) << "the alt text shows";
    EXPECT_EQ(foregroundOf(view, QStringLiteral("https://img.shields.io/b.svg")), clear) << "its address does not";

    scrivlet::NativeTextView* text = view->editor()->textView();
    const qsizetype anchor = indexOf(view, QStringLiteral("![logo]"));
    const QPoint centre = text->layoutBridge()->boundingRect({anchor, 1}).center().toPoint();
    QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, centre);
    EXPECT_TRUE(test::waitFor([&] { return !opened.isEmpty(); }, 5000));
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/home"))});
}

TEST_F(MarkdownHostTest, WithoutTheBridgesScriptsCodeStaysPlainAndMathStaysSource) {
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QDir().mkpath(QDir(dir.path()).filePath(QStringLiteral("img")));
    ASSERT_TRUE(picture.save(QDir(dir.path()).filePath(QStringLiteral("img/pic one.png")), "PNG"));
    EditorBuffer* doc = buffer(QStringLiteral("doc.md"), document("$y_3$"));
    const QString missing = QDir(dir.path()).filePath(QStringLiteral("no-bundles"));
    MarkdownEditorView* view =
        host(doc, QUrl::fromLocalFile(QDir(dir.path()).filePath(QStringLiteral("doc.md"))),
             {missing + QStringLiteral("/highlight.js"), missing + QStringLiteral("/styles"), missing + QStringLiteral("/math.js")});

    EXPECT_EQ(view->editor()->textView()->string(), QString::fromUtf8(document("$y_3$")));
    EXPECT_FALSE(pictureIn(view, QStringLiteral("![](img/pic%20one.png)")).isNull()) << "pictures need no scripts";
    EXPECT_EQ(foregroundOf(view, QStringLiteral("return")), foregroundOf(view, QStringLiteral("count")))
        << "code was coloured without a highlighter";
    EXPECT_TRUE(pictureIn(view, QStringLiteral("$y_3$")).isNull()) << "math was drawn without a typesetter";

    // Editing and switching views go on as usual.
    view->editor()->textView()->moveCursor(QTextCursor::End);
    QTest::keyClicks(view->editor()->textView(), QStringLiteral("ok"));
    EXPECT_TRUE(orvel::test::waitFor([&] { return doc->text().endsWith(QStringLiteral("ok")); }, 5000))
        << "the typed text stayed in the editor";
    view->setSourceMode(true);
    EXPECT_EQ(view->editor()->textView()->string(), doc->text());
}

// A key that comments out a line of code: the editor shows it at once with the
// line's earlier colours, and the comment's colour once highlight.js has coloured
// the edit beside the editor.
TEST_F(MarkdownHostTest, AKeyInCodeShowsEarlierColoursThenTheExactOnes) {
    OB_REQUIRE_PEER(bridgeScriptsInstalled(), "the editor bridges' scripts (setup/npm/editor-bridges.sh builds them "
                                              "into build/tools/editor-bridges/bundles)");
    QByteArray markdown = "Intro\n\n```python\n# a comment\n";
    for (int i = 0; i < 40; ++i)
        markdown += QByteArray("value_") + QByteArray::number(i) + " = compute(" + QByteArray::number(i) + ")\n";
    markdown += "```\n";
    EditorBuffer* doc = buffer(QStringLiteral("code.md"), markdown);
    MarkdownEditorView* view = host(doc, std::nullopt);
    const std::optional<QColor> comment = foregroundOf(view, QStringLiteral("a comment"));
    const std::optional<QColor> number = foregroundOf(view, QStringLiteral("17)"));
    ASSERT_TRUE(comment && number);
    ASSERT_NE(comment, number);

    bool arrived = false;
    QObject context;
    scrivlet::MarkdownNotificationCenter::defaultCenter().observe(
        scrivlet::scrivletHighlighterDidColour, &context, [&arrived](const QVariantMap&) { arrived = true; });
    scrivlet::NativeTextView* text = view->editor()->textView();
    text->setFocus();
    text->setSelectedRange({indexOf(view, QStringLiteral("value_17 =")), 0});
    QTest::keyClicks(text, QStringLiteral("#"));
    ASSERT_EQ(indexOf(view, QStringLiteral("#value_17")) >= 0, true);
    EXPECT_EQ(foregroundOf(view, QStringLiteral("17)")), number) << "the key waited for highlight.js";
    while (!arrived)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QApplication::processEvents();  // the editor's restyle of the block, queued
    EXPECT_EQ(foregroundOf(view, QStringLiteral("17)")), comment);
    EXPECT_EQ(foregroundOf(view, QStringLiteral("18)")), number) << "the next line is code still";
}

// A picture whose source names what is no regular file (a FIFO beside the
// document, a terminal device whose reads wait for input, a link in the
// document's folder leading out of it to a FIFO): the tab opens and shows the
// image's alt text at once, and the application never opens it. A breaker
// ends the wait of a reader that does as soon as it sees one, and past a
// bound (many times what showing the documents takes on a loaded two-core
// machine) ends any wait there is.
TEST_F(MarkdownHostTest, APictureSourceThatIsNoRegularFileNeverHoldsUpTheTab) {
    const QDir folder(dir.path());
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString fifo = folder.filePath(QStringLiteral("pipe.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString outsideFifo = QDir(elsewhere.path()).filePath(QStringLiteral("far.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(outsideFifo).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(outsideFifo, folder.filePath(QStringLiteral("near.png"))));
    test::HeldTerminal terminal;
    ASSERT_TRUE(terminal.isOpen());
    const QString device = terminal.device();

    struct Case {
        const char* label;
        QString source;
        std::function<bool()> probe;
        std::function<void()> release;
    };
    const Case cases[] = {
        {"a FIFO beside the document", QStringLiteral("pipe.png"), [&] { return test::openedForReading(fifo); },
         [&] { test::openedForReading(fifo); }},
        // The terminal hung up ends every read that waits on it.
        // The terminal hung up ends every read that waits on it.
        {"a terminal device", device, [&] { return terminal.hangUpWhenHeld(); }, [&] { terminal.hangUp(); }},
        {"a link in the folder leading out of it", QStringLiteral("near.png"),
         [&] { return test::openedForReading(outsideFifo); }, [&] { test::openedForReading(outsideFifo); }},
    };
    // A reader that waited once would wait again at every restyle, of its tab
    // or of the editor the tab keeps when it closes: the breakers watch the
    // whole test.
    std::vector<std::unique_ptr<test::WaitBreaker>> breakers;
    for (const Case& c : cases)
        breakers.push_back(std::make_unique<test::WaitBreaker>(c.probe, c.release, std::chrono::seconds(60)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QByteArray markdown = "# Pictures\n\n![the alt words](" + c.source.toUtf8() + ")\n\nAfter.\n";
        const QString name = QStringLiteral("doc-%1.md").arg(&c - cases);
        EditorBuffer* doc = buffer(name, markdown);
        MarkdownEditorView* view = host(doc, QUrl::fromLocalFile(folder.filePath(name)));
        EXPECT_TRUE(pictureIn(view, QStringLiteral("![the alt words]")).isNull());
        EXPECT_NE(foregroundOf(view, QStringLiteral("the alt words")), shown(scrivlet::MarkdownColor::clearColor()))
            << "the alt text shows";
        delete view;
        EXPECT_FALSE(breakers[&c - cases]->waited()) << "the tab waited on what the picture names";
    }
}

// A picture too large to read where it is asked for comes from beside the
// main thread: the tab shows at once without it, and the picture follows; a
// new state of the file is read again.
TEST_F(MarkdownHostTest, ALargePictureArrivesAfterTheTabShowsAndFollowsItsFile) {
    // Noise does not compress: far more bytes than are read in place.
    const QImage noise = test::noisePicture(700, 500, 7);
    const QString path = QDir(dir.path()).filePath(QStringLiteral("large.png"));
    ASSERT_TRUE(noise.save(path, "PNG"));
    ASSERT_GT(QFileInfo(path).size(), NamedPictureCache::readInPlaceBytes);
    EditorBuffer* doc = buffer(QStringLiteral("large.md"), "Intro\n\n![](large.png)\n");
    MarkdownEditorView* view = host(doc, QUrl::fromLocalFile(QDir(dir.path()).filePath(QStringLiteral("large.md"))));
    ASSERT_TRUE(test::waitFor([&] { return !pictureIn(view, QStringLiteral("![](large.png)")).isNull(); }, 30'000))
        << "the large picture never arrived";
    EXPECT_EQ(pictureIn(view, QStringLiteral("![](large.png)")).size(), noise.size());

    // The same name, another picture: its file changed, so the restyle of a
    // key in its paragraph reads it anew.
    QImage small(30, 20, QImage::Format_RGB32);
    small.fill(Qt::green);
    ASSERT_TRUE(small.save(path, "PNG"));
    scrivlet::NativeTextView* text = view->editor()->textView();
    text->setFocus();
    text->moveCursor(QTextCursor::End);
    QTest::keyClicks(text, QStringLiteral("x"));
    EXPECT_TRUE(test::waitFor(
        [&] { return pictureIn(view, QStringLiteral("![](large.png)")).size() == small.size(); }, 30'000));
}

TEST_F(MarkdownHostTest, TheBridgeEnginesOutliveTheEditorsThatUseThem) {
    const MarkdownBridgeScripts scripts = MarkdownBridgeScripts::defaults();
    EditorBuffer* doc = buffer(QStringLiteral("doc.md"), "text");
    std::weak_ptr<scrivlet::HighlightEngine> highlighter;
    std::weak_ptr<scrivlet::MathWorker> typesetter;
    {
        MarkdownEditorView* view = host(doc, std::nullopt);
        highlighter = scrivlet::HighlightEngine::shared(scripts.highlighter);
        typesetter = scrivlet::MathWorker::shared(scripts.typesetter);
        view->setSourceMode(true);
        view->setSourceMode(false);
        delete view;
    }
    // No editor is left, and a tab shown again finds the engines as they were.
    EXPECT_FALSE(highlighter.expired());
    EXPECT_FALSE(typesetter.expired());
    MarkdownEditorView* again = host(doc, std::nullopt);
    EXPECT_EQ(scrivlet::HighlightEngine::shared(scripts.highlighter), highlighter.lock());
    EXPECT_NE(again->editor(), nullptr);
}

}  // namespace
}  // namespace orvel
