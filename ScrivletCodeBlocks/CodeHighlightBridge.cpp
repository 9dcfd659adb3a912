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
    recent_.clear();
    recentLong_.clear();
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
    recent_.clear();
    recentLong_.clear();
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

std::optional<Colouring> CodeHighlightBridge::highlighted(const std::optional<HighlightResult>& result,
                                                          const QString& code) const {
    if (!result)
        return std::nullopt;
    Colouring colouring;
    std::optional<AttributedText> coloured = attributedHighlight(result->html, code, theme_, &colouring.cleanLineStarts);
    if (!coloured)
        return std::nullopt;
    colouring.coloured = std::move(*coloured);
    colouring.embedsLanguages = result->html.contains(QLatin1String("class=\"language-"));
    return colouring;
}

std::optional<Colouring> CodeHighlightBridge::colourNamed(const QString& code, const QString& language) const {
    const auto colour = [&](const QString& piece) {
        ++engineCalls_;
        engineCodeUnits_ += piece.size();
        return highlighted(engine_->highlight(piece, language), piece);
    };
    // The recent colouring that shares the longest start and end with the code.
    const Colouring* closest = nullptr;
    qsizetype closestShared = 0;
    for (const QList<std::pair<QString, Colouring>>* list : {&recent_, &recentLong_}) {
        for (const auto& [name, colouring] : *list) {
            if (name != language)
                continue;
            const QString& text = colouring.coloured.text;
            const qsizetype length = std::min(text.size(), code.size());
            const qsizetype prefix =
                std::mismatch(code.begin(), code.begin() + length, text.begin()).first - code.begin();
            const qsizetype suffix =
                std::mismatch(code.rbegin(), code.rbegin() + (length - prefix), text.rbegin()).first - code.rbegin();
            if (prefix + suffix > closestShared) {
                closest = &colouring;
                closestShared = prefix + suffix;
            }
        }
    }
    if (closest) {
        if (std::optional<Colouring> result = recolourAround(*closest, code, colour))
            return result;
    }
    ++engineCalls_;
    engineCodeUnits_ += code.size();
    const std::optional<HighlightResult> whole = engine_->highlight(code, language);
    // Refused once, a language goes straight to detection from then on (its
    // results keep their own key); a window it failed on tells nothing.
    if (!whole)
        unsupportedLanguages_.insert(language);
    return highlighted(whole, code);
}

void CodeHighlightBridge::keepRecent(const QString& language, const Colouring& colouring) const {
    // A few of each: enough for the blocks being edited in turn. Long blocks are
    // kept apart, so that colouring many short ones (the editor styling the rest
    // of a long document) does not push out the long one being typed into.
    constexpr qsizetype kept = 4;
    constexpr qsizetype longCode = 4000;
    QList<std::pair<QString, Colouring>>& list = colouring.coloured.text.size() >= longCode ? recentLong_ : recent_;
    list.removeIf([&](const std::pair<QString, Colouring>& entry) {
        return entry.first == language && entry.second.coloured.text == colouring.coloured.text;
    });
    list.prepend({language, colouring});
    if (list.size() > kept)
        list.resize(kept);
}

std::optional<AttributedText> CodeHighlightBridge::highlight(const QString& code,
                                                             const std::optional<QString>& language) const {
    // A change of appearance since the last call takes effect here.
    applyCurrentTheme();
    if (!engine_)
        return std::nullopt;
    const std::optional<QString> name = normalizedLanguage(language);
    const bool named = name && !name->isEmpty();
    const CacheKey key = cacheKey(code, language);
    if (std::optional<Colouring> cached = highlightCache_.find(key)) {
        // Typing undone: the next key starts from this text again.
        if (named && !unsupportedLanguages_.contains(*name))
            keepRecent(*name, *cached);
        return cached->coloured;
    }
    if (failedCache_.contains(key))
        return std::nullopt;

    std::optional<Colouring> result;
    if (named && !unsupportedLanguages_.contains(*name)) {
        result = colourNamed(code, *name);
        if (result)
            keepRecent(*name, *result);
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
    return result->coloured;
}

}  // namespace scrivlet
