#include "RazadUved/IO/PreservationStore.h"

#include "RazadUved/Container/Deflate.h"
#include "RazadUved/Model/Hashing.h"

#include <charconv>
#include <string_view>

namespace razad {

namespace {

bool endsWith(std::string_view text, std::string_view suffix) noexcept {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::size_t hashOfBytes(ByteView bytes) noexcept { return std::hash<std::string_view>{}(asText(bytes)); }

template <typename T>
std::size_t hashOfSet(const std::set<T>& values) noexcept {
    std::size_t seed = values.size();
    for (const T& v : values) hashing::combine(seed, std::hash<T>{}(v));
    return seed;
}

}  // namespace

std::optional<std::int64_t> Relationship::idNumber() const {
    constexpr std::string_view prefix = "rId";
    if (id.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    const std::string_view number = std::string_view(id).substr(prefix.size());
    std::string_view digits = number;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    // from_chars reads a minus sign but not a plus sign.
    const std::string_view parsed = number.front() == '+' ? digits : number;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(parsed.data(), parsed.data() + parsed.size(), value);
    if (error != std::errc() || end != parsed.data() + parsed.size()) return std::nullopt;
    return value;
}

Bytes OpaquePart::data() const {
    if (const Bytes* plain = plainBytes()) return *plain;
    const Compressed& entry = std::get<Compressed>(content_);
    if (entry.method == 0) return entry.payload;
    try {
        return Deflate::inflate(entry.payload, entry.uncompressedSize);
    } catch (...) {
        return Bytes();
    }
}

std::int64_t OpaquePart::byteCount() const noexcept {
    if (const Bytes* plain = plainBytes()) return static_cast<std::int64_t>(plain->size());
    return std::get<Compressed>(content_).uncompressedSize;
}

bool PreservationStore::hasVBAProject() const noexcept {
    for (const auto& [path, part] : parts)
        if (endsWith(path, "vbaProject.bin")) return true;
    return false;
}

std::vector<std::string> PreservationStore::partPaths() const {
    std::vector<std::string> paths;
    paths.reserve(parts.size());
    for (const auto& [path, part] : parts) paths.push_back(path);
    return paths;
}

std::map<std::string, Bytes> PreservationStore::partData() const {
    std::map<std::string, Bytes> data;
    for (const auto& [path, part] : parts) data.emplace(path, part.data());
    return data;
}

void PreservationStore::setPartData(const std::map<std::string, Bytes>& data) {
    parts.clear();
    for (const auto& [path, bytes] : data) parts.emplace(path, OpaquePart::bytes(bytes));
}

}  // namespace razad

std::size_t std::hash<razad::Relationship>::operator()(const razad::Relationship& r) const noexcept {
    return razad::hashing::all(r.id, r.type, r.target, r.targetMode);
}

std::size_t std::hash<razad::OpaquePart>::operator()(const razad::OpaquePart& p) const noexcept {
    if (const razad::Bytes* plain = p.plainBytes()) return razad::hashing::all(0, razad::hashOfBytes(*plain));
    const auto& entry = *p.compressedEntry();
    return razad::hashing::all(1, razad::hashOfBytes(entry.payload), entry.method, entry.crc32,
                               entry.uncompressedSize);
}

std::size_t std::hash<razad::StyleTables>::operator()(const razad::StyleTables& t) const noexcept {
    return razad::hashing::all(t.fonts, t.fills, t.borders, t.numberFormats, t.fontXML, t.fillXML, t.borderXML,
                               t.rootAttributes, t.cellStyleXfXML, t.cellStyleXfs, t.namedStyleXfIndex, t.cellXfs,
                               t.dxfs, t.dxfXML);
}

std::size_t std::hash<razad::PreservationStore>::operator()(const razad::PreservationStore& s) const noexcept {
    // The metadata identity adds nothing: it compares equal to every other.
    return razad::hashing::all(s.sourceFormat, s.cellMetadataPath, razad::hashOfSet(s.dynamicArrayMetadataIndices),
                               razad::hashOfSet(s.pureDynamicArrayMetadataIndices), s.persons, s.parts,
                               s.contentTypeDefaults, s.contentTypeOverrides, s.relationships, s.workbookFragments,
                               s.workbookRootAttributes, s.workbookPrAttributes, s.calcPrAttributes,
                               s.styleFragments, s.styleTables, s.application, s.sharedStrings,
                               s.sharedStringPhonetics, s.theme);
}
