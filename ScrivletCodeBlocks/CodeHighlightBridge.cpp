#include "ScrivletCodeBlocks/CodeHighlightBridge.h"

#include "ScrivletCodeBlocks/HighlightMarkup.h"
#include "ScrivletCore/Document/TextSupport.h"
#include "ScrivletCore/Platform/MarkdownPlatform.h"
#include "ScrivletCore/Platform/SpaceTrimming.h"

#include <QFontDatabase>
#include <QMetaObject>
#include <QObject>
#include <QVarLengthArray>

#include <atomic>
#include <cstring>

namespace scrivlet {

namespace {

MarkdownNotificationCenter& centreOr(MarkdownNotificationCenter* centre) {
    return centre ? *centre : MarkdownNotificationCenter::defaultCenter();
}

// Blocks from this many code units on are long: kept apart among the recent
// colourings, and their first colouring readies the worker for their edits.
constexpr qsizetype longCode = 4000;

// Whether `after` agrees with `before` so edited where that is cheap to look: a
// stretch at each end and on each side of the edit. An edit told that does not
// is not the edit between them.
bool agreesAround(const QString& before, const QString& after, TextRange replaced, qsizetype inserted) {
    constexpr qsizetype look = 64;
    const QChar* a = before.constData();
    const QChar* b = after.constData();
    const auto same = [](const QChar* x, const QChar* y, qsizetype n) {
        return n <= 0 || std::memcmp(x, y, size_t(n) * sizeof(QChar)) == 0;
    };
    const qsizetype head = std::min(look, replaced.location);
    const qsizetype tail = std::min(look, before.size() - replaced.end());
    return same(a, b, head) && same(a + replaced.location - head, b + replaced.location - head, head) &&
           same(a + replaced.end(), b + replaced.location + inserted, tail) &&
           same(a + before.size() - tail, b + after.size() - tail, tail);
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
    lineage_.clear();
    lineageOrder_.clear();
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
    lineage_.clear();
    lineageOrder_.clear();
}

std::optional<QString> CodeHighlightBridge::normalizedLanguage(const std::optional<QString>& language) {
    if (!language)
        return std::nullopt;
    return spaces::trimmed(*language).toString().toLower();
}

CodeHighlightBridge::CacheKey CodeHighlightBridge::cacheKey(const QString& code,
                                                            const std::optional<QString>& language) const {
    CacheKey key = unhashedKey(code, language);
    hash(key);
    return key;
}

CodeHighlightBridge::CacheKey CodeHighlightBridge::unhashedKey(const QString& code,
                                                               const std::optional<QString>& language) const {
    const std::optional<QString> name = normalizedLanguage(language);
    return CacheKey{currentTheme_, name && !name->isEmpty() ? *name : QStringLiteral("auto"), code};
}

void CodeHighlightBridge::hash(CacheKey& key) const {
    if (key.hashed)
        return;
    key.hash = CacheKeyHash::hashOf(key);
    key.hashed = true;
    hashedCodeUnits_ += key.code.size();
}

bool CodeHighlightBridge::mayBeCached(const CacheKey& key) const {
    const auto alike = [&key](const CacheKey& kept) {
        return kept.code.size() == key.code.size() && kept.language == key.language && kept.theme == key.theme;
    };
    return highlightCache_.anyKey(alike) || failedCache_.anyKey(alike);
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
        if (std::optional<Colouring> result = recolourAround(*closest, code, colour)) {
            nameColouring(*result, closest->coloured.answer);
            return result;
        }
    }
    ++engineCalls_;
    engineCodeUnits_ += code.size();
    const std::optional<HighlightResult> whole = engine_->highlight(code, language);
    // Refused once, a language goes straight to detection from then on (its
    // results keep their own key); a window it failed on tells nothing.
    if (!whole)
        unsupportedLanguages_.insert(language);
    std::optional<Colouring> result = highlighted(whole, code);
    if (result)
        nameColouring(*result, 0);
    return result;
}

std::pair<const Colouring*, TextDifference> CodeHighlightBridge::closestRecent(const QString& code,
                                                                               const QString& language) const {
    const Colouring* closest = nullptr;
    TextDifference closestDifference{0, 0};
    for (const QList<std::pair<QString, Colouring>>* list : {&recent_, &recentLong_}) {
        for (const auto& [name, colouring] : *list) {
            if (name != language)
                continue;
            const TextDifference difference = differenceOf(colouring.coloured.text, code);
            if (!closest ||
                difference.prefix + difference.suffix > closestDifference.prefix + closestDifference.suffix) {
                closest = &colouring;
                closestDifference = difference;
            }
        }
    }
    return {closest, closestDifference};
}

std::optional<CodeHighlightBridge::EditBasis> CodeHighlightBridge::basisOfEdit(const CacheKey& key,
                                                                               const EditOfAnswer& edit) const {
    if (!edit.before || edit.before->answer == 0)
        return std::nullopt;
    const QString& before = edit.before->text;
    const QString& code = key.code;
    const TextRange replaced = edit.replaced;
    if (replaced.location < 0 || replaced.length < 0 || replaced.end() > before.size() || edit.inserted < 0 ||
        before.size() - replaced.length + edit.inserted != code.size() ||
        !agreesAround(before, code, replaced, edit.inserted))
        return std::nullopt;
    // What the two texts share, from the edit outwards: what differenceOf()
    // finds, without looking at the rest.
    const TextDifference told = differenceFrom(before, code, {replaced.location, before.size() - replaced.end()});
    // The answer for now: its colouring's text shares with the code at least
    // what both share with the answer's.
    if (forNow_ && forNow_->answer == edit.before->answer && text::sameData(forNow_->key.code, before) &&
        forNow_->key.theme == key.theme && forNow_->key.language == key.language) {
        const TextDifference moved = forNow_->difference;
        const TextDifference known{std::min(moved.prefix, told.prefix), std::min(moved.suffix, told.suffix)};
        return EditBasis{forNow_->basis, differenceFrom(forNow_->basis.coloured.text, code, known), told};
    }
    // An exact colouring still kept (in the theme in force: the lists go with it).
    for (const QList<std::pair<QString, Colouring>>* list : {&recentLong_, &recent_}) {
        for (const auto& [name, colouring] : *list) {
            if (name == key.language && colouring.coloured.answer == edit.before->answer &&
                text::sameData(colouring.coloured.text, before))
                return EditBasis{colouring, told, told};
        }
    }
    return std::nullopt;
}

const CodeHighlightBridge::ForNow* CodeHighlightBridge::colourLater(const CacheKey& key,
                                                                   const std::optional<QString>& asGiven,
                                                                   const EditOfAnswer* edit) const {
    const QString& code = key.code;
    const QString& language = key.language;
    if (code.size() < backgroundFrom_)
        return nullptr;
    if (forNow_ && forNow_->key == key)
        return &*forNow_;
    // From the colouring the edit told names, else from the closest recent one
    // and the edit found while looking for it.
    const std::optional<EditBasis> told = edit ? basisOfEdit(key, *edit) : std::nullopt;
    Colouring closest;
    TextDifference difference;
    if (told) {
        closest = told->basis;
        difference = told->fromBasis;
    } else {
        const std::pair<const Colouring*, TextDifference> found = closestRecent(code, language);
        if (!found.first)
            return nullptr;
        closest = *found.first;
        difference = found.second;
    }
    // Another block's colours are no stand-in for this one's.
    if ((difference.prefix + difference.suffix) * 2 < std::max(code.size(), closest.coloured.text.size()))
        return nullptr;
    const quint64 answer = newAnswer(closest.coloured.answer, difference.prefix, difference.suffix);
    readyWorker();
    HighlightWorker::Job job;
    job.owner = this;
    job.code = code;
    job.language = language;
    job.previous = closest;
    job.theme = theme_;
    job.answer = answer;
    // Told the edit from the answer for now, whose job may still wait: this one
    // takes its place without comparing their texts.
    if (told)
        job.replaces = forNow_ && forNow_->answer == edit->before->answer ? forNow_->answer : 0;
    job.done = [key, asGiven, previous = closest.coloured.answer, arrivals = arrivals_,
                bridge = this](HighlightWorker::Result result) {
        std::lock_guard guard(arrivals->lock);
        if (!arrivals->receiver)
            return;
        QMetaObject::invokeMethod(
            arrivals->receiver,
            [key, asGiven, previous, bridge, result = std::move(result)]() mutable {
                bridge->arrived(key, asGiven, previous, std::move(result));
            },
            Qt::QueuedConnection);
    };
    worker_->submit(std::move(job));
    forNow_.emplace(ForNow{key, std::move(closest), difference, answer, std::nullopt});
    if (told) {
        ++editsTaken_;
        toldEdit_ = ToldEdit{edit->before->answer, answer, edit->before->text, code, told->told};
    }
    return &*forNow_;
}

AttributedText CodeHighlightBridge::answerFor(const QList<TextRange>* within) const {
    ForNow& forNow = *forNow_;
    if (!within) {
        if (!forNow.whole) {
            forNow.whole = shiftedColours(forNow.basis, forNow.key.code, forNow.difference, {{0, forNow.key.code.size()}});
            forNow.whole->answer = forNow.answer;
        }
        return *forNow.whole;
    }
    AttributedText part = shiftedColours(forNow.basis, forNow.key.code, forNow.difference, *within);
    part.answer = forNow.answer;
    return part;
}

quint64 CodeHighlightBridge::newAnswer(quint64 parent, qsizetype keptBefore, qsizetype keptAfter) const {
    // Enough for the answers between two exact colourings of a block typed into
    // fast, and for a few blocks.
    constexpr qsizetype kept = 64;
    // Names no other bridge gives either: an editor given another highlighter
    // may still hold this one's answers.
    static std::atomic<quint64> lastAnswer{0};
    const quint64 answer = ++lastAnswer;
    if (parent == 0)
        return answer;
    lineage_.insert(answer, {parent, keptBefore, keptAfter});
    lineageOrder_.append(answer);
    if (lineageOrder_.size() > kept)
        lineage_.remove(lineageOrder_.takeFirst());
    return answer;
}

void CodeHighlightBridge::nameColouring(Colouring& colouring, quint64 parent) const {
    const bool around = colouring.keptBefore > 0 || colouring.keptAfter > 0;
    colouring.coloured.answer = newAnswer(around ? parent : 0, colouring.keptBefore, colouring.keptAfter);
}

std::optional<TextRange> CodeHighlightBridge::differenceBetween(const AttributedText& before,
                                                                const AttributedText& now) const {
    if (before.answer == 0 || now.answer == 0)
        return std::nullopt;
    // An answer and its forebears, each with how much of its colours the answer
    // keeps at the start and at the end: along a line of descent, the least.
    struct Kept {
        quint64 answer;
        qsizetype before;
        qsizetype after;
    };
    constexpr int generations = 16;
    const auto forebears = [&](const AttributedText& answer) {
        QVarLengthArray<Kept, generations> line;
        Kept kept{answer.answer, answer.text.size(), answer.text.size()};
        line.append(kept);
        for (auto it = lineage_.constFind(kept.answer); it != lineage_.cend() && line.size() < generations;
             it = lineage_.constFind(kept.answer)) {
            kept = {it->parent, std::min(kept.before, it->keptBefore), std::min(kept.after, it->keptAfter)};
            line.append(kept);
        }
        return line;
    };
    const QVarLengthArray<Kept, generations> fromBefore = forebears(before);
    const QVarLengthArray<Kept, generations> fromNow = forebears(now);
    for (const Kept& a : fromNow) {
        for (const Kept& b : fromBefore) {
            if (a.answer != b.answer)
                continue;
            // Both keep their common forebear's colours there, and the edit
            // between their texts leaves it in place.
            const bool told = toldEdit_ && toldEdit_->before == before.answer && toldEdit_->now == now.answer &&
                              text::sameData(toldEdit_->beforeText, before.text) &&
                              text::sameData(toldEdit_->nowText, now.text);
            const TextDifference edit = told ? toldEdit_->difference : differenceOf(before.text, now.text);
            const qsizetype from = std::min({a.before, b.before, edit.prefix});
            const qsizetype to = now.text.size() - std::min({a.after, b.after, edit.suffix});
            return TextRange{from, std::max<qsizetype>(0, to - from)};
        }
    }
    return std::nullopt;
}

void CodeHighlightBridge::readyWorker() const {
    if (worker_)
        return;
    worker_ = HighlightWorker::shared(highlighterScript_);
    worker_->prepare();
}

void CodeHighlightBridge::arrived(const CacheKey& given, const std::optional<QString>& asGiven, quint64 previous,
                                  HighlightWorker::Result result) const {
    engineCalls_ += result.engineCalls;
    engineCodeUnits_ += result.engineCodeUnits;
    if (forNow_ && forNow_->key == given)
        forNow_.reset();
    // Colours of a theme no longer in force, or already known, change nothing.
    if (!result.colouring || given.theme != currentTheme_)
        return;
    CacheKey key = given;
    hash(key);
    if (highlightCache_.contains(key))
        return;
    nameColouring(*result.colouring, previous);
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
    return answer(code, language, nullptr);
}

std::optional<AttributedText> CodeHighlightBridge::highlightWithin(const QString& code,
                                                                   const std::optional<QString>& language,
                                                                   const QList<TextRange>& within) const {
    return answer(code, language, &within);
}

std::optional<AttributedText> CodeHighlightBridge::highlightEdited(const QString& code,
                                                                   const std::optional<QString>& language,
                                                                   const QList<TextRange>& within,
                                                                   const EditOfAnswer& edit) const {
    return answer(code, language, &within, &edit);
}

std::optional<AttributedText> CodeHighlightBridge::answer(const QString& code, const std::optional<QString>& language,
                                                          const QList<TextRange>* within,
                                                          const EditOfAnswer* edit) const {
    // A change of appearance since the last call takes effect here.
    applyCurrentTheme();
    if (!engine_)
        return std::nullopt;
    const std::optional<QString> name = normalizedLanguage(language);
    const bool named = name && !name->isEmpty();
    // The editor asks again for the text it styles: known without hashing it
    // (the text for now is never in the caches).
    if (forNow_ && forNow_->key.code.size() == code.size() && forNow_->key.theme == currentTheme_ &&
        named && forNow_->key.language == *name && !unsupportedLanguages_.contains(*name) &&
        text::sameText(forNow_->key.code, code))
        return answerFor(within);
    CacheKey key = unhashedKey(code, language);
    if (mayBeCached(key)) {
        hash(key);
        if (std::optional<Colouring> cached = highlightCache_.find(key)) {
            // Typing undone: the next key starts from this text again.
            if (named && !unsupportedLanguages_.contains(*name))
                keepRecent(*name, *cached);
            return cached->coloured;
        }
        if (failedCache_.contains(key))
            return std::nullopt;
    }

    std::optional<Colouring> result;
    if (named && !unsupportedLanguages_.contains(*name)) {
        if (colourLater(key, language, edit))
            return answerFor(within);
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
        if (result)
            nameColouring(*result, 0);
    }
    hash(key);
    if (!result) {
        failedCache_.insert(key, true, code.size());
        return std::nullopt;
    }
    highlightCache_.insert(key, *result, code.size());
    failedCache_.remove(key);
    return result->coloured;
}

}  // namespace scrivlet
