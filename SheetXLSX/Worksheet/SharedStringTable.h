#pragma once

#include "RazadUved/Model/Annotations.h"
#include "RazadUved/Model/CellValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace sheetxlsx {

class StyleRegistry;

// The distinct cell texts of one package write, by 0-based position. An
// entry is a value (text or rich text) with its phonetic guide. One save, one thread.
class SharedStringTable {
public:
    struct Entry {
        razad::CellValue value;
        std::optional<razad::PhoneticText> phonetic;
        bool operator==(const Entry&) const = default;
    };

    SharedStringTable() = default;
    // Seeded: every value keeps its position, duplicates included.
    SharedStringTable(const std::vector<razad::CellValue>& values,
                      const std::vector<std::optional<razad::PhoneticText>>& phonetics);

    // The entry's position, appended when new.
    std::int64_t intern(const razad::CellValue& value, const std::optional<razad::PhoneticText>& phonetic);
    std::size_t size() const noexcept { return items_.size(); }
    bool empty() const noexcept { return items_.empty(); }

    // The sst element (no declaration); phonetic fonts are interned in the registry.
    std::string xml(StyleRegistry& styles) const;

private:
    struct EntryHash {
        std::size_t operator()(const Entry& entry) const noexcept;
    };
    std::vector<Entry> items_;
    std::unordered_map<Entry, std::int64_t, EntryHash> index_;
};

// The rPh runs and phoneticPr of one entry; empty without a guide.
std::string phoneticXML(const std::optional<razad::PhoneticText>& phonetic, StyleRegistry& styles);
// A <t> element, with xml:space="preserve" when the text needs it.
std::string textElementXML(std::string_view text);

}  // namespace sheetxlsx
