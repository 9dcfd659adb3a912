/*
 * Translates between notifications with loosely typed maps and typed calls on an editor. Incoming,
 * observe registers a handler for each request name the bus defines, and the handlers check the
 * map's values before calling the target; a malformed request is dropped silently. Outgoing,
 * postSelectionState publishes the bold and italic states. Ranges are checked against the text
 * length only later, when paintedRanges or scrollsWithin is given one.
 */
#include "ScrivletCore/Services/EditorBusObserver.h"

#include <QMetaType>

#include <limits>

namespace scrivlet {

namespace {

// Accepts only integer types, so a bool, a double or a numeric string gives nothing, as does a
// missing key's invalid variant.
std::optional<qint64> integerValue(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::SChar:
        return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UChar: {
        const qulonglong v = value.toULongLong();
        // Larger unsigned values would turn negative in the signed result.
        if (v > qulonglong(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(v);
    }
    default:
        return std::nullopt;
    }
}

std::optional<TextRange> rangeValue(const QVariant& value) {
    // The exact type test comes first because value() returns a default range on a failed
    // conversion, which would pass for a real one.
    if (value.metaType() != QMetaType::fromType<TextRange>())
        return std::nullopt;
    return value.value<TextRange>();
}

// Takes either a typed list or a generic one holding ranges. A single wrong item rejects the whole
// list, so positions in it still match currentIndex; an empty list is valid.
std::optional<QList<TextRange>> rangeListValue(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<QList<TextRange>>())
        return value.value<QList<TextRange>>();
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QList<TextRange> ranges;
    for (const QVariant& item : value.toList()) {
        const std::optional<TextRange> range = rangeValue(item);
        if (!range)
            return std::nullopt;
        ranges.append(*range);
    }
    return ranges;
}

// A range may end exactly at the text's end, and an empty one may sit there: with length 10,
// location 10 and length 0 passes. Subtracting keeps large values from overflowing.
bool inside(TextRange range, qsizetype textLength) {
    return range.location >= 0 && range.length >= 0 && range.location <= textLength &&
           range.length <= textLength - range.location;
}

}  // namespace

std::optional<FindHighlightRequest> FindHighlightRequest::fromUserInfo(const QVariantMap& userInfo) {
    const std::optional<TextRange> range = rangeValue(userInfo.value(QStringLiteral("range")));
    const std::optional<qint64> current = integerValue(userInfo.value(QStringLiteral("currentIndex")));
    const std::optional<QList<TextRange>> all = rangeListValue(userInfo.value(QStringLiteral("allRanges")));
    if (!range || !current || !all)
        return std::nullopt;
    return FindHighlightRequest{*range, *current, *all};
}

QList<FindHighlightRequest::Paint> FindHighlightRequest::paintedRanges(qsizetype textLength) const {
    QList<Paint> paints;
    for (qsizetype i = 0; i < allRanges.size(); ++i) {
        // The index counts skipped ranges too: if the first of three lies outside the text,
        // currentIndex 2 still marks the third. An index outside the list marks none.
        if (inside(allRanges[i], textLength))
            paints.append({allRanges[i], i == currentIndex});
    }
    return paints;
}

bool FindHighlightRequest::scrollsWithin(qsizetype textLength) const { return inside(range, textLength); }

void MarkdownEditorBusObserver::observe(const MarkdownEditorBus& bus, MarkdownEditorBusTarget& target,
                                        QObject* context) {
    // Dropping the earlier connections first keeps a repeated call from running each handler
    // twice.
    removeAll();
    // The handlers keep this bare pointer, so the target must outlive their connections.
    MarkdownEditorBusTarget* t = &target;
    const auto add = [&](const std::optional<QString>& name, std::function<void(const QVariantMap&)> handler) {
        if (name)
            connections_.append(center_.observe(*name, context, std::move(handler)));
    };
    add(bus.applyBoldRequest, [t](const QVariantMap&) { t->applyBold(); });
    add(bus.applyItalicRequest, [t](const QVariantMap&) { t->applyItalic(); });
    add(bus.applyHeadingRequest, [t](const QVariantMap& info) {
        const std::optional<qint64> level = integerValue(info.value(QStringLiteral("level")));
        // Checked before narrowing, since a 64-bit level outside int would wrap to a different
        // one. Whether the level makes sense as a heading is left to the target.
        if (level && *level >= std::numeric_limits<int>::min() && *level <= std::numeric_limits<int>::max())
            t->applyHeading(int(*level));
    });
    add(bus.findScrollToRange, [t](const QVariantMap& info) {
        if (const std::optional<FindHighlightRequest> request = FindHighlightRequest::fromUserInfo(info))
            t->findScrollToRange(*request);
    });
    add(bus.findClearHighlights, [t](const QVariantMap&) { t->findClearHighlights(); });
}

void MarkdownEditorBusObserver::removeAll() {
    for (const QMetaObject::Connection& c : connections_)
        QObject::disconnect(c);
    connections_.clear();
}

void MarkdownEditorBusObserver::postSelectionState(const MarkdownEditorBus& bus, bool isBold, bool isItalic,
                                                   MarkdownNotificationCenter& center) {
    // The two states are independent: a bus that names only one of them gets only that one posted.
    if (bus.selectionBoldDidChange)
        center.post(*bus.selectionBoldDidChange, {{QStringLiteral("isBold"), isBold}});
    if (bus.selectionItalicDidChange)
        center.post(*bus.selectionItalicDidChange, {{QStringLiteral("isItalic"), isItalic}});
}

}  // namespace scrivlet
