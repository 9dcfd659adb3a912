/*
 * Reads a number the same way whatever locale the process uses, by giving the UTF-8 bytes to
 * strtod_l with a C locale made once.
 */
#include "ScrivletCore/Document/NumberText.h"

#include <QByteArray>
#include <QString>

#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace scrivlet::number_text {

namespace {
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return locale;
}
}  // namespace

std::optional<double> readStrictDouble(QStringView text) {
    if (text.isEmpty())
        return std::nullopt;
    // strtod itself skips leading white space, so that is refused here.
    const char16_t first = text.front().unicode();
    if (first == 0 || first == u'\t' || first == u'\n' || first == 0x0B || first == 0x0C || first == u'\r' ||
        first == u' ')
        return std::nullopt;
    const QByteArray bytes = text.toUtf8();
    char* end = nullptr;
    const double value = strtod_l(bytes.constData(), &end, cLocale());
    // "12px" stops at the p, before the last byte, and is refused.
    if (end != bytes.constData() + bytes.size() || end == bytes.constData())
        return std::nullopt;
    return value;
}

}  // namespace scrivlet::number_text
