#pragma once

#include "RazadUved/Container/Bytes.h"
#include "RazadUved/IO/SheetFormat.h"
#include "RazadUved/IO/XMLFragment.h"
#include "RazadUved/Model/Annotations.h"
#include "RazadUved/Model/Border.h"
#include "RazadUved/Model/CellMetadata.h"
#include "RazadUved/Model/CellStyle.h"
#include "RazadUved/Model/CellValue.h"
#include "RazadUved/Model/DifferentialStyle.h"
#include "RazadUved/Model/Fill.h"
#include "RazadUved/Model/Font.h"
#include "RazadUved/Model/Theme.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace razad {

// One relationship of a package part, as its relationships part writes it.
struct Relationship {
    std::string id;      // "rId3"
    std::string type;    // the relationship type URI
    std::string target;  // as written
    std::optional<std::string> targetMode;

    // The number of an id made of "rId" and a whole base-10 integer with an
    // optional sign ("rId007" is 7, "rId-3" is -3); none for any other id or
    // one past the 64-bit range.
    std::optional<std::int64_t> idNumber() const;

    bool operator==(const Relationship&) const = default;
};

// The bytes of one kept package part: plain bytes made in memory, or the ZIP
// entry exactly as it stood in the source (compressed data, method, CRC-32
// and size), which a writer copies into the new package without inflating.
class OpaquePart {
public:
    struct Compressed {
        Bytes payload;
        std::uint16_t method = 0;  // 0 stored; anything else is read as deflate
        std::uint32_t crc32 = 0;
        std::int64_t uncompressedSize = 0;
        bool operator==(const Compressed&) const = default;
    };

    static OpaquePart bytes(Bytes content) { return OpaquePart(std::move(content)); }
    static OpaquePart compressed(Bytes payload, std::uint16_t method, std::uint32_t crc32,
                                 std::int64_t uncompressedSize) {
        return OpaquePart(Compressed{std::move(payload), method, crc32, uncompressedSize});
    }

    // The uncompressed content. A stored entry gives its payload whatever its
    // size says; one that does not inflate to exactly its size gives empty
    // bytes (no error). Never fails.
    Bytes data() const;
    // The declared uncompressed size, or the byte count; never inflates.
    std::int64_t byteCount() const noexcept;

    const Compressed* compressedEntry() const noexcept { return std::get_if<Compressed>(&content_); }
    const Bytes* plainBytes() const noexcept { return std::get_if<Bytes>(&content_); }
    bool operator==(const OpaquePart&) const = default;

private:
    explicit OpaquePart(std::variant<Bytes, Compressed> content) : content_(std::move(content)) {}
    std::variant<Bytes, Compressed> content_;
};

// The source's styles part, parsed and raw, each list in source order so that
// a writer can reproduce the source's style indices.
struct StyleTables {
    std::vector<Font> fonts;
    std::vector<Fill> fills;
    std::vector<Border> borders;
    std::map<std::int64_t, std::string> numberFormats;  // id → format code, as declared
    std::vector<std::string> fontXML;                   // parallel to fonts
    std::vector<std::string> fillXML;                   // parallel to fills
    std::vector<std::string> borderXML;                 // parallel to borders
    std::map<std::string, std::string> rootAttributes;
    std::vector<std::string> cellStyleXfXML;
    std::vector<CellStyle> cellStyleXfs;
    std::map<std::string, std::int64_t> namedStyleXfIndex;  // named style → its cell-style format
    std::vector<CellStyle> cellXfs;
    std::vector<DifferentialStyle> dxfs;
    std::vector<std::string> dxfXML;  // parallel to dxfs
    bool operator==(const StyleTables&) const = default;
};

// What a package read keeps of its source that the workbook model does not
// hold, so that a later write puts it back: unread parts and the
// relationships and content types that point at them, unmodelled elements of
// the workbook and styles parts, the source's style tables and the
// bookkeeping of cell metadata, shared strings and comment authors. A plain
// value with no identity; copying a workbook copies it. A write consults it
// only when sourceFormat is xlsx or xlsm.
struct PreservationStore {
    std::optional<SheetFormat> sourceFormat;  // none for a workbook made in memory
    std::optional<std::string> cellMetadataPath;
    // Compares equal to every identity and adds nothing to a hash.
    MetadataSourceIdentity cellMetadataSourceID;
    std::set<std::int64_t> dynamicArrayMetadataIndices;
    std::set<std::int64_t> pureDynamicArrayMetadataIndices;
    std::map<std::string, std::string> persons;               // person id → display name
    std::map<std::string, OpaquePart> parts;                  // entry name (no leading "/") → part
    std::map<std::string, std::string> contentTypeDefaults;   // extension, lower-cased → type
    std::map<std::string, std::string> contentTypeOverrides;  // part name without "/" → type
    // "_rels/.rels" for the package's own, a part's path for that part's; document order.
    std::map<std::string, std::vector<Relationship>> relationships;
    std::vector<XMLFragment> workbookFragments;
    std::map<std::string, std::string> workbookRootAttributes;
    std::map<std::string, std::string> workbookPrAttributes;
    std::map<std::string, std::string> calcPrAttributes;
    std::vector<XMLFragment> styleFragments;
    std::optional<StyleTables> styleTables;
    std::optional<std::string> application;
    // Kept only when a sheet was left unread, so its kept part's string
    // indices keep their meaning in the next write.
    std::optional<std::vector<CellValue>> sharedStrings;
    std::optional<std::vector<std::optional<PhoneticText>>> sharedStringPhonetics;
    std::optional<Theme> theme;

    // No kept part and no kept workbook or styles element; the other fields
    // (relationships, content types, style tables, ...) are not consulted.
    bool isEmpty() const noexcept { return parts.empty() && workbookFragments.empty() && styleFragments.empty(); }
    // Some kept part's path ends in "vbaProject.bin" (case-sensitive, any folder).
    bool hasVBAProject() const noexcept;
    std::int64_t keptPartCount() const noexcept { return static_cast<std::int64_t>(parts.size()); }
    // The kept parts' paths in ascending byte order.
    std::vector<std::string> partPaths() const;
    // Every kept part's content (inflating compressed parts).
    std::map<std::string, Bytes> partData() const;
    // Replaces every kept part with a plain-bytes part per entry.
    void setPartData(const std::map<std::string, Bytes>& data);

    bool operator==(const PreservationStore&) const = default;
};

}  // namespace razad

template <>
struct std::hash<razad::Relationship> {
    std::size_t operator()(const razad::Relationship& r) const noexcept;
};
template <>
struct std::hash<razad::OpaquePart> {
    std::size_t operator()(const razad::OpaquePart& p) const noexcept;
};
template <>
struct std::hash<razad::StyleTables> {
    std::size_t operator()(const razad::StyleTables& t) const noexcept;
};
template <>
struct std::hash<razad::PreservationStore> {
    std::size_t operator()(const razad::PreservationStore& s) const noexcept;
};
