/*
 * Turns UUIDs into upper-case text and back, and makes new ones, from an installed source if there
 * is one.
 */
#include "OrvelBramil/Foundation/Uuid.h"

#include "OrvelBramil/Foundation/Clock.h"

namespace orvel {

QString uuidText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

std::optional<QUuid> parseUuid(QStringView text) {
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < 36; ++i) {
        const char16_t c = text[i].unicode();
        const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphenPlace ? c != u'-'
                        : !((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return std::nullopt;
    }
    const QUuid id = QUuid::fromString(text);
    // QUuid::fromString answers unreadable text with the null UUID, which is also the right result
    // for the all-zero text, so only that text may yield it.
    if (id.isNull() && text != u"00000000-0000-0000-0000-000000000000")
        return std::nullopt;
    return id;
}

QUuid makeUuid() {
    if (auto source = testhooks::uuidSource())
        return source();
    return QUuid::createUuid();
}

}  // namespace orvel
