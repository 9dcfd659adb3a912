/*
 * Measures text widths through a shared least-recently-used cache. A width is looked up by a key
 * made of font and text, and measured and inserted on a miss. The cache pairs a list in order of
 * use with an index of iterators into it; both change together under one mutex, and bytes_ tracks
 * what the list holds.
 */
#include "ScrivletCore/Services/TextMeasuring.h"

#include "ScrivletCore/Platform/MarkdownPlatform.h"

#include <QFontMetricsF>

#include <charconv>
#include <cmath>

namespace scrivlet {

namespace {

// Shortest text that reads back as the same double, with ".0" on whole numbers.
QString shortestNumber(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    // 13 becomes "13.0", while 1e+30 already has an exponent and inf or nan stay bare.
    if (std::isfinite(value) && !text.contains(u'.') && !text.contains(u'e'))
        text += QStringLiteral(".0");
    return text;
}

}  // namespace

QString measuredTextWidthKey(const QString& text, const QFont& font) {
    return MarkdownPlatform::fontName(font) + u'|' + shortestNumber(MarkdownPlatform::pointSize(font)) + u'|' + text;
}

double measuredTextWidth(const QString& text, const QFont& font) {
    const QString key = measuredTextWidthKey(text, font);
    // No lock is held between find and insert, so two threads may both measure a key; the later
    // insert just overwrites the width.
    TextWidthCache& cache = TextWidthCache::shared();
    if (const std::optional<double> width = cache.find(key))
        return *width;
    // Metrics come in Qt pixels; at the framework's scale a point is one pixel.
    const double width = QFontMetricsF(font).horizontalAdvance(text);
    cache.insert(key, width);
    return width;
}

TextWidthCache& TextWidthCache::shared() {
    static TextWidthCache cache;
    return cache;
}

// A key of 10 characters counts 20 + 128 = 148 bytes.
qsizetype TextWidthCache::entryBytes(const QString& key) {
    // The key's characters (the list and the index share one copy) and the list
    // node, hash node and string header around them.
    return key.size() * qsizetype(sizeof(QChar)) + 128;
}

std::optional<double> TextWidthCache::find(const QString& key) {
    std::lock_guard lock(mutex_);
    const auto it = index_.find(key);
    if (it == index_.end())
        return std::nullopt;
    // Moves the node to the front without copying it, so the iterators in index_ stay valid.
    order_.splice(order_.begin(), order_, it->second);
    return it->second->width;
}

void TextWidthCache::insert(const QString& key, double width) {
    const qsizetype size = entryBytes(key);
    // A key over the whole byte limit would evict every entry, itself included.
    if (size > maxBytes_ || maxEntries_ <= 0)
        return;
    std::lock_guard lock(mutex_);
    const auto it = index_.find(key);
    if (it != index_.end()) {
        // The same key has the same size, so bytes_ stays as it is.
        it->second->width = width;
        order_.splice(order_.begin(), order_, it->second);
        return;
    }
    order_.push_front({key, width});
    index_.emplace(key, order_.begin());
    bytes_ += size;
    evictWhileOver();
}

// The caller holds mutex_. Entries leave from the back, the least recently used end, until both
// limits hold.
void TextWidthCache::evictWhileOver() {
    while (!order_.empty() && (qsizetype(index_.size()) > maxEntries_ || bytes_ > maxBytes_)) {
        const Entry& last = order_.back();
        bytes_ -= entryBytes(last.key);
        // Must come before pop_back, which destroys the key that last refers to.
        index_.erase(last.key);
        order_.pop_back();
    }
}

void TextWidthCache::clear() {
    std::lock_guard lock(mutex_);
    index_.clear();
    order_.clear();
    bytes_ = 0;
}

qsizetype TextWidthCache::count() const {
    std::lock_guard lock(mutex_);
    return qsizetype(index_.size());
}

qsizetype TextWidthCache::bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

}  // namespace scrivlet
