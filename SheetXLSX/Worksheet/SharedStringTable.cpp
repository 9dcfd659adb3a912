/*
 * Gives each distinct cell text a stable position and writes the table as the sst element. Values
 * lie in a vector in position order, guides in a map by position, and an open-addressed slot array
 * finds equal entries by hash. Interning probes the slots and appends on a miss; writing walks the
 * vector, so the order of the entries matches the positions already handed out to cells.
 */
#include "SheetXLSX/Worksheet/SharedStringTable.h"

#include "SheetXLSX/Writing/PieceBuffer.h"
#include "SheetXLSX/Writing/StyleElements.h"
#include "SheetXLSX/Writing/StyleRegistry.h"
#include "SheetXLSX/Writing/WriterSupport.h"

#include "RazadUved/IO/SheetError.h"
#include "RazadUved/Model/Hashing.h"

#include <limits>

namespace sheetxlsx {

namespace {

// A leading or trailing space (U+0020 or U+3000), or any line feed or tab.
bool needsPreserve(std::string_view text) {
    // Without the xml:space attribute a reader may drop such white space, and the text would come
    // back changed.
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

void appendTextElement(std::string& out, std::string_view text) {
    out += needsPreserve(text) ? "<t xml:space=\"preserve\">" : "<t>";
    out += xstringText(text);
    out += "</t>";
}

// The rPh runs and phoneticPr of one entry; nothing without a guide.
void appendPhonetic(std::string& out, const razad::PhoneticText* phonetic, StyleRegistry& styles) {
    if (!phonetic) return;
    for (const auto& run : phonetic->runs) {
        // Negative bounds are raised to 0, so a range of -1 to 2 is written as 0 to 2.
        out += "<rPh sb=\"" + std::to_string(std::max<std::int64_t>(run.rangeStart, 0)) + "\" eb=\"" +
               std::to_string(std::max<std::int64_t>(run.rangeEnd, 0)) + "\">";
        appendTextElement(out, run.text);
        out += "</rPh>";
    }
    // A guide's font gets its id here, during writing, which may add it to the registry. The fonts
    // must therefore be written out after this table, or the id could point at nothing. A guide
    // without a font uses font 0.
    out += "<phoneticPr fontId=\"" + std::to_string(phonetic->font ? styles.fontID(*phonetic->font) : 0) +
           "\" type=\"" + std::string(phoneticTypeName(phonetic->kind)) + "\" alignment=\"" +
           std::string(razad::rawValue(phonetic->alignment)) + "\"/>";
}

void appendEntry(std::string& out, const razad::CellValue& value, const razad::PhoneticText* phonetic,
                 StyleRegistry& styles) {
    if (const std::optional<std::string_view> text = value.textPayload()) {
        out += "<si>";
        appendTextElement(out, *text);
    } else if (const auto* runs = value.runs()) {
        out += "<si>";
        for (const auto& run : *runs) {
            out += "<r>";
            // Inside a run the font's name element is called rFont, hence the explicit names.
            if (run.font) out += fontPropertiesXML(*run.font, "rPr", "rFont");
            appendTextElement(out, run.text);
            out += "</r>";
        }
    } else {
        // A value that is neither text nor runs still takes up an entry, because leaving it out
        // would shift the index of the entries after it.
        out += "<si><t></t></si>";
        return;
    }
    appendPhonetic(out, phonetic, styles);
    out += "</si>";
}

// Slots store position + 1 in 32 bits. The limit keeps that sum from wrapping to 0, which would
// mark a used slot as free.
constexpr std::size_t mostEntries = std::numeric_limits<std::uint32_t>::max() - 1;

}  // namespace

// Whether there is a guide is part of the hash, just as it is part of equality in sameEntry: one
// text with and without a guide makes two entries.
std::uint32_t SharedStringTable::hashOf(const razad::CellValue& value,
                                        const std::optional<razad::PhoneticText>& phonetic) {
    std::size_t seed = value.hash();
    razad::hashing::combine(seed, phonetic.has_value());
    if (phonetic) razad::hashing::combine(seed, std::hash<razad::PhoneticText>{}(*phonetic));
    // The high bits of a multiplication mix every bit of the seed into the 32 kept.
    return std::uint32_t((std::uint64_t(seed) * 0x9E3779B97F4A7C15ull) >> 32);
}

const razad::PhoneticText* SharedStringTable::phoneticAt(std::size_t position) const {
    // Tables without guides skip the hash lookup altogether.
    if (phonetics_.empty()) return nullptr;
    const auto found = phonetics_.find(std::uint32_t(position));
    return found == phonetics_.end() ? nullptr : &found->second;
}

bool SharedStringTable::sameEntry(std::size_t position, const razad::CellValue& value,
                                  const std::optional<razad::PhoneticText>& phonetic) const {
    if (!(values_[position] == value)) return false;
    const razad::PhoneticText* held = phoneticAt(position);
    // Either both sides have equal guides or neither has one.
    return phonetic ? held && *held == *phonetic : !held;
}

// Linear probing. The mask needs a slot count that is a power of two, and the loop ends only at a
// match or a free slot, so the array must be neither empty nor full. With 1024 slots, hash 1030
// starts at slot 6 (1030 & 1023) and goes on to 7 when 6 is taken; after slot 1023 it wraps to 0.
std::size_t SharedStringTable::probe(std::uint32_t hash, const razad::CellValue& value,
                                     const std::optional<razad::PhoneticText>& phonetic) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const Slot& slot = slots_[at];
        if (slot.position == 0) return at;
        if (slot.hash == hash && sameEntry(slot.position - 1, value, phonetic)) return at;
    }
}

// Starts at 1024 slots and doubles from there, which keeps the count a power of two. The stored
// hashes are enough to place the slots again, and no values are compared, since the index holds no
// two equal entries.
void SharedStringTable::grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.position == 0) continue;
        std::size_t at = slot.hash & mask;
        while (slots_[at].position != 0) at = (at + 1) & mask;
        slots_[at] = slot;
    }
}

// Growing comes before probing, because it moves the slots and would make the found index stale.
// The slot and the guide are both recorded from the size before push_back, which is the new
// entry's position. With 1024 slots the 769th value triggers growth (769 * 4 = 3076 > 3072);
// seeded duplicates count towards this too.
void SharedStringTable::append(const razad::CellValue& value, const std::optional<razad::PhoneticText>& phonetic,
                               std::uint32_t hash) {
    if (values_.size() >= mostEntries) {
        throw razad::SheetError::invalidWorkbook("the workbook holds more distinct texts than one file can index");
    }
    // Kept at most three quarters full, so a probe ends soon.
    if ((values_.size() + 1) * 4 > slots_.size() * 3) grow();
    // A seeded duplicate leaves the slot to the first of its kind.
    const std::size_t at = probe(hash, value, phonetic);
    if (slots_[at].position == 0) slots_[at] = Slot{hash, std::uint32_t(values_.size() + 1)};
    if (phonetic) phonetics_.emplace(std::uint32_t(values_.size()), *phonetic);
    values_.push_back(value);
}

SharedStringTable::SharedStringTable(const std::vector<razad::CellValue>& values,
                                     const std::vector<std::optional<razad::PhoneticText>>& phonetics) {
    values_.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        static const std::optional<razad::PhoneticText> none;
        // The list of guides may be shorter than the values; the rest have none.
        const auto& phonetic = i < phonetics.size() ? phonetics[i] : none;
        append(values[i], phonetic, hashOf(values[i], phonetic));
    }
}

std::int64_t SharedStringTable::intern(const razad::CellValue& value,
                                       const std::optional<razad::PhoneticText>& phonetic) {
    const std::uint32_t hash = hashOf(value, phonetic);
    // Before the first append there are no slots, and probe must not run on an empty array.
    if (!slots_.empty()) {
        const Slot& slot = slots_[probe(hash, value, phonetic)];
        if (slot.position != 0) return std::int64_t(slot.position) - 1;
    }
    // append probes again, because growth may have moved the free slot just found.
    append(value, phonetic, hash);
    return std::int64_t(values_.size()) - 1;
}

std::string textElementXML(std::string_view text) {
    std::string out;
    appendTextElement(out, text);
    return out;
}

// The buffer is handed on once an entry takes it past the threshold, so memory depends on the
// threshold and the largest entry, not on the whole table. The reserve leaves room for that
// overshoot.
void SharedStringTable::write(PieceBuffer& pieces, StyleRegistry& styles) const {
    const std::string count = std::to_string(values_.size());
    std::string buffer = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"" + count +
                         "\" uniqueCount=\"" + count + "\">";
    buffer.reserve(PieceBuffer::threshold + 4096);
    for (std::size_t i = 0; i < values_.size(); ++i) {
        appendEntry(buffer, values_[i], phoneticAt(i), styles);
        if (buffer.size() >= PieceBuffer::threshold) {
            pieces.append(buffer);
            buffer.clear();
        }
    }
    buffer += "</sst>";
    pieces.append(buffer);
}

std::string SharedStringTable::xml(StyleRegistry& styles) const {
    std::string out;
    PieceBuffer pieces([&out](razad::ByteView bytes) {
        out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    });
    write(pieces, styles);
    // The flush must come before the return, so that bytes still held by the buffer reach the
    // text.
    pieces.flush();
    return out;
}

}  // namespace sheetxlsx
