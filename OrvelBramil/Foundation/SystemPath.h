#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <optional>

namespace orvel {

// The one form of a file path inside the application, and its crossings to
// and from the system. A Linux file name is bytes, not text: one that is not
// UTF-8 has no faithful text, and Qt's own conversions (QFile::encodeName and
// decodeName, QFileInfo, QDir, QUrl's text) put U+FFFD in place of its bytes,
// so it would name another file or none. Here a path is a QString in which
// each byte that is not part of well-formed UTF-8 is held as the lone
// surrogate U+DC80 + byte (as Python's "surrogateescape" does); every UTF-8
// name reads as its ordinary text. The two conversions undo each other for
// every path the system gives: pathFromSystem(systemPath(p)) == p and
// systemPath(pathFromSystem(b)) == b. A name that holds U+FFFD itself stays
// that character (the bytes EF BF BD), never one of the held bytes.
//
// So every system call takes systemPath(path), every name the system gives
// becomes pathFromSystem(bytes), and Qt's file classes are used on such paths
// only for work on the text (a last component, a cleaned path). What a person
// reads goes through readablePath(); what another program or the agent reads,
// through the URL and agent forms below. Any thread.

// The bytes of `path` for a system call. A held byte is written back as
// itself; any other lone surrogate (never made here) as its three-byte
// generalised UTF-8, which names no UTF-8 file.
QByteArray systemPath(QStringView path);

// The application's form of a path or name the system gave.
QString pathFromSystem(QByteArrayView bytes);

// Whether `path` holds bytes that are not UTF-8.
bool holdsForeignBytes(QStringView path);

// `path` for a person to read: each held byte shows as U+FFFD, as file
// managers show such names. Never handed back to the system.
QString readablePath(QStringView path);

// The last component of `path` for a person to read ("" for "/").
QString readableFileName(QStringView path);

// Where a path's links lead, asked by its bytes: the absolute path with every
// link and "." or ".." taken away, or "" when it does not resolve (missing,
// a loop, no permission).
QString canonicalPath(const QString& path);

// The target of the symbolic link at `path` (relative ones taken from the
// link's folder), or nullopt when `path` is no link.
std::optional<QString> symbolicLinkTarget(const QString& path);

// A file URL of `path` for other programs (the file manager, the desktop's
// opener, a drag): its text percent-encodes the path's very bytes
// ("file:///tmp/caf%E9.md"). For work inside the application QUrl::fromLocalFile
// and toLocalFile keep the path as it is.
QUrl fileURLForOthers(const QString& path);

// The path of a file URL, whether it was made here (QUrl::fromLocalFile) or
// came from another program (a drop, a dialog) with the bytes percent-encoded;
// "" for a URL that is not a local file.
QString pathOfFileURL(const QUrl& url);

// A path as the agent's JSON shows it: the path itself when it is UTF-8, else
// its file URL ("file:///tmp/caf%E9.md"), all in ASCII past the UTF-8 parts,
// so no model, gateway or JSON reader on the way needs to carry a byte that is
// not text. pathFromAgent() takes either back.
QString pathForAgent(const QString& path);

// A path the agent gave: a text beginning "file://" is a file URL, whose
// percent-escapes are the path's bytes; any other text is the path itself.
QString pathFromAgent(const QString& text);

}  // namespace orvel
