#pragma once

#include "RazadUved/Container/Bytes.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace razad {

// One tag the scanner found: its raw bytes from "<" through ">" (a copy the
// visitor may keep), whether it is an end tag, and its element name without
// namespace prefix.
struct ScannedTag {
    std::string bytes;
    bool isEnd = false;
    std::string localName;
    bool operator==(const ScannedTag&) const = default;
};

// A cheap scanner of XML tags in raw bytes, for picking a few elements and
// attributes out of a package part without parsing it (a worksheet's
// dimension, its row and cell tags). It validates nothing (well-formedness,
// nesting, encoding): malformed input yields fewer or odd tags, never a
// failure. Processing instructions, comments, declarations and character-data
// sections are skipped; self-closing tags are reported as start tags; a ">"
// inside a quoted attribute value does not end its tag. Memory: one buffer of
// the unconsumed tail, emptied when it passes 4 MiB (one unterminated
// construct cannot grow it without bound; scanning then resumes as if the
// input started afresh). Stateless; any thread.
namespace TagScanner {

using Names = std::set<std::string, std::less<>>;
// The next chunk of the input, or none at its end. May fail.
using ChunkSource = std::function<std::optional<Bytes>()>;
// Called for each wanted tag in input order; false ends the scan. May fail.
using Visitor = std::function<bool(const ScannedTag&)>;

inline constexpr std::size_t carryLimit = 4'194'304;

// Scans chunk by chunk until the input ends or the visitor says stop; a tag
// split across chunks is reported once, when it is complete. Bytes left at
// the end are ignored. Failures of the source and the visitor pass through.
void scan(const ChunkSource& nextChunk, const Names& wanted, const Visitor& visitor);
// The same over one complete buffer.
void scanBytes(ByteView bytes, const Names& wanted, const Visitor& visitor);

// The value of the attribute (qualified name as written: "r:id") at the first
// occurrence of a space, the name and "=" anywhere in the tag, entity-decoded;
// none when that occurrence is not followed by a quoted value (even when a
// proper attribute comes later), or when there is none.
std::optional<std::string> attribute(std::string_view name, const ScannedTag& tag);
// Whether the tag holds a space, the name and "=" in a row.
bool hasAttribute(std::string_view name, const ScannedTag& tag);
// The five named references and numeric ones ("&#x41;", "&#66;") that name a
// Unicode scalar replaced, left to right, once; anything else kept as written.
std::string decodeEntities(std::string_view text);

}  // namespace TagScanner

}  // namespace razad
