#pragma once

// The editor's LaTeX renderer: a formula's source, a font size and the editor
// theme in; a picture of the typeset formula, its size and its baseline offset
// out. Formulas are typeset by MathJax (MathTypesetter), drawn with Qt Svg in the
// theme's LaTeX colour for the appearance in force, and trimmed to their ink.
//
// Every result is kept in a memory cache (bounded, least recently used first)
// and in a disk cache that outlives the process: one file per formula in the
// folder "ScrivletLatex" under the user's cache folder (docs/latex-image-cache.md).
// A formula that does not read, or cannot be drawn, gives nothing and is not
// cached.
//
// Typesetting runs on a worker thread of its own (MathWorker), under a deadline,
// and formulas over the caps of MathCaps are not typeset at all. The editor asks
// through renderWithoutWaiting(), which never waits: a new formula is queued and
// its picture kept when it is ready, and the bridge then posts
// picturesDidChangeNotification() so that the editor asks again. render() waits
// for the picture (at most the deadline), for callers that need it at once.
//
// render(), renderWithoutWaiting() and clearCache() are called on the thread that
// made the bridge (the editor's main thread). The memory cache is guarded by its
// own lock.

#include "ScrivletCore/Services/BoundedCache.h"
#include "ScrivletCore/Services/Providers.h"
#include "ScrivletLatex/MathCaps.h"
#include "ScrivletLatex/MathTypesetter.h"

#include <QByteArrayView>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

namespace scrivlet {

class MathWorker;

class LatexImageBridge final : public LatexRenderer {
public:
    // What a host may change beside the padding; the defaults serve the editor.
    struct Setup {
        QString typesetterScript = MathTypesetter::defaultScript();
        // The memory cache keeps at most this many formulas and this many bytes of
        // their pictures.
        qsizetype memoryCacheEntries = 1024;
        qsizetype memoryCacheBytes = 64 * 1024 * 1024;
        // Formulas past these are shown as source with a note, never typeset.
        MathCaps caps;
        // The longest one formula may be typeset for; past it, it shows as source
        // with a note and is not tried again while the process runs.
        std::chrono::milliseconds typesettingDeadline{5000};
    };

    // `singleLetterPaddingBottom` (points) is added below formulas of one to three
    // ASCII letters, which otherwise sit too tight on the line.
    explicit LatexImageBridge(double singleLetterPaddingBottom);
    LatexImageBridge(double singleLetterPaddingBottom, Setup setup);
    ~LatexImageBridge() override;
    LatexImageBridge(const LatexImageBridge&) = delete;
    LatexImageBridge& operator=(const LatexImageBridge&) = delete;

    std::optional<LatexRenderResult> render(const QString& latex, double fontSize,
                                            const MarkdownEditorTheme& theme) const override;
    LatexRenderAnswer renderWithoutWaiting(const QString& latex, double fontSize,
                                           const MarkdownEditorTheme& theme) const override;
    std::optional<QString> picturesDidChangeNotification() const override;

    // Empties the memory cache and the disk cache folder (deleted and made again).
    void clearCache();

    // What a formula is cached under.
    struct CacheKey {
        QString latex;  // the source without surrounding white space
        double fontSize = 0;
        bool isDarkMode = false;
        quint32 lightColorRGB = 0;
        quint32 darkColorRGB = 0;
        friend bool operator==(const CacheKey& a, const CacheKey& b) {
            // 0 and -0 are one size.
            return a.latex == b.latex && a.fontSize == b.fontSize && a.isDarkMode == b.isDarkMode &&
                   a.lightColorRGB == b.lightColorRGB && a.darkColorRGB == b.darkColorRGB;
        }
    };
    struct CacheKeyHash {
        size_t operator()(const CacheKey& key) const noexcept;
    };

    // "latex|size|dark|lightRGB|darkRGB", the size as the shortest decimal that reads
    // back with at least one digit after the point ("16.0", "14.5"), the appearance
    // as "true" or "false", the colours in decimal.
    static QString cacheKeyText(const CacheKey& key);
    // The SHA-256 of the key text's UTF-8 bytes in lower-case hexadecimal, then ".mathcache".
    static QString diskCacheFileName(const CacheKey& key);
    static QString hexString(QByteArrayView digest);
    // The colour as 0xRRGGBB under the appearance in force, each component × 255
    // truncated; 0 when it has no RGB form.
    static quint32 packedRGB(const MarkdownColor& color);

    // The disk cache folder; nothing without a user cache folder. Decided on first
    // use and kept.
    std::optional<QString> diskCacheFolder() const;
    qsizetype memoryCacheCount() const { return pictures_->cache.count(); }
    // How many formulas this bridge has typeset and drawn (cache hits excluded).
    int drawingCount() const { return pictures_->drawings; }

private:
    // What a formula typeset on the worker is kept in, which may outlive the bridge.
    struct Pictures {
        Pictures(qsizetype entries, qsizetype bytes) : cache(entries, bytes) {}
        BoundedCache<CacheKey, LatexRenderResult, CacheKeyHash> cache;
        std::atomic<int> drawings{0};
    };
    struct Request;
    std::optional<Request> request(const QString& latex, double fontSize, const MarkdownEditorTheme& theme) const;
    // From the memory cache, else from the disk cache (then kept in memory).
    std::optional<LatexRenderResult> lookUp(const CacheKey& key) const;
    std::optional<LatexRenderResult> loadFromDiskCache(const CacheKey& key) const;
    static void saveToDiskCache(const std::optional<QString>& folder, const CacheKey& key,
                                const LatexRenderResult& entry);
    std::optional<LatexRenderResult> renderImage(const QString& latex, const QColor& color, double fontSize) const;

    const double singleLetterPaddingBottom_;
    const MathCaps caps_;
    const std::chrono::milliseconds deadline_;
    std::shared_ptr<Pictures> pictures_;
    mutable std::optional<std::optional<QString>> diskCacheDir_;  // outer: computed yet
    std::shared_ptr<MathWorker> worker_;
};

}  // namespace scrivlet
