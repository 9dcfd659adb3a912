#pragma once

// Text widths for the styling passes, through one process-wide cache. The cache is
// bounded twice: at most 4096 entries, and at most `maxBytes` of key text, so that
// measuring long texts cannot grow it without end; the least recently used
// entries go first. Safe on any thread.

#include <QFont>
#include <QString>

#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace scrivlet {

// The width in points of `text` drawn in `font` alone.
double measuredTextWidth(const QString& text, const QFont& font);

// The cache key: the font's face name (MarkdownPlatform::fontName), "|", its size
// in points as the shortest text that reads back (13 gives "13.0", 12.5 "12.5"),
// "|", the text.
QString measuredTextWidthKey(const QString& text, const QFont& font);

class TextWidthCache {
public:
    static constexpr qsizetype defaultMaxEntries = 4096;
    static constexpr qsizetype defaultMaxBytes = 1 << 20;

    explicit TextWidthCache(qsizetype maxEntries = defaultMaxEntries, qsizetype maxBytes = defaultMaxBytes)
        : maxEntries_(maxEntries), maxBytes_(maxBytes) {}
    TextWidthCache(const TextWidthCache&) = delete;
    TextWidthCache& operator=(const TextWidthCache&) = delete;

    // The one the measuring above uses.
    static TextWidthCache& shared();

    std::optional<double> find(const QString& key);
    // A key whose own size passes maxBytes is not kept.
    void insert(const QString& key, double width);
    void clear();

    qsizetype count() const;
    // Bytes held by the keys and the bookkeeping of each entry.
    qsizetype bytes() const;
    static qsizetype entryBytes(const QString& key);

private:
    struct Entry {
        QString key;
        double width;
    };
    void evictWhileOver();

    const qsizetype maxEntries_;
    const qsizetype maxBytes_;
    mutable std::mutex mutex_;
    std::list<Entry> order_;  // most recently used first
    std::unordered_map<QString, std::list<Entry>::iterator> index_;
    qsizetype bytes_ = 0;
};

}  // namespace scrivlet
