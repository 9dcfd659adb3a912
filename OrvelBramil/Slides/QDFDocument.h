#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvel {

// The parsed view of a deck's JSON text (".qdf.json"): the root object, the
// readers that turn loosely typed slide members into text, and the slide-list
// edits. Reading is lenient: a value of the wrong form reads as absent or as
// its default, and members nobody reads survive every edit.
//
// Text that is not a JSON object gives a copy of the fallback deck; a new
// document then says why in parseError() (blank text excepted), and an
// existing one keeps its last valid root. Main thread only; copyable.
class QDFDocument final {
public:
    explicit QDFDocument(const QString& json = QString());

    // Re-parses into this document: true when the text was a deck (root
    // replaced, error cleared); otherwise the root stays and parseError() is set.
    bool update(const QString& json);

    const QJsonObject& root() const { return root_; }
    // The panel's own edits of deck members (the name).
    void setRootMember(const QString& key, const QJsonValue& value) { root_.insert(key, value); }
    const std::optional<QString>& parseError() const { return parseError_; }
    // The root is the fallback deck standing in for text that was not a deck
    // (blank text excepted). Writing it back would replace the person's text.
    bool holdsFallback() const { return holdsFallback_; }

    QString name() const;
    QString themeID() const;
    // "slides" when every element is an object; else empty.
    QList<QJsonObject> slides() const;

    // Edits of the slide list; out-of-range indexes do what each line says.
    void replaceSlide(qint64 index, const QJsonObject& slide);  // nothing when out of range
    void insertSlide(const QJsonObject& slide, qint64 index);   // index clamped to 0...count
    void removeSlide(qint64 index);                             // nothing when out of range
    void moveSlide(qint64 from, qint64 to);                     // nothing for a bad `from`; `to` clamped

    // The whole root, pretty-printed with the members of every object sorted.
    QString serialised() const;

    // Readers over one slide object.
    static QString title(const QJsonObject& slide);
    static std::optional<QString> subtitle(const QJsonObject& slide);
    static QStringList bullets(const QJsonObject& slide);
    struct Quote {
        QString text;
        std::optional<QString> attribution;
    };
    static std::optional<Quote> quote(const QJsonObject& slide);
    struct Metric {
        QString value;
        std::optional<QString> label;
    };
    static std::optional<Metric> metric(const QJsonObject& slide);
    static std::optional<QString> code(const QJsonObject& slide);
    static std::optional<QString> imagePath(const QJsonObject& slide);
    struct Table {
        QStringList columns;
        QList<QStringList> rows;
    };
    static std::optional<Table> table(const QJsonObject& slide);
    // Present keys among chart, diagram, video, timeline, blocks, shapes,
    // layout, in that order: kept in the file, not drawn.
    static QStringList unrenderedKeys(const QJsonObject& slide);

    // Readers over one value; an undefined value is an absent member.
    static std::optional<QString> plainText(const QJsonValue& value);
    static std::optional<QString> bulletText(const QJsonValue& item);
    static QStringList rowCells(const QJsonValue& row);
    static QString cellText(const QJsonValue& cell);
    // A string unchanged, a number in its shortest form (whole numbers
    // without a fraction), booleans as true/false, null as empty text and
    // arrays and objects as compact JSON.
    static QString defaultText(const QJsonValue& value);

    // "Invalid JSON — canvas shows the last valid structure."
    static QString parseErrorMessage();
    // {"name":"Untitled Deck","design":{"theme":"classic"},"slides":[{"title":"Untitled Deck"}]}
    static const QJsonObject& fallbackDeck();
    // The 165-character text a new untitled deck starts with.
    static QString newDeckTemplate();
    // The object `text` holds, or nullopt when it is not a JSON object.
    static std::optional<QJsonObject> parseDeck(const QString& text);

private:
    void writeSlides(const QList<QJsonObject>& slides);

    QJsonObject root_;
    std::optional<QString> parseError_;
    bool holdsFallback_ = false;
};

}  // namespace orvel
