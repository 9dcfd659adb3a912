#pragma once

// The editor's syntax highlighter: the text of a fenced code block and its
// language name in; the text with colours out, from highlight.js (HighlightEngine)
// in a named theme for the appearance in force. Language names are normalised,
// a language highlight.js does not know falls back to automatic detection, and
// results and failures are kept in two bounded memory caches (256 entries, a
// cost of 2,000,000 UTF-16 code units of code each).
//
// Code in a named language that differs a little from code coloured lately (a
// key typed into the block) is coloured again only around the difference
// (IncrementalHighlight.h), which gives what colouring it whole gives but for
// rare edits that header names. A long block (Setup::backgroundFrom) is not
// coloured while the editor waits: highlight() answers at once with the earlier
// colours moved by the edit (shiftedColours), a worker thread colours the edit
// (HighlightWorker), and once its colours are in the cache the bridge posts
// coloursDidChangeNotification() with the code they are for, so that the editor
// asks again for that block. While keys come faster than the worker, only the
// latest text of a block is coloured.
//
// With automatic switching, the bridge follows the desktop's appearance: when
// "AppleInterfaceThemeChangedNotification" is posted on the system centre (the
// host posts it when the light or dark appearance changes) it applies the theme
// for the appearance and posts "ScrivletHighlighterDidChangeAppearance" on the
// editor's centre, so that the editor asks again. A bridge lives on the thread
// that made it (the editor's main thread), where it must be called.

#include "ScrivletCodeBlocks/HighlightEngine.h"
#include "ScrivletCodeBlocks/HighlightTheme.h"
#include "ScrivletCodeBlocks/HighlightWorker.h"
#include "ScrivletCodeBlocks/IncrementalHighlight.h"
#include "ScrivletCore/Services/BoundedCache.h"
#include "ScrivletCore/Services/NotificationCenter.h"
#include "ScrivletCore/Services/Providers.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <memory>
#include <optional>

class QObject;

namespace scrivlet {

// Posted by a highlighter whose colours changed with the appearance.
inline const QString scrivletHighlighterDidChangeAppearance = QStringLiteral("ScrivletHighlighterDidChangeAppearance");
// Posted by the code bridge when colours it gave for now are ready; userInfo
// "code": the block's text they are for, "language": the fence's info word.
inline const QString scrivletHighlighterDidColour = QStringLiteral("ScrivletHighlighterDidColour");
// The desktop's appearance changed (light or dark).
inline const QString appleInterfaceThemeChangedNotification = QStringLiteral("AppleInterfaceThemeChangedNotification");

class CodeHighlightBridge final : public SyntaxHighlighter {
public:
    // What a host may change beside the themes, backgrounds and fonts; the
    // defaults serve the editor.
    struct Setup {
        QString highlighterScript = HighlightEngine::defaultScript();
        QString themesFolder = HighlightEngine::defaultThemesFolder();
        // Where the desktop's appearance change arrives, and where the bridge
        // posts its own; both the default centre when absent.
        MarkdownNotificationCenter* systemCenter = nullptr;
        MarkdownNotificationCenter* center = nullptr;
        // Edited blocks of at least this many UTF-16 code units are coloured on the
        // worker, shorter ones at once.
        qsizetype backgroundFrom = defaultBackgroundFrom;
    };
    // Every edited block: colouring around a key at once costs the editor's thread
    // 0.6 to 2 ms from 3 lines to 2,000, most of it highlight.js's cost per call,
    // while the answer for now and the arrival cost it 0.05 ms at 3 lines, 0.1 at
    // 400 and 0.45 at 2,000 (EditorBridgesBench, BM_KeyIntoABlock).
    static constexpr qsizetype defaultBackgroundFrom = 0;

    static constexpr qsizetype cacheCountLimit = 256;
    static constexpr qsizetype cacheCostLimit = 2000000;

    // Themes are highlight.js theme names ("atom-one-light"); an absent background
    // is the clear colour; fonts are tried in order by codeFont().
    CodeHighlightBridge(QString lightTheme, QString darkTheme, bool autoSwitchAppearance,
                        std::optional<MarkdownColor> lightBackground, std::optional<MarkdownColor> darkBackground,
                        QStringList preferredFontNames);
    CodeHighlightBridge(QString lightTheme, QString darkTheme, bool autoSwitchAppearance,
                        std::optional<MarkdownColor> lightBackground, std::optional<MarkdownColor> darkBackground,
                        QStringList preferredFontNames, Setup setup);
    ~CodeHighlightBridge() override;
    CodeHighlightBridge(const CodeHighlightBridge&) = delete;
    CodeHighlightBridge& operator=(const CodeHighlightBridge&) = delete;

    // The first preferred font the system has, at `size` points; else the
    // monospaced system font.
    QFont codeFont(double size) const override;
    MarkdownColor backgroundColor() const override;
    // Nothing when the engine did not load, or when neither the named language
    // nor automatic detection gives a result.
    std::optional<AttributedText> highlight(const QString& code, const std::optional<QString>& language) const override;
    // A long block's colours for now are made for the parts asked for alone.
    std::optional<AttributedText> highlightWithin(const QString& code, const std::optional<QString>& language,
                                                  const QList<TextRange>& within) const override;
    // The edit told is trusted only where it fits what the bridge holds: `before`
    // one of its own answers it still keeps (its very text, not an equal one),
    // the lengths adding up and the text agreeing around the edit and at both
    // ends; else the text is compared, as for highlightWithin().
    std::optional<AttributedText> highlightEdited(const QString& code, const std::optional<QString>& language,
                                                  const QList<TextRange>& within,
                                                  const EditOfAnswer& edit) const override;
    // Told from where each answer's colours came from: an exact colouring, or
    // one moved by an edit; a colouring made around an edit of an earlier one.
    std::optional<TextRange> differenceBetween(const AttributedText& before, const AttributedText& now) const override;
    std::optional<QString> appearanceDidChangeNotification() const override;
    // scrivletHighlighterDidColour, posted on the bridge's centre on its thread.
    std::optional<QString> coloursDidChangeNotification() const override;

    // Empties both caches.
    void clearCache();

    // Lower case without surrounding spaces and tabs (line breaks stay); absent
    // stays absent.
    static std::optional<QString> normalizedLanguage(const std::optional<QString>& language);

    // What a result is cached under: the theme, the normalised language (or
    // "auto" when there is none or it is empty) and the code, as separate fields,
    // so that a language holding "|" can never stand for another text.
    struct CacheKey {
        QString theme;
        QString language;
        QString code;
        // Of the three, worked out once by cacheKey(): the code may be a long block,
        // and the caches hash a key on each look-up, insertion and eviction. A key
        // made without it is hashed where it is looked up.
        size_t hash = 0;
        bool hashed = false;
        friend bool operator==(const CacheKey& a, const CacheKey& b) {
            return a.theme == b.theme && a.language == b.language && a.code == b.code;
        }
    };
    struct CacheKeyHash {
        size_t operator()(const CacheKey& key) const noexcept { return key.hashed ? key.hash : hashOf(key); }
        static size_t hashOf(const CacheKey& key) noexcept { return qHashMulti(0, key.theme, key.language, key.code); }
    };
    CacheKey cacheKey(const QString& code, const std::optional<QString>& language) const;

    bool hasEngine() const { return engine_ != nullptr; }
    const QString& currentTheme() const { return currentTheme_; }
    const QSet<QString>& unsupportedLanguages() const { return unsupportedLanguages_; }
    // Also false while the worker colours the code: highlight() gave colours for now.
    bool isCached(const CacheKey& key) const { return highlightCache_.contains(key); }
    bool isCachedAsFailed(const CacheKey& key) const { return failedCache_.contains(key); }
    // How many times the engine was asked to highlight (cache hits excluded), the
    // worker's calls counted when their colours arrive.
    int engineCalls() const { return engineCalls_; }
    // How much code, in UTF-16 code units, the engine was given in all.
    qint64 engineCodeUnits() const { return engineCodeUnits_; }
    // How much code, in UTF-16 code units, was hashed to look it up in the caches.
    qint64 hashedCodeUnits() const { return hashedCodeUnits_; }
    // How many answers for now were made from an edit the caller told, rather
    // than from one found by comparing texts.
    int editsTaken() const { return editsTaken_; }

private:
    void applyCurrentTheme() const;
    // The key of `code` with its hash not worked out yet.
    CacheKey unhashedKey(const QString& code, const std::optional<QString>& language) const;
    void hash(CacheKey& key) const;
    // Whether either cache may hold `key`: one holding no code of its length in
    // its theme and language cannot, which a key in a long block (a text not seen
    // yet) learns without hashing the block.
    bool mayBeCached(const CacheKey& key) const;
    std::optional<Colouring> highlighted(const std::optional<HighlightResult>& result, const QString& code) const;
    // `code` in the named language: around its difference from a recent colouring
    // in that language when there is one, else whole.
    std::optional<Colouring> colourNamed(const QString& code, const QString& language) const;
    // Remembers a colouring in a named language as the newest.
    void keepRecent(const QString& language, const Colouring& colouring) const;
    // The recent colouring in `language` that shares the longest start and end
    // with `code`, and the edit from its text to `code`; nothing when none is in
    // the language.
    std::pair<const Colouring*, TextDifference> closestRecent(const QString& code, const QString& language) const;
    // For a long block edited since a recent colouring: that colouring moved by
    // the edit, the edit given to the worker. Nothing when the block is coloured now.
    // The answer for the time being is kept as the colouring and the edit it is
    // made from; the whole of it is made only when asked for.
    struct ForNow {
        CacheKey key;
        Colouring basis;
        TextDifference difference;
        quint64 answer = 0;
        std::optional<AttributedText> whole;
    };
    // `edit`, when told, names the colouring to start from and the edit.
    const ForNow* colourLater(const CacheKey& key, const std::optional<QString>& asGiven,
                              const EditOfAnswer* edit) const;
    // The colouring `edit` starts from (an exact one kept, or the one the answer
    // for now is moved from) and the edit from its text to `key`'s code, found
    // around the edit told; nothing when the edit does not fit.
    struct EditBasis {
        Colouring basis;
        TextDifference fromBasis;  // from its text to the code
        TextDifference told;       // from the text of the answer told to the code
    };
    std::optional<EditBasis> basisOfEdit(const CacheKey& key, const EditOfAnswer& edit) const;
    // highlight(), highlightWithin() and highlightEdited(): the whole answer when
    // `within` is absent.
    std::optional<AttributedText> answer(const QString& code, const std::optional<QString>& language,
                                         const QList<TextRange>* within, const EditOfAnswer* edit = nullptr) const;
    // forNow_'s answer.
    AttributedText answerFor(const QList<TextRange>* within) const;
    // Names a new answer, which keeps the colours of the answer `parent` over its
    // first `keptBefore` and last `keptAfter` code units (0: of no earlier one).
    quint64 newAnswer(quint64 parent, qsizetype keptBefore, qsizetype keptAfter) const;
    // A colouring made here, named.
    void nameColouring(Colouring& colouring, quint64 parent) const;
    // Makes the worker, and has it load its engine, if not done yet.
    void readyWorker() const;
    // On the bridge's thread, with the worker's colours for `key`.
    // `previous` names the colouring the worker coloured around.
    void arrived(const CacheKey& key, const std::optional<QString>& asGiven, quint64 previous,
                 HighlightWorker::Result result) const;

    std::shared_ptr<HighlightEngine> engine_;
    const QString lightTheme_;
    const QString darkTheme_;
    const bool autoSwitchAppearance_;
    const MarkdownColor lightBackground_;
    const MarkdownColor darkBackground_;
    const QStringList preferredFontNames_;
    const QString themesFolder_;
    MarkdownNotificationCenter& center_;

    mutable QString currentTheme_;
    mutable HighlightTheme theme_;
    mutable BoundedCache<CacheKey, Colouring, CacheKeyHash> highlightCache_{cacheCountLimit, cacheCostLimit};
    mutable BoundedCache<CacheKey, bool, CacheKeyHash> failedCache_{cacheCountLimit, cacheCostLimit};
    mutable QSet<QString> unsupportedLanguages_;
    // The latest colourings in named languages, newest first, in the current theme.
    mutable QList<std::pair<QString, Colouring>> recent_;
    // The same for long blocks.
    mutable QList<std::pair<QString, Colouring>> recentLong_;
    // The last answer given for now, while the worker owes its colours: the editor
    // asks more than once for a text while it styles a key, and each time the
    // answer must cost it nothing, nor colour the text again. Only the last: the
    // job of an earlier text may have given way to a later one's.
    mutable std::optional<ForNow> forNow_;
    // Where the latest answers' colours came from, by their names; a bounded
    // number, oldest dropped first.
    struct Lineage {
        quint64 parent = 0;
        qsizetype keptBefore = 0;
        qsizetype keptAfter = 0;
    };
    mutable QHash<quint64, Lineage> lineage_;
    mutable QList<quint64> lineageOrder_;
    // The edit between the texts of the latest answer made from an edit told and
    // of the answer it was told from, which the caller asks differenceBetween()
    // for next: known, it need not be found by comparing them. The texts are
    // kept to tell them by identity.
    struct ToldEdit {
        quint64 before = 0;
        quint64 now = 0;
        QString beforeText;
        QString nowText;
        TextDifference difference;
    };
    mutable std::optional<ToldEdit> toldEdit_;
    mutable int editsTaken_ = 0;
    mutable int engineCalls_ = 0;
    mutable qint64 engineCodeUnits_ = 0;
    mutable qint64 hashedCodeUnits_ = 0;
    // The observation of the desktop's appearance ends with the bridge.
    std::unique_ptr<QObject> observer_;

    const QString highlighterScript_;
    const qsizetype backgroundFrom_;
    mutable std::shared_ptr<HighlightWorker> worker_;  // made with the first job
    // Where the worker's colours are handed to the bridge's thread; the worker
    // finds it gone once the bridge is.
    struct Arrivals {
        std::mutex lock;
        QObject* receiver = nullptr;
    };
    std::unique_ptr<QObject> receiver_;
    std::shared_ptr<Arrivals> arrivals_;
};

}  // namespace scrivlet
