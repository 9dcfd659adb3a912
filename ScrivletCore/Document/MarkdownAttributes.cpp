/*
 * Reads an attribute block into an ordered list of classes, ids and key-value pairs, answers
 * questions about that list, edits it and prints it back. The item parser does the reading for
 * both whole-block entry points, and it accepts a body completely or not at all. The item list is
 * the only state: size, alignment and preview are worked out from it on each call, with the last
 * matching item winning. The setters rely on this, removing the items that compete before they
 * append the new one. Printing and reading share one test for the characters an unquoted value
 * cannot hold.
 */
#include "ScrivletCore/Document/MarkdownAttributes.h"

#include "ScrivletCore/Document/NumberText.h"
#include "ScrivletCore/Document/TextSupport.h"

#include <algorithm>

namespace scrivlet {

namespace {

// Scans the item body by Unicode scalar (surrogate pairs stay together).
class ScalarCursor {
public:
    explicit ScalarCursor(QStringView text) : text_(text) {}
    bool atEnd() const { return pos_ >= text_.size(); }
    // Needs `atEnd()` to be false, as the unit is read without a check. A surrogate without its
    // partner comes back as its own code unit, and `advance()` then moves one unit.
    char32_t peek() const {
        const QChar c = text_[pos_];
        if (c.isHighSurrogate() && pos_ + 1 < text_.size() && text_[pos_ + 1].isLowSurrogate())
            return QChar::surrogateToUcs4(c, text_[pos_ + 1]);
        return c.unicode();
    }
    void advance() { pos_ += peek() > 0xFFFF ? 2 : 1; }
    qsizetype position() const { return pos_; }
    QStringView from(qsizetype start) const { return text_.mid(start, pos_ - start); }

private:
    QStringView text_;
    qsizetype pos_ = 0;
};

// Letters, marks and numbers of any script count, and nothing sets the first character apart, so a
// name may start with a digit or a hyphen.
bool isNameScalar(char32_t c) {
    if (c == U'-' || c == U'_' || c == U':')
        return true;
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

// Only blanks and tabs part items; a line break between two items makes the block malformed.
bool isSeparator(char32_t c) { return c == U' ' || c == U'\t'; }

bool isSpaceOrNewline(char32_t c) { return QChar::isSpace(c); }

// Ends an unquoted value. Only a blank or tab may follow the value, so "a=b=c" reads "b", stops at
// the second "=" and fails as a whole.
bool isValueStop(char32_t c) {
    return isSpaceOrNewline(c) || c == U'"' || c == U'=' || c == U'{' || c == U'}';
}

QString readName(ScalarCursor& cursor) {
    const qsizetype start = cursor.position();
    while (!cursor.atEnd() && isNameScalar(cursor.peek()))
        cursor.advance();
    return cursor.from(start).toString();
}

// An empty value needs quotes because the reader refuses "key=" with nothing after it. A backslash
// alone does not: outside quotes it is read as an ordinary character.
bool needsQuotes(const QString& value) {
    if (value.isEmpty())
        return true;
    for (qsizetype i = 0; i < value.size(); ++i) {
        char32_t c = value[i].unicode();
        if (value[i].isHighSurrogate() && i + 1 < value.size())
            c = QChar::surrogateToUcs4(value[i], value[i + 1]);
        if (isValueStop(c))
            return true;
    }
    return false;
}

bool isSizeName(const QString& name) { return MarkdownAttributes::sizeFromName(name).has_value(); }

}  // namespace

// Each round skips blanks, reads one item and checks what follows it. ".small width=40px" gives a
// class, then a pair with the value "40px". Any error discards the items read so far, while an
// empty or blank body is a valid empty list.
std::optional<QList<MarkdownAttributes::Item>> MarkdownAttributes::parseItems(QStringView body) {
    QList<Item> items;
    ScalarCursor cursor(body);
    while (true) {
        while (!cursor.atEnd() && isSeparator(cursor.peek()))
            cursor.advance();
        if (cursor.atEnd())
            return items;
        const char32_t first = cursor.peek();
        if (first == U'.' || first == U'#') {
            cursor.advance();
            QString name = readName(cursor);
            if (name.isEmpty())
                return std::nullopt;
            if (first == U'.')
                items.append(Class{std::move(name)});
            else
                items.append(Id{std::move(name)});
        } else {
            QString key = readName(cursor);
            // A key without "=" is an error, not a flag.
            if (key.isEmpty() || cursor.atEnd() || cursor.peek() != U'=')
                return std::nullopt;
            cursor.advance();
            QString value;
            if (!cursor.atEnd() && cursor.peek() == U'"') {
                cursor.advance();
                bool closed = false;
                while (!cursor.atEnd()) {
                    char32_t c = cursor.peek();
                    cursor.advance();
                    if (c == U'"') {
                        closed = true;
                        break;
                    }
                    // A backslash makes the next character literal, whichever it is: "\n" written
                    // in the source gives the letter n. With nothing after it the loop ends
                    // unclosed, and the block is refused.
                    if (c == U'\\') {
                        if (cursor.atEnd())
                            break;
                        c = cursor.peek();
                        cursor.advance();
                    }
                    value.append(QString::fromUcs4(&c, 1));
                }
                if (!closed)
                    return std::nullopt;
            } else {
                const qsizetype start = cursor.position();
                while (!cursor.atEnd() && !isValueStop(cursor.peek()))
                    cursor.advance();
                value = cursor.from(start).toString();
                if (value.isEmpty())
                    return std::nullopt;
            }
            items.append(Pair{std::move(key), std::move(value)});
        }
        // Items may not touch: ".a.b" fails at the second dot, because a name cannot hold one.
        if (!cursor.atEnd() && !isSeparator(cursor.peek()))
            return std::nullopt;
    }
}

std::optional<MarkdownAttributes> MarkdownAttributes::fromSource(QStringView source) {
    // The length is tested first because `front()` and `back()` need a view that is not empty.
    // "{}" passes and gives attributes without items.
    if (source.size() < 2 || source.front() != u'{' || source.back() != u'}')
        return std::nullopt;
    auto items = parseItems(source.mid(1, source.size() - 2));
    if (!items)
        return std::nullopt;
    return MarkdownAttributes(std::move(*items));
}

std::optional<QList<MarkdownAttributes::Item>> MarkdownAttributes::parseLine(QStringView line) {
    const QStringView t = text::trimmed(line);
    if (t.size() < 2 || t.front() != u'{' || t.back() != u'}')
        return std::nullopt;
    auto block = fromSource(t);
    if (!block)
        return std::nullopt;
    return block->items;
}

std::optional<double> MarkdownAttributes::parseLength(QStringView text) {
    QStringView t = text;
    if (t.endsWith(u"px"))
        t.chop(2);
    const auto number = number_text::readStrictDouble(t);
    // Written as a negation so that NaN, for which every comparison is false, is refused along
    // with zero and negative numbers.
    if (!number || !(*number > 0) || !std::isfinite(*number))
        return std::nullopt;
    return number;
}

QString MarkdownAttributes::markdown() const {
    if (items.isEmpty())
        return {};
    QStringList pieces;
    for (const Item& item : items) {
        if (const auto* c = std::get_if<Class>(&item)) {
            pieces.append(u'.' + c->name);
        } else if (const auto* i = std::get_if<Id>(&item)) {
            pieces.append(u'#' + i->name);
        } else {
            const auto& pair = std::get<Pair>(item);
            if (!needsQuotes(pair.value)) {
                pieces.append(pair.key + u'=' + pair.value);
            } else {
                // Backslashes are escaped as well as quotes: the reader takes every
                // backslash inside quotes as an escape, so an unescaped one would
                // not come back (or would swallow the closing quote).
                QString escaped = pair.value;
                // Backslashes go first. In the other order the ones added before quotes would be
                // doubled, and the quote after them would end the value early.
                escaped.replace(u'\\', QStringLiteral("\\\\"));
                escaped.replace(u'"', QStringLiteral("\\\""));
                pieces.append(pair.key + QStringLiteral("=\"") + escaped + u'"');
            }
        }
    }
    return u'{' + pieces.join(u' ') + u'}';
}

// Searches from the back, so of "width=10 width=20" the second counts.
std::optional<QString> MarkdownAttributes::value(const QString& key) const {
    for (auto it = items.crbegin(); it != items.crend(); ++it) {
        if (const auto* pair = std::get_if<Pair>(&*it); pair && pair->key == key)
            return pair->value;
    }
    return std::nullopt;
}

QStringList MarkdownAttributes::classes() const {
    QStringList names;
    for (const Item& item : items) {
        if (const auto* c = std::get_if<Class>(&item))
            names.append(c->name);
    }
    return names;
}

// Only the last width is parsed: if that one is malformed, the result is empty even when an
// earlier one would read.
std::optional<double> MarkdownAttributes::width() const {
    const auto v = value(QStringLiteral("width"));
    return v ? parseLength(*v) : std::nullopt;
}

std::optional<double> MarkdownAttributes::height() const {
    const auto v = value(QStringLiteral("height"));
    return v ? parseLength(*v) : std::nullopt;
}

// Later classes override earlier ones, so ".small .large" is large.
std::optional<MarkdownAttributes::Size> MarkdownAttributes::size() const {
    std::optional<Size> result;
    for (const QString& name : classes()) {
        if (auto s = sizeFromName(name))
            result = s;
    }
    return result;
}

std::optional<MarkdownAttributes::Alignment> MarkdownAttributes::alignment() const {
    std::optional<Alignment> result;
    for (const QString& name : classes()) {
        if (auto a = alignmentFromName(name))
            result = a;
    }
    return result;
}

// A named size or a readable width or height asks for a preview by itself, without the "preview"
// class. `setPreview` has to respect this in both directions.
bool MarkdownAttributes::wantsPreview() const {
    return classes().contains(QStringLiteral("preview")) || size().has_value() || width().has_value() ||
           height().has_value();
}

// Named sizes and explicit width or height exclude each other, so all of them go before the new
// class is added at the end. Setting large on "{.small #a width=40}" gives "{#a .large}"; passing
// nothing only clears.
void MarkdownAttributes::setSize(std::optional<Size> newSize) {
    items.removeIf([](const Item& item) {
        if (const auto* c = std::get_if<Class>(&item))
            return isSizeName(c->name);
        if (const auto* pair = std::get_if<Pair>(&item))
            return pair->key == u"width" || pair->key == u"height";
        return false;
    });
    if (newSize)
        items.append(Class{sizeName(*newSize)});
}

void MarkdownAttributes::setAlignment(std::optional<Alignment> newAlignment) {
    items.removeIf([](const Item& item) {
        const auto* c = std::get_if<Class>(&item);
        return c && alignmentFromName(c->name).has_value();
    });
    if (newAlignment)
        items.append(Class{alignmentName(*newAlignment)});
}

void MarkdownAttributes::setPreview(bool preview) {
    if (preview) {
        // A size already implies the preview, so the class is added only when nothing else asks
        // for it.
        if (!wantsPreview())
            items.append(Class{QStringLiteral("preview")});
        return;
    }
    // Removing the class alone would not be enough, since any size left would still ask for a
    // preview. "{.preview .small .left}" becomes "{.left}".
    setSize(std::nullopt);
    items.removeIf([](const Item& item) {
        const auto* c = std::get_if<Class>(&item);
        return c && c->name == u"preview";
    });
}

QString MarkdownAttributes::sizeName(Size size) {
    switch (size) {
    case Size::icon: return QStringLiteral("icon");
    case Size::small: return QStringLiteral("small");
    case Size::medium: return QStringLiteral("medium");
    case Size::large: return QStringLiteral("large");
    case Size::full: return QStringLiteral("full");
    }
    return {};
}

// Compares against `sizeName`, so the spelling lives in one place and case matters. A new size
// must also join this list, or its class would not be recognised, nor removed by `setSize`.
std::optional<MarkdownAttributes::Size> MarkdownAttributes::sizeFromName(QStringView name) {
    for (Size s : {Size::icon, Size::small, Size::medium, Size::large, Size::full}) {
        if (name == sizeName(s))
            return s;
    }
    return std::nullopt;
}

QString MarkdownAttributes::alignmentName(Alignment alignment) {
    switch (alignment) {
    case Alignment::left: return QStringLiteral("left");
    case Alignment::center: return QStringLiteral("center");
    case Alignment::right: return QStringLiteral("right");
    }
    return {};
}

std::optional<MarkdownAttributes::Alignment> MarkdownAttributes::alignmentFromName(QStringView name) {
    // As with sizes, an alignment left out here could be written but not read back or replaced.
    for (Alignment a : {Alignment::left, Alignment::center, Alignment::right}) {
        if (name == alignmentName(a))
            return a;
    }
    return std::nullopt;
}

}  // namespace scrivlet
