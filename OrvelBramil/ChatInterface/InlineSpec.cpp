/*
 * Turns the text of a reply into prose passages and one small element tree, and compares the JSON
 * values held in that tree. Text is buffered and cut into lines; each line is dropped as a fence
 * marker, handed on as a patch object, or handed on as prose. The parse function supplies both
 * callbacks: prose lines gather into a passage, while patches change a single spec that later
 * patches keep building on. The order of segments follows the lines, so the spec block stands
 * where the first patch was met. Equality and hashing of values share one integer test, which
 * keeps them in agreement.
 */
#include "OrvelBramil/ChatInterface/InlineSpec.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace orvel {

namespace {

// Whether the number is integral and fits qint64; QJsonValue keeps large integers
// exactly, so the check goes through toInteger with two different fallbacks.
std::optional<qint64> exactInteger(const QJsonValue& v) {
    if (!v.isDouble())
        return std::nullopt;
    // A value with no exact integer reading returns whatever fallback it is given: 2.5 yields 0
    // and then 1, so the two differ. A real 0 or 1 yields itself both times, which a single
    // fallback could not tell from a failure.
    const qint64 a = v.toInteger(0);
    const qint64 b = v.toInteger(1);
    if (a != b)
        return std::nullopt;
    return a;
}

}  // namespace

std::optional<qint64> AnyCodable::intValue() const {
    if (const auto exact = exactInteger(value))
        return exact;
    if (!value.isDouble())
        return std::nullopt;
    const double d = std::trunc(value.toDouble());
    if (std::isnan(d))
        return std::nullopt;
    // The largest qint64 has no exact double, so this literal rounds up to 2^63. Clamping has to
    // come before the cast, since casting a double outside the range is undefined.
    if (d >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (d <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(d);
}

std::optional<double> AnyCodable::doubleValue() const {
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

// Integers are compared before doubles because a double holds them exactly only up to 2^53:
// 9007199254740993 and 9007199254740992 would otherwise count as equal. An integer against a
// fraction falls to the double comparison. Values of different kinds, and nulls, reach the final
// false, so an object or array that holds a null does not even equal its own copy.
bool AnyCodable::valuesEqual(const QJsonValue& a, const QJsonValue& b) {
    if (a.isString() && b.isString())
        return a.toString() == b.toString();
    const auto ia = exactInteger(a);
    const auto ib = exactInteger(b);
    if (ia && ib)
        return *ia == *ib;
    if (a.isDouble() && b.isDouble())
        return a.toDouble() == b.toDouble();
    if (a.isBool() && b.isBool())
        return a.toBool() == b.toBool();
    if (a.isObject() && b.isObject()) {
        const QJsonObject oa = a.toObject();
        const QJsonObject ob = b.toObject();
        if (oa.size() != ob.size())
            return false;
        // With equal sizes, finding each key of one object in the other is enough; no second pass
        // the other way is needed.
        for (auto it = oa.begin(); it != oa.end(); ++it) {
            if (!ob.contains(it.key()) || !valuesEqual(it.value(), ob.value(it.key())))
                return false;
        }
        return true;
    }
    if (a.isArray() && b.isArray()) {
        const QJsonArray aa = a.toArray();
        const QJsonArray ab = b.toArray();
        if (aa.size() != ab.size())
            return false;
        for (qsizetype i = 0; i < aa.size(); ++i) {
            if (!valuesEqual(aa.at(i), ab.at(i)))
                return false;
        }
        return true;
    }
    return false;
}

// Equal values must hash alike, so the branches follow valuesEqual: 1 and 1.0 both take the
// integer path. Arrays and objects hash by size only, which keeps that rule without visiting
// nested values; those of the same size collide and are told apart by equality.
size_t qHash(const AnyCodable& any, size_t seed) {
    const QJsonValue& v = any.value;
    if (v.isString())
        return ::qHash(v.toString(), seed);
    if (const auto integer = exactInteger(v))
        return ::qHash(*integer, seed);
    if (v.isDouble()) {
        const double d = v.toDouble();
        quint64 bits = 0;
        // 0.0 and -0.0 are equal but differ in their bits, so zero keeps the all-zero pattern.
        if (d != 0)
            std::memcpy(&bits, &d, sizeof bits);
        return ::qHash(bits, seed);
    }
    if (v.isBool())
        return ::qHash(quint8(v.toBool() ? 1 : 0), seed);
    if (v.isArray())
        return ::qHash(v.toArray().size(), seed);
    if (v.isObject())
        return ::qHash(v.toObject().size(), seed);
    return ::qHash(0, seed);
}

namespace InlineSpec {

namespace {

bool isInlineSpace(QChar c) {
    // The tab is named separately because Unicode classes it as a control character, not a space
    // separator. Line feeds and carriage returns do not count as inline space.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimInlineSpace(const QString& line) {
    qsizetype from = 0;
    qsizetype to = line.size();
    while (from < to && isInlineSpace(line.at(from)))
        ++from;
    while (to > from && isInlineSpace(line.at(to - 1)))
        --to;
    return line.mid(from, to - from);
}

// Splits text into lines and sorts prose from patches, as the reply arrives.
class MixedStreamParser {
public:
    MixedStreamParser(std::function<void(const QString&)> onText, std::function<void(const QJsonObject&)> onPatch)
        : onText_(std::move(onText)), onPatch_(std::move(onPatch)) {}

    void append(const QString& text) { buffer_ += text; }

    void drain(bool flush) {
        qsizetype from = 0;
        for (;;) {
            const qsizetype lf = lineEnd(from);
            if (lf < 0)
                break;
            handleLine(buffer_.mid(from, lf - from), false);
            from = lf + 1;
        }
        // Only the handled lines are removed; an unfinished last line stays buffered until more
        // text ends it or a flush takes it.
        buffer_.remove(0, from);
        if (flush && !buffer_.isEmpty()) {
            const QString rest = buffer_;
            buffer_.clear();
            // Passing true marks a line that no line feed ended, which handleLine needs to
            // recognise a patch that was cut off.
            handleLine(rest, true);
        }
    }

    void finish() {
        drain(true);
        inFence_ = false;
    }

private:
    // A line feed ends a line only on its own: after a carriage return the two
    // are one character.
    qsizetype lineEnd(qsizetype from) const {
        for (qsizetype i = buffer_.indexOf(u'\n', from); i >= 0; i = buffer_.indexOf(u'\n', i + 1)) {
            if (i == 0 || buffer_.at(i - 1) != u'\r')
                return i;
        }
        return -1;
    }

    void handleLine(const QString& line, bool final) {
        const QString t = trimInlineSpace(line);
        if (t.startsWith(QLatin1String("```"))) {
            // Inside a spec fence a line starting with three backticks closes it, whatever follows
            // them. Outside, only the info string "spec", in any case, opens one. Other fence
            // lines, such as "```json" and its closing line, go to the prose unchanged.
            if (inFence_) {
                inFence_ = false;
                return;
            }
            if (t.mid(3).trimmed().toLower() == QLatin1String("spec")) {
                inFence_ = true;
                return;
            }
            onText_(line);
            return;
        }
        // Patches are accepted whether or not a spec fence is open, so the fence mainly decides
        // what happens to lines that are not patches.
        if (const auto patch = patchObject(t)) {
            onPatch_(*patch);
            return;
        }
        // The line looks like a patch but did not parse as one. Within a spec fence, or as the
        // unterminated end of the text, it is dropped so half a patch does not show up as prose; a
        // complete line outside a fence is shown as written.
        if (t.startsWith(u'{') && t.contains(QLatin1String("\"op\""))) {
            if (final || inFence_)
                return;
            onText_(line);
            return;
        }
        if (inFence_)
            return;
        onText_(line);
    }

    std::function<void(const QString&)> onText_;
    std::function<void(const QJsonObject&)> onPatch_;
    QString buffer_;
    bool inFence_ = false;
};

}  // namespace

std::optional<QJsonObject> patchObject(const QString& line) {
    // This cheap test spares ordinary prose the JSON parser. It expects a trimmed line, since a
    // trailing space would already fail it.
    if (!line.startsWith(u'{') || !line.endsWith(u'}'))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    QJsonObject object = document.object();
    if (!object.value(QLatin1String("op")).isString() || !object.value(QLatin1String("path")).isString())
        return std::nullopt;
    return object;
}

void apply(const QJsonObject& patch, Spec& spec) {
    const QString op = patch.value(QLatin1String("op")).toString();
    const QString path = patch.value(QLatin1String("path")).toString();
    const QJsonValue value = patch.value(QLatin1String("value"));
    const bool set = op == QLatin1String("add") || op == QLatin1String("replace");
    const bool remove = op == QLatin1String("remove");
    if (!set && !remove)
        return;
    if (path == QLatin1String("/root")) {
        if (remove)
            spec.root.clear();
        else if (value.isString())
            spec.root = value.toString();
        return;
    }
    static const QString elementPrefix = QStringLiteral("/elements/");
    if (!path.startsWith(elementPrefix))
        return;
    const QString id = path.mid(elementPrefix.size());
    // Only whole elements can be addressed: "/elements/a" names the element "a", while
    // "/elements/a/props" changes nothing.
    if (id.contains(u'/'))
        return;
    if (remove) {
        spec.elements.remove(id);
        return;
    }
    if (!value.isObject())
        return;
    const QJsonObject object = value.toObject();
    if (!object.value(QLatin1String("type")).isString())
        return;
    // The element is built afresh and replaces one with the same id as a whole, so props or
    // children the patch leaves out are not carried over from the old one.
    Element element;
    element.type = object.value(QLatin1String("type")).toString();
    const QJsonValue props = object.value(QLatin1String("props"));
    if (props.isObject()) {
        const QJsonObject p = props.toObject();
        for (auto it = p.begin(); it != p.end(); ++it)
            element.props.insert(it.key(), AnyCodable{it.value()});
    }
    const QJsonValue children = object.value(QLatin1String("children"));
    if (children.isArray()) {
        QStringList ids;
        bool allStrings = true;
        for (const QJsonValue& child : children.toArray()) {
            if (!child.isString()) {
                allStrings = false;
                break;
            }
            ids.append(child.toString());
        }
        // One child that is not a string discards the entire list: ["a", 1] gives an element
        // without children, which is still stored.
        if (allStrings)
            element.children = ids;
    }
    spec.elements.insert(id, element);
}

ParseResult parse(const QString& text, bool final) {
    QList<Segment> segments;
    QString prose;
    bool placed = false;
    Spec spec;
    int patches = 0;
    auto flushProse = [&] {
        if (!prose.isEmpty())
            segments.append(Segment::prose(prose));
        prose.clear();
    };
    MixedStreamParser parser(
        [&](const QString& line) {
            // Because an empty passage is overwritten rather than extended, empty lines at its
            // start vanish, while those after its first text are kept.
            if (prose.isEmpty())
                prose = line;
            else
                prose += QLatin1Char('\n') + line;
        },
        [&](const QJsonObject& patch) {
            // The prose so far must be flushed before the block is added, or it would end up after
            // it. "Hi", a patch and "Bye" on three lines give Text, Spec, Text.
            if (!placed) {
                flushProse();
                segments.append(Segment::specBlock());
                placed = true;
            }
            apply(patch, spec);
            ++patches;
        });
    parser.append(text);
    parser.drain(false);
    if (final)
        parser.finish();
    flushProse();

    ParseResult result;
    // A patch counts even when apply ignored it, so the root decides: without one there is nothing
    // to draw, and the loop below leaves the placeholder segment out.
    result.hasSpec = patches >= 1 && !spec.root.isEmpty();
    QStringList passages;
    for (const Segment& segment : segments) {
        if (segment.kind == Segment::Kind::Text) {
            passages.append(segment.text);
            result.segments.append(segment);
        } else if (result.hasSpec) {
            result.segments.append(segment);
        }
    }
    result.prose = passages.join(QStringLiteral("\n\n")).trimmed();
    if (result.hasSpec)
        result.spec = spec;
    return result;
}

}  // namespace InlineSpec
}  // namespace orvel
