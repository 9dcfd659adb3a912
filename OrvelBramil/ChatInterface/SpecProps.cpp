/*
 * Reads typed values, with fallbacks, out of the loosely typed props of an element, and walks the
 * element tree for display. The readers go through one lookup that yields null for a missing key,
 * then check the kind before converting, so bad input ends in a default rather than an error. The
 * walk keeps the ids between the root and the current element in a set, which is how it stops at
 * cycles.
 */
#include "OrvelBramil/ChatInterface/SpecProps.h"

#include <QJsonArray>
#include <QSet>

#include <cmath>

namespace orvel::SpecProps {

namespace {

// The pointer leads into the element's own map, so it holds only while the element lives
// unchanged.
const QJsonValue* prop(const InlineSpec::Element& element, const QString& key) {
    auto it = element.props.constFind(key);
    return it == element.props.constEnd() ? nullptr : &it->value;
}

// qint64 covers [-2^63, 2^63); doubles outside that (and NaN) have no reading.
std::optional<qint64> checkedWhole(double value) {
    constexpr double limit = 9223372036854775808.0;  // 2^63
    // The range is checked before the cast because casting a double that does not fit is
    // undefined. The upper limit is excluded and the lower one allowed: -2^63 fits, 2^63 is one
    // too many.
    if (!std::isfinite(value) || value >= limit || value < -limit)
        return std::nullopt;
    return qint64(std::trunc(value));
}

QString cellText(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String: return value.toString();
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // A number without a fraction prints as an integer, so 3.0 gives "3" and 1000000 is not
        // put in exponent form. Fractions and numbers beyond qint64 use up to 15 significant
        // digits, which shows 0.1 as "0.1".
        if (const auto whole = checkedWhole(d); whole && double(*whole) == d)
            return QString::number(*whole);
        return QString::number(d, 'g', 15);
    }
    case QJsonValue::Null: return QStringLiteral("<null>");
    case QJsonValue::Array: return QStringLiteral("(array)");
    case QJsonValue::Object: return QStringLiteral("(object)");
    case QJsonValue::Undefined: break;
    }
    return {};
}

}  // namespace

std::optional<QString> string(const InlineSpec::Element& element, const QString& key) {
    const QJsonValue* value = prop(element, key);
    if (!value || !value->isString())
        return std::nullopt;
    return value->toString();
}

std::optional<qint64> wholeNumber(const InlineSpec::Element& element, const QString& key) {
    const QJsonValue* value = prop(element, key);
    if (!value || !value->isDouble())
        return std::nullopt;
    return checkedWhole(value->toDouble());
}

int stackGap(const InlineSpec::Element& element) {
    const auto gap = string(element, QStringLiteral("gap"));
    if (gap == QLatin1String("sm"))
        return 8;
    if (gap == QLatin1String("lg"))
        return 16;
    // A missing gap, one that is not a string and an unknown name all end here.
    return 12;
}

bool isHorizontal(const InlineSpec::Element& element) {
    return string(element, QStringLiteral("direction")) == QLatin1String("horizontal");
}

int headingSize(const InlineSpec::Element& element) {
    const auto level = wholeNumber(element, QStringLiteral("level"));
    // A missing level is treated as level 2, whereas a level that is present but not 1 to 3 gets
    // the smallest size. A level of 1.9 is cut to 1 and gives 20.
    if (!level)
        return 17;
    switch (*level) {
    case 1: return 20;
    case 2: return 17;
    case 3: return 15;
    default: return 14;
    }
}

QString headingText(const InlineSpec::Element& element) {
    // The second key is used only when the first is absent or not a string; an empty "text" still
    // wins.
    return string(element, QStringLiteral("text"))
        .value_or(string(element, QStringLiteral("value")).value_or(QString()));
}

QString metricValueText(const InlineSpec::Element& element) {
    static const QString none = QString(QChar(0x2014));
    const QJsonValue* value = prop(element, QStringLiteral("value"));
    if (!value)
        return none;
    if (value->isString())
        return value->toString();
    if (!value->isDouble())
        return none;
    const double d = value->toDouble();
    const auto whole = checkedWhole(d);
    if (!whole)
        return none;
    // 3.0 gives "3", and 3.14 goes on to the next line and gives "3.1".
    if (double(*whole) == d)
        return QString::number(*whole);
    return QString::asprintf("%.1f", d);
}

QString buttonLabel(const InlineSpec::Element& element) {
    if (auto label = string(element, QStringLiteral("label")))
        return *label;
    return string(element, QStringLiteral("text")).value_or(QStringLiteral("Continue"));
}

QString buttonReply(const InlineSpec::Element& element) {
    // Without a message the reply is the label shown, down to its default "Continue".
    return string(element, QStringLiteral("message")).value_or(buttonLabel(element));
}

QString badgeText(const InlineSpec::Element& element) {
    return string(element, QStringLiteral("text"))
        .value_or(string(element, QStringLiteral("label")).value_or(QString()));
}

QStringList tableColumns(const InlineSpec::Element& element) {
    QStringList columns;
    const QJsonValue* value = prop(element, QStringLiteral("columns"));
    if (!value || !value->isArray())
        return columns;
    for (const QJsonValue& entry : value->toArray()) {
        // Entries that are not strings are skipped, so later columns move left.
        if (entry.isString())
            columns << entry.toString();
    }
    return columns;
}

std::vector<QStringList> tableRows(const InlineSpec::Element& element) {
    std::vector<QStringList> rows;
    const QJsonValue* value = prop(element, QStringLiteral("rows"));
    if (!value || !value->isArray())
        return rows;
    for (const QJsonValue& entry : value->toArray()) {
        // A row that is not an array is dropped, but within a row each cell keeps its place,
        // because cellText returns text for any kind.
        if (!entry.isArray())
            continue;
        QStringList cells;
        for (const QJsonValue& cell : entry.toArray())
            cells << cellText(cell);
        rows.push_back(cells);
    }
    return rows;
}

bool isKnownType(const QString& type) {
    static const QSet<QString> known = {
        QStringLiteral("Stack"), QStringLiteral("Card"),   QStringLiteral("Divider"),
        QStringLiteral("Heading"), QStringLiteral("Text"), QStringLiteral("Metric"),
        QStringLiteral("Badge"), QStringLiteral("Button"), QStringLiteral("Table")};
    return known.contains(type);
}

bool showsChildren(const QString& type) {
    return type == QLatin1String("Stack") || type == QLatin1String("Card");
}

namespace {

void walkFrom(const InlineSpec::Spec& spec, const QString& id, int depth, QSet<QString>& path,
              const std::function<void(const QString&, int)>& visit) {
    auto it = spec.elements.constFind(id);
    // The depth test lets 64 through and stops at 65, counting the root as 0. The path test must
    // come before the visit, so an element that lists itself is shown once.
    if (it == spec.elements.constEnd() || depth > maxDepth || path.contains(id) || !isKnownType(it->type))
        return;
    visit(id, depth);
    if (!showsChildren(it->type))
        return;
    path.insert(id);
    for (const QString& child : it->children)
        walkFrom(spec, child, depth + 1, path, visit);
    // Taking the id off again limits the check to ancestors: an element listed under two different
    // parents is visited under both.
    path.remove(id);
}

}  // namespace

void walk(const InlineSpec::Spec& spec, const std::function<void(const QString& id, int depth)>& visit) {
    QSet<QString> path;
    walkFrom(spec, spec.root, 0, path, visit);
}

}  // namespace orvel::SpecProps
