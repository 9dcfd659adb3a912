#include "ScrivletCodeBlocks/CodeHighlightBridge.h"

#include "ScrivletCodeBlocks/HighlightMarkup.h"
#include "ScrivletCore/Platform/MarkdownPlatform.h"
#include "ScrivletCore/Platform/SpaceTrimming.h"

#include <QFontDatabase>
#include <QObject>

namespace scrivlet {

namespace {

MarkdownNotificationCenter& centreOr(MarkdownNotificationCenter* centre) {
    return centre ? *centre : MarkdownNotificationCenter::defaultCenter();
}

}  // namespace

CodeHighlightBridge::CodeHighlightBridge(QString lightTheme, QString darkTheme, bool autoSwitchAppearance,
                                         std::optional<MarkdownColor> lightBackground,
                                         std::optional<MarkdownColor> darkBackground, QStringList preferredFontNames)
    : CodeHighlightBridge(std::move(lightTheme), std::move(darkTheme), autoSwitchAppearance, std::move(lightBackground),
                          std::move(darkBackground), std::move(preferredFontNames), Setup{}) {}

CodeHighlightBridge::CodeHighlightBridge(QString lightTheme, QString darkTheme, bool autoSwitchAppearance,
                                         std::optional<MarkdownColor> lightBackground,
                                         std::optional<MarkdownColor> darkBackground, QStringList preferredFontNames,
                                         Setup setup)
    : engine_(HighlightEngine::shared(setup.highlighterScript)),
      lightTheme_(std::move(lightTheme)),
      darkTheme_(std::move(darkTheme)),
      autoSwitchAppearance_(autoSwitchAppearance),
      lightBackground_(lightBackground.value_or(MarkdownColor::clearColor())),
      darkBackground_(darkBackground.value_or(MarkdownColor::clearColor())),
      preferredFontNames_(std::move(preferredFontNames)),
      themesFolder_(std::move(setup.themesFolder)),
      center_(centreOr(setup.center)) {
    if (!engine_->isLoaded())
        engine_.reset();
    applyCurrentTheme();
    if (autoSwitchAppearance_) {
        observer_ = std::make_unique<QObject>();
        centreOr(setup.systemCenter)
            .observe(appleInterfaceThemeChangedNotification, observer_.get(), [this](const QVariantMap&) {
                applyCurrentTheme();
                // Also when the theme stayed: the editor decides what to redraw.
                center_.post(scrivletHighlighterDidChangeAppearance);
            });
    }
}

CodeHighlightBridge::~CodeHighlightBridge() = default;

QFont CodeHighlightBridge::codeFont(double size) const {
    const QStringList installed = QFontDatabase::families();
    for (const QString& name : preferredFontNames_) {
        if (installed.contains(name))
            return MarkdownPlatform::font(name, size);
    }
    return MarkdownPlatform::systemFont(size, true);
}

MarkdownColor CodeHighlightBridge::backgroundColor() const {
    return autoSwitchAppearance_ && MarkdownPlatform::isDarkAppearance() ? darkBackground_ : lightBackground_;
}

std::optional<QString> CodeHighlightBridge::appearanceDidChangeNotification() const {
    if (!autoSwitchAppearance_)
        return std::nullopt;
    return scrivletHighlighterDidChangeAppearance;
}

void CodeHighlightBridge::clearCache() {
    highlightCache_.clear();
    failedCache_.clear();
}

void CodeHighlightBridge::applyCurrentTheme() const {
    if (!engine_)
        return;
    const QString wanted = autoSwitchAppearance_ && MarkdownPlatform::isDarkAppearance() ? darkTheme_ : lightTheme_;
    if (wanted == currentTheme_)
        return;
    currentTheme_ = wanted;
    // A theme that does not load leaves the colours as they were.
    if (std::optional<HighlightTheme> theme = HighlightTheme::load(themesFolder_, wanted))
        theme_ = std::move(*theme);
    highlightCache_.clear();
    failedCache_.clear();
}

std::optional<QString> CodeHighlightBridge::normalizedLanguage(const std::optional<QString>& language) {
    if (!language)
        return std::nullopt;
    return spaces::trimmed(*language).toString().toLower();
}

CodeHighlightBridge::CacheKey CodeHighlightBridge::cacheKey(const QString& code,
                                                            const std::optional<QString>& language) const {
    const std::optional<QString> name = normalizedLanguage(language);
    return CacheKey{currentTheme_, name && !name->isEmpty() ? *name : QStringLiteral("auto"), code};
}

std::optional<AttributedText> CodeHighlightBridge::highlighted(const std::optional<HighlightResult>& result,
                                                               const QString& code) const {
    if (!result)
        return std::nullopt;
    return attributedHighlight(result->html, code, theme_);
}

std::optional<AttributedText> CodeHighlightBridge::highlight(const QString& code,
                                                             const std::optional<QString>& language) const {
    // A change of appearance since the last call takes effect here.
    applyCurrentTheme();
    if (!engine_)
        return std::nullopt;
    const std::optional<QString> name = normalizedLanguage(language);
    const CacheKey key = cacheKey(code, language);
    if (std::optional<AttributedText> cached = highlightCache_.find(key))
        return cached;
    if (failedCache_.contains(key))
        return std::nullopt;

    std::optional<AttributedText> result;
    if (name && !name->isEmpty() && !unsupportedLanguages_.contains(*name)) {
        ++engineCalls_;
        engineCodeUnits_ += code.size();
        const std::optional<HighlightResult> named = engine_->highlight(code, *name);
        // Refused once, a language goes straight to detection from then on (its
        // results keep their own key).
        if (!named)
            unsupportedLanguages_.insert(*name);
        result = highlighted(named, code);
    }
    if (!result) {
        ++engineCalls_;
        engineCodeUnits_ += code.size();
        result = highlighted(engine_->highlightAuto(code), code);
    }
    if (!result) {
        failedCache_.insert(key, true, code.size());
        return std::nullopt;
    }
    highlightCache_.insert(key, *result, code.size());
    failedCache_.remove(key);
    return result;
}

}  // namespace scrivlet
