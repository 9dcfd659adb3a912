/*
 * Holds a deck as one JSON root object and reads it leniently. Text enters through parseDeck(),
 * shared by the constructor and update(), which differ in what a failure leaves behind: the
 * fallback deck or the previous root. Slide edits take a common path: slides() copies the list
 * out, the copy is changed, and writeSlides() puts it back, leaving other root members alone. The
 * static readers take a slide object and pass loosely typed values down to plainText() for text
 * forms or defaultText() for any value.
 */
#include "OrvelBramil/Slides/QDFDocument.h"

#include "OrvelBramil/Foundation/Json.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>

namespace orvel {

using namespace Qt::StringLiterals;

namespace {

const QString kUntitledDeck = u"Untitled Deck"_s;
const QString kClassic = u"classic"_s;

// The member as a string, if it is one.
std::optional<QString> stringMember(const QJsonObject& object, QLatin1StringView key) {
    // A missing key yields an undefined value, so absent members and members of another type both
    // end as nullopt.
    const QJsonValue value = object.value(key);
    if (value.isString())
        return value.toString();
    return std::nullopt;
}

bool isBlank(const QString& text) {
    // True for empty text as well, since all_of holds on an empty range; the constructor relies on
    // this for its default argument.
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); });
}

}  // namespace

QString QDFDocument::parseErrorMessage() {
    return u"Invalid JSON \u2014 canvas shows the last valid structure."_s;
}

const QJsonObject& QDFDocument::fallbackDeck() {
    static const QJsonObject deck{
        {"name"_L1, kUntitledDeck},
        {"design"_L1, QJsonObject{{"theme"_L1, kClassic}}},
        {"slides"_L1, QJsonArray{QJsonObject{{"title"_L1, kUntitledDeck}}}},
    };
    return deck;
}

QString QDFDocument::newDeckTemplate() {
    // Repeats the name, theme and title of fallbackDeck() as literal text and adds a subtitle, so
    // a change to those defaults has to be made in both places.
    return u"{\n"
           "  \"name\": \"Untitled Deck\",\n"
           "  \"design\": { \"theme\": \"classic\" },\n"
           "  \"slides\": [\n"
           "    {\n"
           "      \"title\": \"Untitled Deck\",\n"
           "      \"subtitle\": \"Add your message\"\n"
           "    }\n"
           "  ]\n"
           "}"_s;
}

std::optional<QJsonObject> QDFDocument::parseDeck(const QString& text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Valid JSON is not enough: "[]" parses without an error but is turned away because its top
    // level is an array.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

QDFDocument::QDFDocument(const QString& json) {
    if (auto deck = parseDeck(json)) {
        root_ = std::move(*deck);
        return;
    }
    root_ = fallbackDeck();
    // Blank text counts as a new deck, not as a mistake: it gets the fallback root with no error
    // and without the holdsFallback_ flag.
    if (!isBlank(json)) {
        parseError_ = parseErrorMessage();
        holdsFallback_ = true;
    }
}

bool QDFDocument::update(const QString& json) {
    if (auto deck = parseDeck(json)) {
        root_ = std::move(*deck);
        parseError_.reset();
        holdsFallback_ = false;
        return true;
    }
    // root_ and holdsFallback_ are both left as they were, so a document still standing on the
    // fallback keeps saying so until some text parses.
    parseError_ = parseErrorMessage();
    return false;
}

QString QDFDocument::name() const { return stringMember(root_, "name"_L1).value_or(kUntitledDeck); }

QString QDFDocument::themeID() const {
    const QJsonValue design = root_.value("design"_L1);
    if (!design.isObject())
        return kClassic;
    // The theme may be a plain id or an object carrying one: "dark" and {"id": "dark"} both give
    // "dark".
    const QJsonValue theme = design.toObject().value("theme"_L1);
    if (theme.isString())
        return theme.toString();
    if (theme.isObject())
        return stringMember(theme.toObject(), "id"_L1).value_or(kClassic);
    return kClassic;
}

QList<QJsonObject> QDFDocument::slides() const {
    const QJsonValue value = root_.value("slides"_L1);
    if (!value.isArray())
        return {};
    QList<QJsonObject> slides;
    const QJsonArray array = value.toArray();
    slides.reserve(array.size());
    for (const QJsonValue& element : array) {
        // One element of another type empties the whole result. Skipping just that element would
        // shift the later slides away from their indexes in the JSON array.
        if (!element.isObject())
            return {};
        slides.append(element.toObject());
    }
    return slides;
}

void QDFDocument::writeSlides(const QList<QJsonObject>& slides) {
    QJsonArray array;
    for (const QJsonObject& slide : slides)
        array.append(slide);
    // Inserting under an existing key replaces its value, so this swaps the complete array and
    // creates it when the deck had none.
    root_.insert("slides"_L1, array);
}

void QDFDocument::replaceSlide(qint64 index, const QJsonObject& slide) {
    QList<QJsonObject> list = slides();
    if (index < 0 || index >= list.size())
        return;
    list[index] = slide;
    writeSlides(list);
}

void QDFDocument::insertSlide(const QJsonObject& slide, qint64 index) {
    QList<QJsonObject> list = slides();
    // With three slides, index 9 becomes 3 and appends, and index -2 becomes 0 and prepends.
    list.insert(std::clamp<qint64>(index, 0, list.size()), slide);
    writeSlides(list);
}

void QDFDocument::removeSlide(qint64 index) {
    QList<QJsonObject> list = slides();
    if (index < 0 || index >= list.size())
        return;
    list.removeAt(index);
    writeSlides(list);
}

void QDFDocument::moveSlide(qint64 from, qint64 to) {
    QList<QJsonObject> list = slides();
    if (from < 0 || from >= list.size())
        return;
    // The slide is taken out first, so `to` is a position in the shortened list. Moving 0 to 2 in
    // A B C D leaves B C D, then gives B C A D; the largest useful `to` is 3, the end.
    const QJsonObject moved = list.takeAt(from);
    list.insert(std::clamp<qint64>(to, 0, list.size()), moved);
    writeSlides(list);
}

QString QDFDocument::serialised() const {
    // QJsonObject keeps its members sorted, so the indented form is also the sorted one.
    return QString::fromUtf8(QJsonDocument(root_).toJson(QJsonDocument::Indented));
}

QString QDFDocument::title(const QJsonObject& slide) {
    const QJsonValue value = slide.value("title"_L1);
    if (value.isString() && !value.toString().isEmpty())
        return value.toString();
    return plainText(value).value_or(u"Untitled slide"_s);
}

std::optional<QString> QDFDocument::subtitle(const QJsonObject& slide) {
    return plainText(slide.value("subtitle"_L1));
}

QStringList QDFDocument::bullets(const QJsonObject& slide) {
    const QJsonValue bullets = slide.value("bullets"_L1);
    if (bullets.isArray()) {
        const QJsonArray array = bullets.toArray();
        // "bullets" is used only when every element is a string. An empty array passes too and
        // gives no bullets without a look at "items"; a mixed array falls through to "items".
        if (std::all_of(array.begin(), array.end(), [](const QJsonValue& v) { return v.isString(); })) {
            QStringList texts;
            for (const QJsonValue& v : array)
                texts.append(v.toString());
            return texts;
        }
    }
    const QJsonValue items = slide.value("items"_L1);
    if (!items.isArray())
        return {};
    QStringList texts;
    for (const QJsonValue& item : items.toArray()) {
        // Items without readable text, such as numbers, are dropped, so positions here need not
        // match those in "items".
        if (auto text = bulletText(item))
            texts.append(*text);
    }
    return texts;
}

std::optional<QDFDocument::Quote> QDFDocument::quote(const QJsonObject& slide) {
    const QJsonValue value = slide.value("quote"_L1);
    if (value.isString())
        return Quote{value.toString(), std::nullopt};
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    // The text may be a string or an array of runs, but the attribution has to be a plain string;
    // any other form is read as no attribution.
    Quote quote{plainText(object.value("text"_L1)).value_or(QString()), stringMember(object, "attribution"_L1)};
    if (quote.text.isEmpty())
        return std::nullopt;
    return quote;
}

std::optional<QDFDocument::Metric> QDFDocument::metric(const QJsonObject& slide) {
    const QJsonValue value = slide.value("metric"_L1);
    if (value.isString())
        return Metric{value.toString(), std::nullopt};
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    // defaultText() lets a numeric value through, so {"value": 42} shows as "42". A null or
    // missing value becomes empty text and the metric is then absent.
    Metric metric{defaultText(object.value("value"_L1)), stringMember(object, "label"_L1)};
    if (metric.value.isEmpty())
        return std::nullopt;
    return metric;
}

std::optional<QString> QDFDocument::code(const QJsonObject& slide) {
    const QJsonValue value = slide.value("code"_L1);
    if (value.isString())
        return value.toString();
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    // "source" wins over "text" whenever it is a string, even an empty one.
    if (auto source = stringMember(object, "source"_L1))
        return source;
    return stringMember(object, "text"_L1);
}

std::optional<QString> QDFDocument::imagePath(const QJsonObject& slide) {
    const QJsonValue value = slide.value("image"_L1);
    if (value.isString())
        return value.toString();
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    // The order is the precedence. A key whose value is not a string is passed over, so {"src": 1,
    // "path": "a.png"} gives "a.png".
    for (const auto key : {"src"_L1, "path"_L1, "url"_L1}) {
        if (auto text = stringMember(object, key))
            return text;
    }
    return std::nullopt;
}

std::optional<QDFDocument::Table> QDFDocument::table(const QJsonObject& slide) {
    const QJsonValue value = slide.value("table"_L1);
    if (!value.isObject())
        return std::nullopt;
    QJsonObject object = value.toObject();
    // The table may sit one level down in "data". When that is an object it replaces the outer one
    // entirely, so columns or rows beside it are not read.
    if (const QJsonValue data = object.value("data"_L1); data.isObject())
        object = data.toObject();
    Table table;
    const QJsonValue columns = object.value("columns"_L1);
    const QJsonValue rows = object.value("rows"_L1);
    if (columns.isArray()) {
        for (const QJsonValue& column : columns.toArray())
            table.columns.append(defaultText(column));
    }
    if (rows.isArray()) {
        for (const QJsonValue& row : rows.toArray())
            table.rows.append(rowCells(row));
    }
    // Either array is enough to make a table, even an empty one; only when both are missing or of
    // another type is there none.
    if (!columns.isArray() && !rows.isArray())
        return std::nullopt;
    return table;
}

QStringList QDFDocument::unrenderedKeys(const QJsonObject& slide) {
    static const QStringList keys{u"chart"_s, u"diagram"_s, u"video"_s,  u"timeline"_s,
                                  u"blocks"_s, u"shapes"_s, u"layout"_s};
    QStringList present;
    for (const QString& key : keys) {
        // Presence alone counts: a key holding null is listed too.
        if (slide.contains(key))
            present.append(key);
    }
    return present;
}

std::optional<QString> QDFDocument::plainText(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String: return value.toString();
    case QJsonValue::Array: {
        QString text;
        // Runs are joined with no separator, so ["Hello ", {"text": "world"}] gives "Hello world".
        // Elements that are neither strings nor objects with a string "text" add nothing.
        for (const QJsonValue& element : value.toArray()) {
            if (element.isString())
                text += element.toString();
            else if (element.isObject())
                text += stringMember(element.toObject(), "text"_L1).value_or(QString());
        }
        // An array without text reads as absent, which lets callers use their defaults; a plain
        // empty string above is returned as it is.
        if (text.isEmpty())
            return std::nullopt;
        return text;
    }
    case QJsonValue::Object: return stringMember(value.toObject(), "text"_L1);
    default: return std::nullopt;
    }
}

std::optional<QString> QDFDocument::bulletText(const QJsonValue& item) {
    // Elements go through plainText() one by one, which allows one more level of nesting: [["a",
    // "b"], {"text": "c"}] gives "abc". The result is a string even when no element has text.
    if (item.isArray()) {
        QString text;
        for (const QJsonValue& element : item.toArray())
            text += plainText(element).value_or(QString());
        return text;
    }
    // Unwrapping "text" here lets it be an array of runs, which plainText() would not accept
    // inside an object.
    if (item.isObject())
        return plainText(item.toObject().value("text"_L1));
    return plainText(item);
}

// A row that is neither an array nor an object with a "cells" array gives no cells, yet table()
// still appends it, so the row count is kept.
QStringList QDFDocument::rowCells(const QJsonValue& row) {
    QStringList cells;
    if (row.isArray()) {
        for (const QJsonValue& cell : row.toArray())
            cells.append(cellText(cell));
    } else if (row.isObject()) {
        const QJsonValue list = row.toObject().value("cells"_L1);
        if (list.isArray()) {
            for (const QJsonValue& cell : list.toArray()) {
                // Cells listed under "cells" are not unwrapped through "value" as cellText() does
                // for array rows; what plainText() cannot read is written out by defaultText().
                if (auto text = plainText(cell))
                    cells.append(*text);
                else
                    cells.append(defaultText(cell));
            }
        }
    }
    return cells;
}

QString QDFDocument::cellText(const QJsonValue& cell) {
    if (cell.isObject()) {
        // An object cell is read through "value" alone: {"value": 12} gives "12", and a missing
        // "value" ends as empty text.
        const QJsonValue value = cell.toObject().value("value"_L1);
        if (auto text = plainText(value))
            return *text;
        return defaultText(value);
    }
    if (auto text = plainText(cell))
        return *text;
    return defaultText(cell);
}

QString QDFDocument::defaultText(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String: return value.toString();
    case QJsonValue::Bool: return value.toBool() ? u"true"_s : u"false"_s;
    case QJsonValue::Double:
    case QJsonValue::Array:
    case QJsonValue::Object: return QString::fromUtf8(encodeJson(value));
    // Null and undefined both land here.
    default: return {};
    }
}

}  // namespace orvel
