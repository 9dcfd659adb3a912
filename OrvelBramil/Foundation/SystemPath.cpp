#include "OrvelBramil/Foundation/SystemPath.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace orvel {
namespace {

constexpr char16_t kFirstHeldByte = 0xDC80;
constexpr char16_t kLastHeldByte = 0xDCFF;

bool isHeldByte(char16_t unit) { return unit >= kFirstHeldByte && unit <= kLastHeldByte; }

// The length of the well-formed UTF-8 sequence at `at` (the Unicode
// Standard's table 3-7: no overlong forms, no surrogates, nothing past
// U+10FFFF), or 0 when the byte there begins none.
qsizetype wellFormedLength(const unsigned char* at, qsizetype left) {
    const unsigned char lead = at[0];
    qsizetype length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (left < length || at[1] < low || at[1] > high)
        return 0;
    for (qsizetype i = 2; i < length; ++i) {
        if (at[i] < 0x80 || at[i] > 0xBF)
            return 0;
    }
    return length;
}

void appendUtf8(QByteArray& out, char32_t c) {
    if (c < 0x80) {
        out.append(char(c));
    } else if (c < 0x800) {
        out.append(char(0xC0 | (c >> 6)));
        out.append(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.append(char(0xE0 | (c >> 12)));
        out.append(char(0x80 | ((c >> 6) & 0x3F)));
        out.append(char(0x80 | (c & 0x3F)));
    } else {
        out.append(char(0xF0 | (c >> 18)));
        out.append(char(0x80 | ((c >> 12) & 0x3F)));
        out.append(char(0x80 | ((c >> 6) & 0x3F)));
        out.append(char(0x80 | (c & 0x3F)));
    }
}

// What a file URL's path keeps as it is: the characters RFC 3986 lets a path
// segment hold unescaped, and the slashes between segments.
constexpr char kKeptInURLs[] = "/!$&'()*+,;=:@";

QByteArray fileURLText(const QString& path) {
    return QByteArrayLiteral("file://") + systemPath(path).toPercentEncoding(kKeptInURLs);
}

}  // namespace

QByteArray systemPath(QStringView path) {
    QByteArray out;
    out.reserve(path.size());
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t unit = path[i].unicode();
        if (unit < 0x80) {
            out.append(char(unit));
        } else if (QChar::isHighSurrogate(unit) && i + 1 < path.size() && path[i + 1].isLowSurrogate()) {
            appendUtf8(out, QChar::surrogateToUcs4(unit, path[i + 1].unicode()));
            ++i;
        } else if (isHeldByte(unit)) {
            out.append(char(unit - 0xDC00));
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

QString pathFromSystem(QByteArrayView bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype size = bytes.size();
    QString out;
    out.reserve(size);
    for (qsizetype i = 0; i < size;) {
        if (data[i] < 0x80) {
            out.append(QChar(char16_t(data[i])));
            ++i;
            continue;
        }
        const qsizetype length = wellFormedLength(data + i, size - i);
        if (length == 0) {
            // Each byte of an ill-formed stretch is held alone; the next byte
            // starts afresh, as a continuation byte can begin nothing.
            out.append(QChar(char16_t(0xDC00 + data[i])));
            ++i;
            continue;
        }
        out.append(QString::fromUtf8(reinterpret_cast<const char*>(data + i), length));
        i += length;
    }
    return out;
}

bool holdsForeignBytes(QStringView path) {
    for (const QChar unit : path) {
        if (isHeldByte(unit.unicode()))
            return true;
    }
    return false;
}

QString readablePath(QStringView path) {
    QString shown = path.toString();
    for (QChar& unit : shown) {
        if (isHeldByte(unit.unicode()))
            unit = QChar::ReplacementCharacter;
    }
    return shown;
}

QString readableFileName(QStringView path) {
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    if (path == u"/")
        return QString();
    return readablePath(path.sliced(path.lastIndexOf(u'/') + 1));
}

QString canonicalPath(const QString& path) {
    if (path.isEmpty())
        return QString();
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(systemPath(path).constData(), nullptr),
                                                               &std::free);
    return resolved ? pathFromSystem(resolved.get()) : QString();
}

std::optional<QString> symbolicLinkTarget(const QString& path) {
    const QByteArray encoded = systemPath(path);
    struct stat status {};
    if (::lstat(encoded.constData(), &status) != 0 || !S_ISLNK(status.st_mode))
        return std::nullopt;
    QByteArray target(qsizetype(status.st_size > 0 ? status.st_size : PATH_MAX) + 1, '\0');
    while (true) {
        const ssize_t n = ::readlink(encoded.constData(), target.data(), size_t(target.size()));
        if (n < 0)
            return std::nullopt;
        if (n < target.size()) {
            target.truncate(qsizetype(n));
            break;
        }
        // Longer than the stat said: the link changed meanwhile.
        target.resize(target.size() * 2);
    }
    if (target.startsWith('/'))
        return pathFromSystem(target);
    const qsizetype slash = encoded.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : encoded.left(slash == 0 ? 1 : slash);
    return pathFromSystem(folder.endsWith('/') ? folder + target : folder + '/' + target);
}

QUrl fileURLForOthers(const QString& path) {
    // Qt writes a path of text as its UTF-8 escapes, which are its bytes.
    if (!holdsForeignBytes(path))
        return QUrl::fromLocalFile(path);
    return QUrl::fromEncoded(fileURLText(path), QUrl::StrictMode);
}

QString pathOfFileURL(const QUrl& url) {
    if (!url.isLocalFile())
        return QString();
    // Made here: the path as it was given, held bytes and all.
    const QString local = url.toLocalFile();
    if (!local.contains(QChar::ReplacementCharacter) || holdsForeignBytes(local))
        return local;
    // From elsewhere, or a name that holds U+FFFD itself: the escapes are the
    // bytes, which Qt's decoding turned into U+FFFD.
    const QUrl bare = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    return pathFromSystem(QByteArray::fromPercentEncoding(bare.path(QUrl::FullyEncoded).toLatin1()));
}

QString pathForAgent(const QString& path) {
    if (!holdsForeignBytes(path))
        return path;
    return QString::fromLatin1(fileURLText(path));
}

QString pathFromAgent(const QString& text) {
    static const QLatin1StringView scheme("file://");
    if (!text.startsWith(scheme, Qt::CaseInsensitive))
        return text;
    QStringView rest = QStringView(text).sliced(scheme.size());
    // "file://localhost/…" names the same file as "file:///…".
    if (rest.startsWith(u"localhost/", Qt::CaseInsensitive))
        rest = rest.sliced(9);
    if (!rest.startsWith(u'/'))
        return text;
    return pathFromSystem(QByteArray::fromPercentEncoding(systemPath(rest)));
}

}  // namespace orvel
