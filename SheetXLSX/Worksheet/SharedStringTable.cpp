#include "SheetXLSX/Worksheet/SharedStringTable.h"

#include "SheetXLSX/Writing/StyleElements.h"
#include "SheetXLSX/Writing/StyleRegistry.h"
#include "SheetXLSX/Writing/WriterSupport.h"

#include "RazadUved/Model/Hashing.h"

namespace sheetxlsx {

namespace {

// A leading or trailing space (U+0020 or U+3000), or any line feed or tab.
bool needsPreserve(std::string_view text) {
    if (text.find_first_of("\n\t") != std::string_view::npos) return true;
    constexpr std::string_view ideographicSpace = "\xE3\x80\x80";
    return text.starts_with(' ') || text.ends_with(' ') || text.starts_with(ideographicSpace) ||
           text.ends_with(ideographicSpace);
}

// The schema spells the hiragana type with a capital letter, and readers
// that check the list (openpyxl) refuse the whole file otherwise.
std::string_view phoneticTypeName(razad::PhoneticText::Kind kind) {
    return kind == razad::PhoneticText::Kind::hiragana ? "Hiragana" : razad::rawValue(kind);
}

}  // namespace

std::size_t SharedStringTable::EntryHash::operator()(const Entry& entry) const noexcept {
    std::size_t seed = entry.value.hash();
    razad::hashing::combine(seed, entry.phonetic.has_value());
    if (entry.phonetic) razad::hashing::combine(seed, std::hash<razad::PhoneticText>{}(*entry.phonetic));
    return seed;
}

SharedStringTable::SharedStringTable(const std::vector<razad::CellValue>& values,
                                     const std::vector<std::optional<razad::PhoneticText>>& phonetics) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        Entry entry{values[i], i < phonetics.size() ? phonetics[i] : std::nullopt};
        index_.try_emplace(entry, static_cast<std::int64_t>(items_.size()));
        items_.push_back(std::move(entry));
    }
}

std::int64_t SharedStringTable::intern(const razad::CellValue& value,
                                       const std::optional<razad::PhoneticText>& phonetic) {
    Entry entry{value, phonetic};
    const auto [found, added] = index_.try_emplace(std::move(entry), static_cast<std::int64_t>(items_.size()));
    if (added) items_.push_back(found->first);
    return found->second;
}

std::string textElementXML(std::string_view text) {
    std::string out = needsPreserve(text) ? "<t xml:space=\"preserve\">" : "<t>";
    out += xstringText(text);
    out += "</t>";
    return out;
}

std::string phoneticXML(const std::optional<razad::PhoneticText>& phonetic, StyleRegistry& styles) {
    if (!phonetic) return {};
    std::string out;
    for (const auto& run : phonetic->runs) {
        out += "<rPh sb=\"" + std::to_string(std::max<std::int64_t>(run.rangeStart, 0)) + "\" eb=\"" +
               std::to_string(std::max<std::int64_t>(run.rangeEnd, 0)) + "\">" + textElementXML(run.text) + "</rPh>";
    }
    out += "<phoneticPr fontId=\"" + std::to_string(phonetic->font ? styles.fontID(*phonetic->font) : 0) +
           "\" type=\"" + std::string(phoneticTypeName(phonetic->kind)) + "\" alignment=\"" +
           std::string(razad::rawValue(phonetic->alignment)) + "\"/>";
    return out;
}

std::string SharedStringTable::xml(StyleRegistry& styles) const {
    const std::string count = std::to_string(items_.size());
    std::string out = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"" + count +
                      "\" uniqueCount=\"" + count + "\">";
    for (const auto& entry : items_) {
        if (const std::optional<std::string_view> text = entry.value.textPayload()) {
            out += "<si>" + textElementXML(*text) + phoneticXML(entry.phonetic, styles) + "</si>";
        } else if (const auto* runs = entry.value.runs()) {
            out += "<si>";
            for (const auto& run : *runs) {
                out += "<r>";
                if (run.font) out += fontPropertiesXML(*run.font, "rPr", "rFont");
                out += textElementXML(run.text) + "</r>";
            }
            out += phoneticXML(entry.phonetic, styles) + "</si>";
        } else {
            out += "<si><t></t></si>";
        }
    }
    out += "</sst>";
    return out;
}

}  // namespace sheetxlsx
