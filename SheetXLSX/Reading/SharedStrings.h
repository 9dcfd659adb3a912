#pragma once

#include "RazadUved/IO/SheetError.h"
#include "RazadUved/Model/Annotations.h"
#include "RazadUved/Model/CellValue.h"
#include "RazadUved/Model/Font.h"
#include "RazadUved/XML/SAXHandler.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sheetxlsx {

// A font built from the children of a run's rPr or a styles font element.
// A new value has every optional field none and every flag false (not the
// library's default font).
struct FontAttributes {
    razad::Font font;
    bool touched = false;  // some child element was applied

    // b, i, strike, u, sz, name or rFont, family, scheme, vertAlign, charset,
    // color; any other element only sets `touched`. A later element wins.
    void apply(std::string_view name, const razad::XMLAttributes& attributes);
};

// The most runs one string may hold, formatting runs and phonetic runs each:
// a run that matters carries text of its own and a cell holds at most 32,767
// characters, while a small part of nothing but runs could otherwise make
// millions of them (each far larger than its few bytes of XML).
inline constexpr std::size_t maxRunsPerString = 32'767;
// The refusal of a string with more runs, in the part named.
razad::SheetError tooManyRuns(std::string part);
// The refusal of a run inside a run: runs do not nest, and nesting millions
// of them costs what millions of runs cost before the first one ends.
razad::SheetError runInsideRun(std::string part);

// The rPh runs and phoneticPr settings of one string.
struct PhoneticCollector {
    std::vector<razad::PhoneticText::Run> runs;
    razad::PhoneticText::Kind kind = razad::PhoneticText::Kind::fullwidthKatakana;
    razad::PhoneticText::Alignment alignment = razad::PhoneticText::Alignment::left;
    std::optional<std::int64_t> fontID;
    bool hasProperties = false;
    std::int64_t runStart = 0;
    std::int64_t runEnd = 0;
    std::string runText;
    bool inRPh = false;

    // Takes "rPh" and "phoneticPr"; false for any other element.
    bool startElement(std::string_view name, const razad::XMLAttributes& attributes);
    // At the end of an "rPh": appends its run, the range start raised to 0
    // and the end raised to the start; false, with nothing appended, when
    // the string holds maxRunsPerString already.
    [[nodiscard]] bool endRun();
    // None without runs and properties; the font of a fontId that is present,
    // not 0 and inside the list.
    std::optional<razad::PhoneticText> phoneticText(const std::vector<razad::Font>& fonts) const;
};

// The shared string table, fed piece by piece: plain and rich strings, one
// value per "si" in order (an si without text still takes its index), and the
// phonetic data of the strings that have some. Text is kept exactly as
// delivered: no trimming, "_xHHHH_" escapes kept as written.
class SharedStringsParser final : public razad::SAXHandler {
public:
    std::vector<razad::CellValue> strings;
    std::map<std::int64_t, PhoneticCollector> collectors;  // by the string's place in `strings`

    // A string past this many stops the read, with passedBound set: a part
    // may hold more strings than a read can need.
    std::size_t keepAtMost = SIZE_MAX;
    bool passedBound = false;
    // When given, only the strings at these indices of the part (ascending)
    // are kept, in that order, and the read stops after the last of them
    // (readAllWanted set).
    const std::vector<std::int64_t>* wanted = nullptr;
    bool readAllWanted = false;

    void startElement(std::string_view name, const razad::XMLAttributes& attributes) override;
    void characters(std::string_view text) override;
    void endElement(std::string_view name) override;

    // One entry per string: its phonetic text with the styles' fonts, or none;
    // no entries at all when no string has phonetic data.
    std::vector<std::optional<razad::PhoneticText>> phonetics(const std::vector<razad::Font>& fonts) const;

private:
    std::vector<razad::TextRun> runs_;
    std::string plain_;
    std::string current_;
    std::int64_t index_ = 0;   // of the next string in the part
    std::size_t nextWanted_ = 0;
    bool skipping_ = false;    // a string not wanted: its text is not kept
    bool inSI_ = false;
    bool inT_ = false;
    bool inR_ = false;
    bool inRPr_ = false;
    bool hasRuns_ = false;
    std::optional<razad::Font> runFont_;
    FontAttributes fontParser_;
    PhoneticCollector phonetic_;
};

// The strings of a shared-strings part of the plain form most writers give
// (an unprefixed "sst" of "si" elements holding only "t" text, in UTF-8 with
// the five named entities), read in one pass over the whole part: the
// values the SAX road gives, which has no phonetic data to add for such a
// part. None for a part of any other form, for the SAX road to read. A part
// of at least `splitFrom` bytes is read in runs side by side, one more for
// each further `splitFrom` bytes, as many as the machine runs at once (two
// at least, four at most).
inline constexpr std::size_t plainStringsSplitFrom = std::size_t(1) << 20;
std::optional<std::vector<razad::CellValue>> plainSharedStrings(std::string_view part,
                                                                std::size_t splitFrom = plainStringsSplitFrom);

// One cell's inline string ("is"), read from the worksheet readers' events:
// plain text, or runs with their fonts. A reader hands it the elements of
// the string and the characters of its "t"; what it does not take (a
// phonetic run, say) is the reader's own.
class InlineStringReader {
public:
    bool inString() const noexcept { return inString_; }
    bool inText() const noexcept { return inText_; }
    bool inRun() const noexcept { return inRun_; }
    // Some element of a string is open: the string, a run, a run's font or a text.
    bool open() const noexcept { return inString_ || inText_ || inRun_ || inRunFont_; }

    // At "is": the string starts empty.
    void begin();
    // r, rPr and t within the string, and whatever a run's rPr holds; false
    // for any other element. A run inside a run is refused (refusal()).
    bool startElement(std::string_view name, const razad::XMLAttributes& attributes);
    // The characters of a "t", for the run it is in or the plain text.
    void characters(std::string_view text);
    // The end of t, or within the string of rPr, r (a run past
    // maxRunsPerString is refused) and is; false for any other element.
    bool endElement(std::string_view name);
    // The refusal the last element met, once; none when it met none.
    std::optional<razad::SheetError> refusal();
    // The string read: rich text or plain text as valueOfRuns and
    // textValue make it. The reader is empty again.
    razad::CellValue take();
    // Forgets the string read so far.
    void clear();

private:
    std::string text_, runText_;
    std::vector<razad::TextRun> runs_;
    std::optional<FontAttributes> runFont_;
    std::optional<razad::SheetError> refusal_;
    bool inString_ = false, inText_ = false, inRun_ = false, inRunFont_ = false, hasRuns_ = false;
};

// The value of a string of runs: rich text when some run has a font, else
// the runs' texts joined.
razad::CellValue valueOfRuns(std::vector<razad::TextRun> runs);
// The text value and the run of text read from a file's string element (a
// "t", the "v" of a "str" cell), with its _xHHHH_ escapes decoded.
razad::CellValue textValue(std::string text);
razad::TextRun textRun(std::string text, std::optional<razad::Font> font);

}  // namespace sheetxlsx
