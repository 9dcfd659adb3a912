/*
 * Turns the list of thread summaries into JSON and back, and derives the text a thread is titled
 * with. Writing and reading must agree on the keys and on the text form of ids and dates. Reading
 * keeps the entries it can decode and reports through `complete` whether any were dropped. Titles
 * are cut from message text once, while a separate step makes a title fit on one line for display.
 */
#include "OrvelBramil/Conversation/ThreadSummary.h"

#include "OrvelBramil/Foundation/GraphemeText.h"
#include "OrvelBramil/Foundation/IsoDate.h"
#include "OrvelBramil/Foundation/Json.h"
#include "OrvelBramil/Foundation/Uuid.h"

#include <QJsonArray>
#include <QJsonObject>

namespace orvel {

namespace {

using namespace Qt::StringLiterals;

// Counted in grapheme clusters, not code units; the ellipsis of a cut title comes on top.
constexpr qsizetype kTitleLength = 48;

// The Unicode White_Space property (PropList.txt). Written out rather than taken
// from QChar::isSpace so the title rule does not move with Qt's Unicode tables.
bool isWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Space separators (category Zs) and the tab: what is trimmed off a cut title.
bool isTrimmedFromCut(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

// Throws on an id or date that does not parse, so a half-read summary never reaches the list.
ThreadSummary summaryFromJson(const QJsonValue& value) {
    const QJsonObject object = requireObject(value);
    const auto id = parseUuid(requireString(object, "id"_L1));
    const QString title = requireString(object, "title"_L1);
    const auto updatedAt = parseIsoDate(requireString(object, "updatedAt"_L1));
    if (!id || !updatedAt)
        throw JsonDecodeError("bad id or date");
    return ThreadSummary{*id, title, *updatedAt};
}

}  // namespace

QByteArray encodeThreadIndex(const QList<ThreadSummary>& summaries) {
    QJsonArray array;
    for (const ThreadSummary& summary : summaries) {
        array.append(QJsonObject{
            {"id"_L1, uuidText(summary.id)},
            {"title"_L1, summary.title},
            {"updatedAt"_L1, formatIsoDate(summary.updatedAt)},
        });
    }
    return encodeJson(array);
}

DecodedThreadIndex decodeThreadIndex(const QByteArray& utf8) {
    DecodedThreadIndex result;
    const std::optional<QJsonValue> value = parseJson(utf8);
    if (!value || !value->isArray())
        return result;
    // Set before the loop: an empty array is complete, and one bad entry clears it for good while
    // the rest are still read.
    result.complete = true;
    for (const QJsonValue& entry : value->toArray()) {
        try {
            result.summaries.append(summaryFromJson(entry));
        } catch (const JsonDecodeError&) {
            result.complete = false;
        }
    }
    return result;
}

QString threadTitle(const QString& text) {
    QString joined;
    joined.reserve(text.size());
    bool inWord = false;
    // Every White_Space character lies in the BMP, so code units can be tested one by one.
    for (const QChar unit : text) {
        // A run of white space only ends the word; the space is added when the next word starts,
        // so "  a \n b " becomes "a b".
        if (isWhiteSpace(unit.unicode())) {
            inWord = false;
            continue;
        }
        if (!inWord && !joined.isEmpty())
            joined += u' ';
        inWord = true;
        joined += unit;
    }
    if (joined.isEmpty())
        return u"New chat"_s;

    if (graphemeClusterCount(joined) <= kTitleLength)
        return joined;
    // The offset is in code units and falls between clusters, so the cut splits no surrogate pair.
    const qsizetype cut = graphemeOffset(joined, kTitleLength);
    qsizetype begin = 0;
    qsizetype end = cut;
    while (begin < end && isTrimmedFromCut(joined[begin]))
        ++begin;
    // If the 48th cluster is a space, it goes, and the ellipsis follows the word directly.
    while (end > begin && isTrimmedFromCut(joined[end - 1]))
        --end;
    return joined.mid(begin, end - begin) + u'\u2026';
}

QString shownThreadTitle(const QString& title) {
    QString shown = title;
    // Replaced one for one, so the length stays: "a\r\nb" shows two spaces.
    for (QChar& unit : shown) {
        switch (unit.category()) {
        case QChar::Other_Control:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph: unit = u' '; break;
        default: break;
        }
    }
    return shown;
}

}  // namespace orvel
