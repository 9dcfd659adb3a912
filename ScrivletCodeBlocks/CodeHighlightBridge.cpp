#include "ScrivletCodeBlocks/CodeHighlightBridge.h"

#include "ScrivletCodeBlocks/HighlightMarkup.h"
#include "ScrivletCore/Platform/MarkdownPlatform.h"
#include "ScrivletCore/Platform/SpaceTrimming.h"

#include <QFontDatabase>
#include <QMetaObject>
#include <QObject>

namespace scrivlet {

namespace {

MarkdownNotificationCenter& centreOr(MarkdownNotificationCenter* centre) {
    return centre ? *centre : MarkdownNotificationCenter::defaultCenter();
}

// Blocks from this many code units on are long: kept apart among the recent
// colourings, and their first colouring readies the worker for their edits.
constexpr qsizetype longCode = 4000;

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
      center_(centreOr(setup.center)),
      highlighterScript_(std::move(setup.highlighterScript)),
      backgroundFrom_(setup.backgroundFrom),
      receiver_(std::make_unique<QObject>()),
      arrivals_(std::make_shared<Arrivals>()) {
    arrivals_->receiver = receiver_.get();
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

CodeHighlightBridge::~CodeHighlightBridge() {
    {
        // A job ending now hands its colours to no one.
        std::lock_guard guard(arrivals_->lock);
        arrivals_->receiver = nullptr;
    }
    // Arrivals already handed over go with their receiver.
    receiver_.reset();
    if (worker_)
        worker_->cancel(this);
}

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

std::optional<QString> CodeHighlightBridge::coloursDidChangeNotification() const {
    return scrivletHighlighterDidColour;
}

void CodeHighlightBridge::clearCache() {
    highlightCache_.clear();
    failedCache_.clear();
    recent_.clear();
    recentLong_.clear();
    forNow_.reset();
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
    forNow_.reset();
}

std::optional<QString> CodeHighlightBridge::normalizedLanguage(const std::optional<QString>& language) {
    if (!language)
        return std::nullopt;
    return spaces::trimmed(*language).toString().toLower();
}

CodeHighlightBridge::CacheKey CodeHighlightBridge::cacheKey(const QString& code,
                                                            const std::optional<QString>& language) const {
    const std::optional<QString> name = normalizedLanguage(language);
    CacheKey key{currentTheme_, name && !name->isEmpty() ? *name : QStringLiteral("auto"), code};
    key.hash = qHashMulti(0, key.theme, key.language, key.code);
    return key;
}

std::optional<Colouring> CodeHighlightBridge::highlighted(const std::optional<HighlightResult>& result,
                                                          const QString& code) const {
    if (!result)
        return std::nullopt;
    return colouringOf(result->html, code, theme_);
}

std::optional<Colouring> CodeHighlightBridge::colourNamed(const QString& code, const QString& language) const {
    const auto colour = [&](const QString& piece) {
        ++engineCalls_;
        engineCodeUnits_ += piece.size();
        return highlighted(engine_->highlight(piece, language), piece);
    };
    const Colouring* closest = closestRecent(code, language).first;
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

std::pair<const Colouring*, qsizetype> CodeHighlightBridge::closestRecent(const QString& code,
                                                                          const QString& language) const {
    const Colouring* closest = nullptr;
    qsizetype closestShared = 0;
    for (const QList<std::pair<QString, Colouring>>* list : {&recent_, &recentLong_}) {
        for (const auto& [name, colouring] : *list) {
            if (name != language)
                continue;
            const TextDifference difference = differenceOf(colouring.coloured.text, code);
            if (!closest || difference.prefix + difference.suffix > closestShared) {
                closest = &colouring;
                closestShared = difference.prefix + difference.suffix;
            }
        }
    }
    return {closest, closestShared};
}

std::optional<AttributedText> CodeHighlightBridge::colourLater(const CacheKey& key,
                                                               const std::optional<QString>& asGiven) const {
    const QString& code = key.code;
    const QString& language = key.language;
    if (code.size() < backgroundFrom_)
        return std::nullopt;
    if (forNow_ && forNow_->first == key)
        return forNow_->second;
    const auto [closest, shared] = closestRecent(code, language);
    // Another block's colours are no stand-in for this one's.
    if (!closest || shared * 2 < std::max(code.size(), closest->coloured.text.size()))
        return std::nullopt;
    readyWorker();
    HighlightWorker::Job job;
    job.owner = this;
    job.code = code;
    job.language = language;
    job.previous = *closest;
    job.theme = theme_;
    job.done = [key, asGiven, arrivals = arrivals_, bridge = this](HighlightWorker::Result result) {
        std::lock_guard guard(arrivals->lock);
        if (!arrivals->receiver)
            return;
        QMetaObject::invokeMethod(
            arrivals->receiver,
            [key, asGiven, bridge, result = std::move(result)]() mutable {
                bridge->arrived(key, asGiven, std::move(result));
            },
            Qt::QueuedConnection);
    };
    worker_->submit(std::move(job));
    forNow_.emplace(key, shiftedColours(*closest, code));
    return forNow_->second;
}

void CodeHighlightBridge::readyWorker() const {
    if (worker_)
        return;
    worker_ = HighlightWorker::shared(highlighterScript_);
    worker_->prepare();
}

void CodeHighlightBridge::arrived(const CacheKey& key, const std::optional<QString>& asGiven,
                                  HighlightWorker::Result result) const {
    engineCalls_ += result.engineCalls;
    engineCodeUnits_ += result.engineCodeUnits;
    if (forNow_ && forNow_->first == key)
        forNow_.reset();
    // Colours of a theme no longer in force, or already known, change nothing.
    if (!result.colouring || key.theme != currentTheme_ || highlightCache_.contains(key))
        return;
    highlightCache_.insert(key, *result.colouring, key.code.size());
    keepRecent(key.language, *result.colouring);
    QVariantMap userInfo{{QStringLiteral("code"), key.code}};
    if (asGiven)
        userInfo.insert(QStringLiteral("language"), *asGiven);
    center_.post(scrivletHighlighterDidColour, userInfo);
}

void CodeHighlightBridge::keepRecent(const QString& language, const Colouring& colouring) const {
    // A few of each: enough for the blocks being edited in turn. Long blocks are
    // kept apart, so that colouring many short ones (the editor styling the rest
    // of a long document) does not push out the long one being typed into.
    constexpr qsizetype kept = 4;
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
        if (std::optional<AttributedText> forNow = colourLater(key, language))
            return forNow;
        result = colourNamed(code, *name);
        if (result)
            keepRecent(*name, *result);
        // Its next edit will be coloured on the worker, whose engine takes most of
        // a second to load: from now, not from that key.
        if (result && code.size() >= std::max(longCode, backgroundFrom_))
            readyWorker();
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
