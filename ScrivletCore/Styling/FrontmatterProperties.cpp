/*
 * Reads frontmatter text into properties, then turns those into chips to draw. The parser goes
 * through the content once, line by line, and keeps a key without a value open until list items
 * fill it or another key or the end closes it. The chip builder takes the finished properties,
 * sorts them into groups and puts the groups in display order. Neither keeps state between calls.
 */
#include "ScrivletCore/Styling/FrontmatterProperties.h"

#include "ScrivletCore/Document/TextSupport.h"

#include <optional>

namespace scrivlet {

namespace {

bool isNewline(QChar c) {
    switch (c.unicode()) {
    // A carriage return and line feed count as two breaks; the empty line between them is skipped
    // by parse.
    case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x85: case 0x2028: case 0x2029: return true;
    default: return false;
    }
}

QString blanksTrimmed(QStringView text) { return text::trimmedBlanks(text).toString(); }

QString withoutHash(const QString& tag) { return tag.startsWith(u'#') ? tag.mid(1) : tag; }

}  // namespace

QString FrontmatterProperties::unquote(const QString& text) {
    // A lone quote character has no partner and stays, while a pair of quotes with nothing between
    // gives an empty string.
    if (text.size() > 1 && text.front() == text.back() && (text.front() == u'"' || text.front() == u'\''))
        return text.mid(1, text.size() - 2);
    return text;
}

FrontmatterProperties FrontmatterProperties::parse(QStringView content) {
    FrontmatterProperties result;
    std::optional<QString> pendingKey;
    QStringList pendingItems;
    const auto closePending = [&] {
        if (!pendingKey)
            return;
        // A key that got no items becomes an empty scalar, not an empty list.
        if (pendingItems.isEmpty())
            result.properties.append({*pendingKey, QString()});
        else
            result.properties.append({*pendingKey, pendingItems});
        pendingKey.reset();
        pendingItems.clear();
    };
    qsizetype start = 0;
    // Runs one step past the last character, so a final line without a break is read too.
    for (qsizetype i = 0; i <= content.size(); ++i) {
        if (i < content.size() && !isNewline(content[i]))
            continue;
        const QStringView line = content.mid(start, i - start);
        start = i + 1;
        const QString trimmed = blanksTrimmed(line);
        if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
            continue;
        // The line has a front character here, as its trimmed text is not empty.
        const bool indented = line.front() == u' ' || line.front() == u'\t';
        // Items need no indent, only an open key.
        if (trimmed.startsWith(u"- ") && pendingKey) {
            pendingItems.append(unquote(trimmed.mid(2)));
            continue;
        }
        // Other indented lines under an open key are dropped without closing it, so items after
        // them still join its list.
        if (indented && pendingKey)
            continue;
        closePending();
        // Only the first colon splits: "time: 10:30" gives the value "10:30".
        const qsizetype colon = trimmed.indexOf(u':');
        if (colon < 0)
            continue;
        const QString key = unquote(blanksTrimmed(QStringView(trimmed).left(colon)));
        const QString rest = blanksTrimmed(QStringView(trimmed).mid(colon + 1));
        if (key.isEmpty())
            continue;
        if (rest.isEmpty()) {
            pendingKey = key;
            continue;
        }
        if (rest.startsWith(u'[') && rest.endsWith(u']') && rest.size() >= 2) {
            QStringList pieces;
            // "[a, , 'b']" gives a and b; "[]" stays a list, with no items.
            for (const QString& piece : rest.mid(1, rest.size() - 2).split(u',', Qt::SkipEmptyParts)) {
                const QString item = unquote(blanksTrimmed(piece));
                if (!item.isEmpty())
                    pieces.append(item);
            }
            result.properties.append({key, pieces});
            continue;
        }
        result.properties.append({key, unquote(rest)});
    }
    closePending();
    return result;
}

QList<FrontmatterProperties::Chip> FrontmatterProperties::chips(const FrontmatterProperties& properties) {
    bool pinned = false;
    QList<Chip> tags;
    QList<Chip> others;
    for (const Property& property : properties.properties) {
        const QString k = property.key.toLower();
        const bool isTags = k == u"tags" || k == u"tag";
        if (const QStringList* list = std::get_if<QStringList>(&property.value)) {
            if (isTags) {
                for (const QString& item : *list)
                    tags.append(Chip::tag(withoutHash(item)));
            } else {
                others.append(Chip::property(property.key, list->join(QStringLiteral(", "))));
            }
            continue;
        }
        const QString& v = std::get<QString>(property.value);
        if (k == u"pinned" && v.toLower() == u"true") {
            pinned = true;
        } else if (isTags) {
            // A scalar is cut at commas and spaces, so "a, #b" gives the tags a and b; items of a
            // list are not cut. An empty value gives no chip.
            QString spaced = v;
            spaced.replace(u',', u' ');
            for (const QString& piece : spaced.split(u' ', Qt::SkipEmptyParts))
                tags.append(Chip::tag(withoutHash(piece)));
        } else {
            others.append(Chip::property(property.key, v));
        }
    }
    // However often pinned is set to true, one chip shows it.
    QList<Chip> result;
    if (pinned)
        result.append(Chip::pinned());
    result.append(tags);
    result.append(others);
    if (result.isEmpty())
        result.append(Chip::empty());
    return result;
}

}  // namespace scrivlet
