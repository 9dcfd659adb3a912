#include "OrvelBramil/WorkspaceTabs/Views/MarkdownHostConfiguration.h"

#include "OrvelBramil/WorkspaceTabs/RelativeMarkdownImageProvider.h"
#include "ScrivletCodeBlocks/CodeHighlightBridge.h"
#include "ScrivletCodeBlocks/HighlightEngine.h"
#include "ScrivletCodeBlocks/HighlightWorker.h"
#include "ScrivletLatex/LatexImageBridge.h"
#include "ScrivletLatex/MathTypesetter.h"
#include "ScrivletLatex/MathWorker.h"

#include <QCoreApplication>
#include <QHash>
#include <QObject>
#include <QPointer>

#include <memory>

namespace orvel {
namespace {

// Holds the main thread's highlight.js engines and the highlight.js and MathJax
// workers. The bridges share an engine only while someone holds it, and every
// editor the host builds (each tab shown, each rebuild) comes with new bridges
// after the old ones are gone; loading either script takes most of a second. Dies with
// the application object, before the engines' thread ends (a worker's own
// thread ends with it).
class BridgeEngines final : public QObject {
public:
    using QObject::QObject;

    void keep(const MarkdownBridgeScripts& scripts) {
        if (!highlighters_.contains(scripts.highlighter)) {
            highlighters_.insert(scripts.highlighter, scrivlet::HighlightEngine::shared(scripts.highlighter));
            // Its engine loads with the first edit it colours, and stays for the next editors.
            highlightWorkers_.insert(scripts.highlighter, scrivlet::HighlightWorker::shared(scripts.highlighter));
        }
        if (!typesetters_.contains(scripts.typesetter))
            typesetters_.insert(scripts.typesetter, scrivlet::MathWorker::shared(scripts.typesetter));
    }

private:
    QHash<QString, std::shared_ptr<scrivlet::HighlightEngine>> highlighters_;
    QHash<QString, std::shared_ptr<scrivlet::HighlightWorker>> highlightWorkers_;
    QHash<QString, std::shared_ptr<scrivlet::MathWorker>> typesetters_;
};

void keepEnginesLoaded(const MarkdownBridgeScripts& scripts) {
    static QPointer<BridgeEngines> engines;
    if (!engines) {
        if (!QCoreApplication::instance())
            return;
        engines = new BridgeEngines(QCoreApplication::instance());
    }
    engines->keep(scripts);
}

// A grey of the given white level, opaque.
scrivlet::MarkdownColor grey(double white) { return QColor::fromRgbF(float(white), float(white), float(white), 1.0f); }

}  // namespace

MarkdownBridgeScripts MarkdownBridgeScripts::defaults() {
    return {scrivlet::HighlightEngine::defaultScript(), scrivlet::HighlightEngine::defaultThemesFolder(),
            scrivlet::MathTypesetter::defaultScript()};
}

QString markdownAppearanceRevision(ColorScheme scheme, const QColor& accent) {
    return (scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light")) + QLatin1Char('-') +
           accent.name(QColor::HexArgb);
}

scrivlet::MarkdownEditorTheme markdownEditorTheme(const AppTheme& theme, ColorScheme scheme) {
    scrivlet::MarkdownEditorTheme editor = scrivlet::MarkdownEditorTheme::defaults();
    editor.bodyText = theme.headerForeground;
    editor.mutedText = theme.secondaryForeground;
    editor.link = theme.accent;
    editor.background = scrivlet::MarkdownColor(theme.workspaceBackground);
    editor.tableHeaderBackground = scrivlet::MarkdownColor(theme.rowHoverFill);
    editor.tableBorder = scheme == ColorScheme::dark ? scrivlet::MarkdownColor::whiteColor().withAlphaComponent(0.12)
                                                     : scrivlet::MarkdownColor::blackColor().withAlphaComponent(0.1);
    editor.tableCornerRadius = 8;
    return editor;
}

scrivlet::MarkdownEditorConfiguration markdownEditorConfiguration(const AppTheme& theme, ColorScheme scheme,
                                                                  bool sourceMode,
                                                                  const std::optional<QUrl>& documentFolder,
                                                                  const MarkdownBridgeScripts& scripts,
                                                                  std::shared_ptr<AwaitedPictures> awaitedPictures) {
    keepEnginesLoaded(scripts);
    scrivlet::MarkdownEditorConfiguration configuration = scrivlet::MarkdownEditorConfiguration::defaults();
    configuration.theme = markdownEditorTheme(theme, scheme);
    configuration.readingWidth = 760;
    // The framework's default of no inset puts the text against the tab's
    // edges whenever the tab is narrower than the reading width.
    configuration.textInsets = {16, 12};
    configuration.renderingMode = sourceMode ? scrivlet::RenderingMode::source : scrivlet::RenderingMode::formatted;
    configuration.appearanceRevision = markdownAppearanceRevision(scheme, theme.accent);
    configuration.lists.extraLineHeight = 4;
    configuration.lists.indentPerLevel = 24;
    configuration.checkbox.shape = scrivlet::CheckboxStyle::Shape::roundedSquare;
    configuration.checkbox.sizeFromFontHeightFactor = 0.9;

    scrivlet::CodeHighlightBridge::Setup highlighting;
    highlighting.highlighterScript = scripts.highlighter;
    highlighting.themesFolder = scripts.highlightThemes;
    scrivlet::LatexImageBridge::Setup math;
    math.typesetterScript = scripts.typesetter;
    configuration.services = {
        std::make_shared<RelativeMarkdownImageProvider>(documentFolder, std::move(awaitedPictures)),
        // Code bands a shade off the tab's background in either appearance (the
        // dark tab is a grey of 0.13 itself).
        std::make_shared<scrivlet::CodeHighlightBridge>(
            QStringLiteral("atom-one-light"), QStringLiteral("atom-one-dark"), true, grey(0.95), grey(0.19),
            QStringList{QStringLiteral("SF Mono"), QStringLiteral("Menlo")}, std::move(highlighting)),
        std::make_shared<scrivlet::LatexImageBridge>(1.0, std::move(math)),
        std::make_shared<scrivlet::NoOpLinkPreviewProvider>(),
        scrivlet::MarkdownEditorBus::defaults(),
    };
    return configuration;
}

}  // namespace orvel
