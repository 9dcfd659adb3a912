/*
 * Reads a workbook's shared strings and holds no more of them than the worksheets' cells could
 * name. readSharedStrings turns the worksheet sizes into a bound and tries up to three reads in
 * turn: the plain one-pass read, an event-driven read that stops past the bound, and last a read
 * of just the indices that ReferenceCollector gathers from the cells. Strings are held by place,
 * and the last road alone fills the indices that map a place back to the part. byIndex and
 * phonetics work on whichever form was filled.
 */
#include "SheetXLSX/Reading/SharedStringsRead.h"

#include "SheetXLSX/Package/PartExtraction.h"
#include "SheetXLSX/Reading/AttributeReading.h"

#include "RazadUved/IO/SheetError.h"
#include "RazadUved/XML/SAXHandler.h"

#include <algorithm>

namespace sheetxlsx {

using razad::CellValue;

namespace {

// The "v" texts of the cells whose "t" is "s".
class ReferenceCollector final : public razad::SAXHandler {
public:
    std::vector<std::int64_t> indices;

    void startElement(std::string_view name, const razad::XMLAttributes& attributes) override {
        if (name == "c") {
            // A cell without t, or with another type, turns the flag off, so the v of a number
            // cell is not taken for an index.
            const auto type = attributes.get("t");
            inSharedCell_ = type && *type == "s";
        } else if (name == "v" && inSharedCell_) {
            inV_ = true;
            text_.clear();
        }
    }
    void characters(std::string_view text) override {
        // An index needs few digits, so the text stops growing once 64 characters are held, though
        // the piece that crosses the mark goes in whole.
        if (inV_ && text_.size() < 64) text_.append(text);
    }
    void endElement(std::string_view name) override {
        if (name == "v" && inV_) {
            inV_ = false;
            // Text that is no integer, or a negative one, adds nothing. Repeated indices are added
            // again and removed later by sharedStringReferences.
            if (const auto index = parseInteger(trimmedCellText(text_, false)); index && *index >= 0)
                indices.push_back(*index);
        } else if (name == "c") {
            inSharedCell_ = false;
        }
    }

private:
    std::string text_;
    bool inSharedCell_ = false;
    bool inV_ = false;
};

// Runs the part through the parser, which may stop it once it has what it
// needs (`enough`); any other stop passes on.
void parseUntilEnough(const razad::ZipArchive& archive, const std::string& path, SharedStringsParser& parser) {
    // The parser ends a read early by throwing, so an exception counts as success when one of its
    // two flags is set.
    try {
        parsePartPieces(archive, path, parser);
    } catch (...) {
        if (!parser.passedBound && !parser.readAllWanted) throw;
    }
}

razad::ConversionWarning boundWarning(const std::string& path, std::int64_t bound, std::size_t named) {
    return razad::ConversionWarning{
        razad::ConversionWarning::Kind::dropped, razad::ConversionWarning::Subject::other, std::nullopt, std::nullopt,
        "the shared strings part " + path + " holds more strings than the sheets' cells can name (at most " +
            std::to_string(bound) + "): the " + std::to_string(named) +
            (named == 1 ? " string the cells name is" : " strings the cells name are") +
            " read, and the strings no cell names are left out",
        std::nullopt};
}

}  // namespace

std::vector<std::int64_t> sharedStringReferences(const razad::ZipArchive& archive,
                                                 const std::vector<std::string>& worksheets) {
    ReferenceCollector collector;
    for (const std::string& path : worksheets) {
        if (!archive.entry(path)) continue;
        try {
            parsePartPieces(archive, path, collector);
        } catch (...) {
            // The sheet's own read reports what is wrong with it.
            passOnWhatIsNoFaultOfThePart();
        }
    }
    // The parser takes its wanted list ascending, and unique needs equal values side by side: 7,
    // 2, 7 becomes 2, 7.
    std::sort(collector.indices.begin(), collector.indices.end());
    collector.indices.erase(std::unique(collector.indices.begin(), collector.indices.end()), collector.indices.end());
    return std::move(collector.indices);
}

SharedStringsRead readSharedStrings(const razad::ZipArchive& archive, const std::string& path,
                                    const std::vector<std::string>& worksheets) {
    std::int64_t cellBytes = 0;
    for (const std::string& sheet : worksheets) {
        if (const auto* entry = archive.find(sheet)) cellBytes += std::max<std::int64_t>(entry->uncompressedSize, 0);
    }
    // The division rounds down: 2,100 bytes of worksheets allow 100 strings, 20 bytes allow none.
    const std::int64_t bound = cellBytes / shortestSharedStringCell;

    SharedStringsRead read;
    // A plain result above the bound is dropped as a whole, and the event-driven reads below take
    // over.
    if (auto plain = plainSharedStringsPart(archive, path); plain && std::int64_t(plain->size()) <= bound) {
        read.strings = std::move(*plain);
        return read;
    }
    {
        SharedStringsParser parser;
        parser.keepAtMost = std::size_t(bound);
        parseUntilEnough(archive, path, parser);
        if (!parser.passedBound) {
            read.strings = std::move(parser.strings);
            read.collectors = std::move(parser.collectors);
            return read;
        }
    }
    // More strings than the cells could name: those they name, and no others.
    std::vector<std::int64_t> named = sharedStringReferences(archive, worksheets);
    SharedStringsParser parser;
    parser.wanted = &named;
    // When the cells name nothing the part is not read again, and the result is an empty list with
    // its warning.
    if (!named.empty()) parseUntilEnough(archive, path, parser);
    // Indices past the part's last string name none.
    named.resize(parser.strings.size());
    // The count is taken here because the next line moves the strings out of the parser.
    read.warning = boundWarning(path, bound, parser.strings.size());
    read.strings = std::move(parser.strings);
    read.collectors = std::move(parser.collectors);
    read.indices = std::move(named);
    return read;
}

std::vector<std::optional<razad::PhoneticText>> SharedStringsRead::phonetics(const std::vector<razad::Font>& fonts) const {
    if (collectors.empty()) return {};
    std::vector<std::optional<razad::PhoneticText>> result(strings.size());
    for (const auto& [place, collector] : collectors) {
        if (place >= 0 && place < static_cast<std::int64_t>(result.size()))
            result[static_cast<std::size_t>(place)] = collector.phoneticText(fonts);
    }
    return result;
}

std::vector<CellValue> SharedStringsRead::byIndex() const {
    if (!indices) return strings;
    // Sized by the highest index, which is the last as they ascend: indices 2 and 5 give six
    // entries, of which 0, 1, 3 and 4 stay empty.
    std::vector<CellValue> out(indices->empty() ? 0 : std::size_t(indices->back() + 1), CellValue::text(""));
    for (std::size_t i = 0; i < indices->size(); ++i) out[std::size_t((*indices)[i])] = strings[i];
    return out;
}

}  // namespace sheetxlsx
