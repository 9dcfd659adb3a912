#pragma once

#include "RazadUved/Model/Annotations.h"
#include "RazadUved/Model/CellValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace sheetxlsx {

class PieceBuffer;
class StyleRegistry;

// The distinct cell texts of one package write, by 0-based position. An
// entry is a value (text or rich text) with its phonetic guide. Each entry
// costs its value (which shares the model's text) and a hash slot; a guide is
// held apart, by position, only where there is one. One save, one thread.
class SharedStringTable {
public:
    SharedStringTable() = default;
    // Seeded: every value keeps its position, duplicates included.
    SharedStringTable(const std::vector<razad::CellValue>& values,
                      const std::vector<std::optional<razad::PhoneticText>>& phonetics);

    // The entry's position, appended when new. Fails (SheetError) only past
    // 4,294,967,294 entries.
    std::int64_t intern(const razad::CellValue& value, const std::optional<razad::PhoneticText>& phonetic);
    std::size_t size() const noexcept { return values_.size(); }
    bool empty() const noexcept { return values_.empty(); }

    // The sst element (no declaration) into `pieces`, handed on in runs as
    // the entries are written; phonetic fonts are interned in the registry.
    // Fails only with the buffer's sink error.
    void write(PieceBuffer& pieces, StyleRegistry& styles) const;
    // The same element as one text.
    std::string xml(StyleRegistry& styles) const;

private:
    // A slot of the open-addressed index: 32 bits of the entry's hash and
    // its position + 1 (0 marks a free slot).
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t position = 0;
    };
    static std::uint32_t hashOf(const razad::CellValue& value, const std::optional<razad::PhoneticText>& phonetic);
    bool sameEntry(std::size_t position, const razad::CellValue& value,
                   const std::optional<razad::PhoneticText>& phonetic) const;
    const razad::PhoneticText* phoneticAt(std::size_t position) const;
    // The position of an equal entry, or of the free slot where it belongs.
    std::size_t probe(std::uint32_t hash, const razad::CellValue& value,
                      const std::optional<razad::PhoneticText>& phonetic) const;
    void append(const razad::CellValue& value, const std::optional<razad::PhoneticText>& phonetic, std::uint32_t hash);
    void grow();

    std::vector<razad::CellValue> values_;
    std::unordered_map<std::uint32_t, razad::PhoneticText> phonetics_;
    std::vector<Slot> slots_;
};

// A <t> element, with xml:space="preserve" when the text needs it.
std::string textElementXML(std::string_view text);

}  // namespace sheetxlsx
