/*
 * Overloads PrintTo for the document types and QString; gtest finds these by argument-dependent
 * lookup, so each has to sit in the namespace of its type.
 */
#pragma once

// gtest printers so that failures show ranges and texts readably.

#include "ScrivletCore/Document/CompactRange.h"
#include "ScrivletCore/Document/MarkdownBlockScanner.h"
#include "ScrivletCore/Document/TextRange.h"

#include <QString>

#include <ostream>

namespace scrivlet {
inline void PrintTo(const TextRange& r, std::ostream* os) { *os << "(" << r.location << ", " << r.length << ")"; }
inline void PrintTo(const CompactRange& r, std::ostream* os) { PrintTo(TextRange(r), os); }
inline void PrintTo(const Block& b, std::ostream* os) {
    *os << "{kind " << int(b.kind) << " (" << b.range.location << ", " << b.range.length << ")}";
}
}  // namespace scrivlet

// The macros open Qt's namespace when Qt is built with one and expand to nothing otherwise.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE
