// The whole-sheet write: the sheet's choice, the loss warnings, the layout of
// rows and fields, quoting and the encoding.
#include "SheetCSV/CSVCodec.h"

#include "RazadUved/Container/Bytes.h"
#include "RazadUved/IO/Processors.h"
#include "RazadUved/Model/NumberFormat.h"
#include "RazadUved/Model/ShortestNumberText.h"
#include "RazadUved/XML/UTF8Text.h"
#include "SheetCSV/DatePattern.h"
#include "SheetCSV/TextConversion.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace razad {

namespace {

using Kind = ConversionWarning::Kind;
using Subject = ConversionWarning::Subject;

ConversionWarning warning(Kind kind, Subject subject, std::optional<std::string> sheet, std::optional<CellRef> cell,
                          std::string message) {
    return ConversionWarning{kind, subject, std::move(sheet), cell, std::move(message), std::nullopt};
}

// Zero-padded decimal digits, without printf (dates are the commonest typed cells).
std::string twoDigits(std::int64_t value, int width = 2) {
    if (value < 0 || value >= 1'000'000'000) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%0*lld", width, static_cast<long long>(value));
        return buffer;
    }
    char digits[12];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    const std::size_t length = std::size_t(end - digits);
    std::string out(length < std::size_t(width) ? std::size_t(width) - length : 0, '0');
    out.append(digits, length);
    return out;
}

std::string timeText(const TimeOfDay& time) {
    std::string out = twoDigits(time.hour) + ":" + twoDigits(time.minute) + ":" + twoDigits(time.second);
    if (time.nanosecond != 0) out += "." + twoDigits(time.nanosecond / 1'000'000, 3);
    return out;
}

// Whether the cell's own style is more than a temporal format on a temporal value.
bool carriesFormatting(const Cell& cell) {
    if (const OptionalCellValue& value = cell.value(); value && value->kind() == CellValue::Kind::formula)
        return true;
    if (!cell.styleRef()) return false;
    const CellStyle& style = cell.style();
    const CellStyle& standard = CellStyle::standard();
    CellStyle withoutFormat = style;
    withoutFormat.numberFormat = standard.numberFormat;
    if (!(withoutFormat == standard)) return true;
    if (style.numberFormat == standard.numberFormat) return false;
    const bool temporal = cell.value() && cell.value()->isTemporal();
    return !(temporal && NumberFormat::temporalKind(style.numberFormat));
}

const Sheet& chosenSheet(const Workbook& workbook, const CSVWriteOptions& options) {
    if (workbook.sheets.empty()) throw SheetError::invalidWorkbook("workbook has no sheets");
    if (!options.sheet) return workbook.activeSheet();
    for (const Sheet& sheet : workbook.sheets)
        if (sheet.name == *options.sheet) return sheet;
    throw SheetError::invalidWorkbook("no sheet named " + *options.sheet);
}

std::vector<ConversionWarning> lossWarnings(const Workbook& workbook, const Sheet& sheet) {
    std::vector<ConversionWarning> warnings;
    const std::size_t sheets = workbook.sheets.size();
    if (sheets > 1)
        warnings.push_back(warning(Kind::dropped, Subject::sheets, std::nullopt, std::nullopt,
                                   std::to_string(sheets - 1) + " other sheet(s) not written: CSV holds a single sheet"));
    if (sheet.tables.size() > 1)
        warnings.push_back(warning(Kind::dropped, Subject::tables, sheet.name, std::nullopt,
                                   std::to_string(sheet.tables.size() - 1) +
                                       " other table(s) not written: CSV holds a single table (write .numbers to keep them)"));
    if (!sheet.images.empty())
        warnings.push_back(warning(Kind::dropped, Subject::objects, sheet.name, std::nullopt,
                                   std::to_string(sheet.images.size()) +
                                       " image(s) not written: CSV holds values only (write .xlsx to keep them)"));
    if (!sheet.charts.empty())
        warnings.push_back(warning(Kind::dropped, Subject::objects, sheet.name, std::nullopt,
                                   std::to_string(sheet.charts.size()) +
                                       " chart(s) not written: CSV holds values only (write .xlsx to keep them)"));
    return warnings;
}

// The position of the first byte of `text` that is one of the four, or its
// size: eight bytes a step, as a field of prose is mostly none of them.
std::size_t firstOfFour(std::string_view text, char a, char b, char c, char d) {
    constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    // The high bit of each byte of `word` equal to the byte of `spread`; a
    // false mark can only follow a true one, so the lowest mark is exact.
    const auto equal = [](std::uint64_t word, std::uint64_t spread) {
        const std::uint64_t x = word ^ spread;
        return (x - ones) & ~x & highs;
    };
    const std::uint64_t sa = ones * std::uint8_t(a), sb = ones * std::uint8_t(b), sc = ones * std::uint8_t(c),
                        sd = ones * std::uint8_t(d);
    std::size_t at = 0;
    // The first byte in memory is the word's lowest only on a little-endian machine.
    for (; std::endian::native == std::endian::little && at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, 8);
        if (const std::uint64_t marks = equal(word, sa) | equal(word, sb) | equal(word, sc) | equal(word, sd))
            return at + std::size_t(std::countr_zero(marks)) / 8;
    }
    for (; at < text.size(); ++at) {
        const char x = text[at];
        if (x == a || x == b || x == c || x == d) return at;
    }
    return text.size();
}

}  // namespace

struct CSVCodec::FieldRenderer::DatePrinter {
    DatePattern pattern;
};

CSVCodec::FieldRenderer::FieldRenderer(const CSVWriteOptions& options) : options_(options) {
    if (options.dateFormat) printer_ = std::make_unique<DatePrinter>(DatePrinter{DatePattern(*options.dateFormat)});
}

CSVCodec::FieldRenderer::~FieldRenderer() = default;
CSVCodec::FieldRenderer::FieldRenderer(FieldRenderer&&) noexcept = default;

std::string CSVCodec::FieldRenderer::render(const CellValue& value, std::int64_t row, std::int64_t column,
                                            const std::string& sheet, std::vector<ConversionWarning>& warnings) const {
    switch (value.kind()) {
    case CellValue::Kind::text:
    case CellValue::Kind::integer:
    case CellValue::Kind::number:
    case CellValue::Kind::error:
    case CellValue::Kind::duration:
    case CellValue::Kind::richText: return value.displayText();
    case CellValue::Kind::boolean: return *value.boolValue() ? "TRUE" : "FALSE";
    case CellValue::Kind::date: {
        const CivilDateTime date = *value.dateValue();
        if (printer_) return printer_->pattern.format(date);
        std::string out = twoDigits(date.date.year, 4);
        out += '-';
        out += twoDigits(date.date.month);
        out += '-';
        out += twoDigits(date.date.day);
        if (!date.isMidnight()) out += "T" + timeText(date.time);
        return out;
    }
    case CellValue::Kind::time: return timeText(*value.timeValue());
    case CellValue::Kind::formula:
        if (const CellValue* cached = value.cachedValue()) return render(*cached, row, column, sheet, warnings);
        warnings.push_back(warning(Kind::degraded, Subject::other, sheet, CellRef{row, column},
                                   "formula without a cached value written as text"));
        return value.displayText();
    }
    return {};
}

namespace {

// The field, quoted as it needs (`always`: quoted whatever it holds), onto
// any text that appends like std::string.
template <typename Text>
void appendQuoted(Text& out, std::string_view field, char32_t delimiterScalar, char32_t quoteScalar,
                  bool always = false) {
    bool quoted = always || (!field.empty() && (field.front() == ' ' || field.back() == ' '));
    if (delimiterScalar < 0x80 && quoteScalar < 0x80) {
        // Byte by byte: ASCII delimiter and quote can only match whole characters.
        const char d = static_cast<char>(delimiterScalar), q = static_cast<char>(quoteScalar);
        const std::size_t first = firstOfFour(field, d, q, '\r', '\n');
        if (first == field.size() && !quoted) {
            out += field;
            return;
        }
        // No quote comes before the first of the four; each one after is doubled.
        out += q;
        std::size_t at = 0;
        for (std::size_t from = first; from < field.size();) {
            const void* found = std::memchr(field.data() + from, q, field.size() - from);
            if (!found) break;
            const std::size_t quote = std::size_t(static_cast<const char*>(found) - field.data());
            out.append(field.data() + at, quote + 1 - at);
            out += q;
            at = from = quote + 1;
        }
        out.append(field.data() + at, field.size() - at);
        out += q;
        return;
    }
    std::string delimiter, quote;
    appendUTF8(delimiter, delimiterScalar);
    appendUTF8(quote, quoteScalar);
    quoted = quoted || field.find(delimiter) != std::string_view::npos || field.find(quote) != std::string_view::npos ||
             field.find_first_of("\r\n") != std::string_view::npos;
    if (!quoted) {
        out += field;
        return;
    }
    out += quote;
    for (std::size_t at = 0; at < field.size();) {
        if (field.compare(at, quote.size(), quote) == 0) {
            out += quote;
            out += quote;
            at += quote.size();
        } else {
            out += field[at++];
        }
    }
    out += quote;
}

}  // namespace

void CSVCodec::appendQuotedField(std::string& out, std::string_view field, char32_t delimiter, char32_t quote) {
    appendQuoted(out, field, delimiter, quote);
}

std::string CSVCodec::quoteField(std::string_view field, char32_t delimiter, char32_t quote) {
    std::string out;
    appendQuotedField(out, field, delimiter, quote);
    return out;
}

Bytes CSVCodec::encodeText(std::string_view text, const std::function<std::vector<WrittenCell>()>& cells,
                           const std::string& sheet, const CSVWriteOptions& options,
                           std::vector<ConversionWarning>& warnings) {
    const std::string name(encodingName(options.encoding));
    std::optional<Bytes> bytes = csvtext::encode(options.encoding, text);
    if (!bytes) {
        std::vector<CellRef> failing;
        for (const WrittenCell& cell : cells())
            if (!csvtext::encode(options.encoding, cell.text)) failing.push_back(CellRef{cell.row, cell.column});
        if (!options.lossy)
            throw SheetError::unsupportedFeature("text at " + (failing.empty() ? std::string("?") : failing[0].a1Text()) +
                                                 " cannot be represented in " + name);
        for (const CellRef& ref : failing)
            warnings.push_back(warning(Kind::degraded, Subject::other, sheet, ref,
                                       "text cannot be represented in " + name + "; unencodable characters replaced"));
        bytes = csvtext::encodeLossily(options.encoding, text);
        if (!bytes) throw SheetError::unsupportedFeature("text cannot be encoded in " + name);
    }
    if (!options.includesBOM) return std::move(*bytes);
    Bytes marked;
    switch (options.encoding) {
    case TextEncoding::utf8: marked = {0xEF, 0xBB, 0xBF}; break;
    case TextEncoding::utf16LittleEndian: marked = {0xFF, 0xFE}; break;
    case TextEncoding::utf16BigEndian: marked = {0xFE, 0xFF}; break;
    case TextEncoding::utf32LittleEndian: marked = {0xFF, 0xFE, 0x00, 0x00}; break;
    case TextEncoding::utf32BigEndian: marked = {0x00, 0x00, 0xFE, 0xFF}; break;
    default: return std::move(*bytes);
    }
    marked.insert(marked.end(), bytes->begin(), bytes->end());
    return marked;
}

namespace {

// Whether a cell's style holder is more than a temporal format on a temporal
// value, remembered for the last holder seen: cells share a few holders (the
// default date format above all), and the full check copies a style.
class FormattingCheck {
public:
    bool carries(const Cell& cell) {
        const OptionalCellValue& value = cell.value();
        if (value && value->kind() == CellValue::Kind::formula) return true;
        if (!cell.styleRef()) return false;
        const bool temporal = value && value->isTemporal();
        if (cell.styleRef().get() != holder_ || temporal != temporal_) {
            holder_ = cell.styleRef().get();
            temporal_ = temporal;
            answer_ = carriesFormatting(cell);
        }
        return answer_;
    }

private:
    const void* holder_ = nullptr;
    bool temporal_ = false;
    bool answer_ = false;
};

// Appends `value` zero-padded to `width` digits; for 0 <= value < 10^width.
template <typename Text>
void appendPadded(Text& out, std::int64_t value, int width) {
    char digits[8];
    for (int i = width - 1; i >= 0; --i) {
        digits[i] = char('0' + value % 10);
        value /= 10;
    }
    out.append(digits, std::size_t(width));
}

// A band's text, in the container layer's buffers, which leave what is
// written over unfilled.
using BandText = std::basic_string<char, std::char_traits<char>, UninitialisedAllocator<char>>;

// One band of rows laid out as text: each row from column 1 to `width`,
// fields joined by the delimiter, the cells' text quoted where needed.
struct Band {
    std::int64_t firstRow = 1;
    std::int64_t lastRow = 0;
    BandText text;
    std::vector<ConversionWarning> warnings;  // from rendering, row-major
    bool formatted = false;                   // some cell carries formatting
    std::exception_ptr failure;
};

struct Layout {
    const CellStore& cells;
    const CSVWriteOptions& options;
    const std::string& sheet;
    std::string_view delimiter;
    std::string_view newline;
    std::int64_t width;
    std::size_t bytesPerRow;  // expected, for the reservation
    // Whether the text this writer makes of numbers, booleans and dates (digits,
    // signs, ".", ":", "e", "T", "nan", "inf", "TRUE", "FALSE") can never hold
    // the delimiter or the quote, and so never needs quoting.
    bool plainNeedsNoQuotes;
    // Every field quoted, the empty ones too: "" between the delimiters.
    bool quotesAll;
    std::string_view emptyQuoted;

    // `scratch` holds a field's text before quoting; it keeps its room from
    // field to field, so rendering allocates nothing.
    void appendField(BandText& out, std::string& scratch, const CSVCodec::FieldRenderer& renderer,
                     const CellValue& value, std::int64_t row, std::int64_t column, Band& band) const {
        const char32_t d = options.dialect.delimiter, q = options.dialect.quote;
        const bool plain = plainNeedsNoQuotes && !quotesAll;
        scratch.clear();
        switch (value.kind()) {
        case CellValue::Kind::text: appendQuoted(out, *value.textPayload(), d, q, quotesAll); return;
        case CellValue::Kind::integer: {
            char digits[24];
            const auto [end, error] = std::to_chars(digits, digits + sizeof digits, *value.integerValue());
            if (plain) out.append(digits, end);
            else appendQuoted(out, std::string_view(digits, std::size_t(end - digits)), d, q, quotesAll);
            return;
        }
        case CellValue::Kind::number: appendNumberDisplayText(scratch, value.decimalValue()->toDouble()); break;
        case CellValue::Kind::boolean: scratch += *value.boolValue() ? "TRUE" : "FALSE"; break;
        case CellValue::Kind::date: {
            const CivilDateTime date = *value.dateValue();
            const CivilDate& day = date.date;
            if (!options.dateFormat && date.isMidnight() && day.year >= 0 && day.year <= 9999 && day.month >= 0 &&
                day.month <= 99 && day.day >= 0 && day.day <= 99) {
                appendPadded(scratch, day.year, 4);
                scratch += '-';
                appendPadded(scratch, day.month, 2);
                scratch += '-';
                appendPadded(scratch, day.day, 2);
                break;
            }
            appendQuoted(out, renderer.render(value, row, column, sheet, band.warnings), d, q, quotesAll);
            return;
        }
        default:
            appendQuoted(out, renderer.render(value, row, column, sheet, band.warnings), d, q, quotesAll);
            return;
        }
        if (plain) out += scratch;
        else appendQuoted(out, scratch, d, q, quotesAll);
    }

    void render(Band& band) const {
        BandText& out = band.text;
        out.reserve(std::size_t(band.lastRow - band.firstRow + 1) * bytesPerRow);
        FormattingCheck formatting;
        std::string scratch;
        // A renderer per band: a date pattern serves one thread at a time.
        const CSVCodec::FieldRenderer renderer(options);
        std::int64_t row = band.firstRow;
        std::int64_t column = 0;  // the last field written in the row, 0 before the first
        // The delimiters before field `to`, and the empty fields between.
        const auto fieldsUpTo = [&](std::int64_t to) {
            for (std::int64_t k = std::max<std::int64_t>(column, 1); k < to; ++k) {
                if (k > column) out += emptyQuoted;
                out += delimiter;
            }
            column = to;
        };
        const auto endRow = [&] {
            const bool lastIsEmpty = column < width;
            fieldsUpTo(width);
            if (lastIsEmpty) out += emptyQuoted;
            out += newline;
            ++row;
            column = 0;
            // The first rows tell the band's size better than a guess per
            // cell (long texts): room for the rest at once, not by doubling.
            if (row == band.firstRow + 16 && band.lastRow >= row) {
                const std::size_t perRow = out.size() / 16 + 1;
                out.reserve(out.size() + std::size_t(band.lastRow - row + 1) * perRow * 9 / 8);
            }
        };
        const CellRange area{band.firstRow, 1, band.lastRow, width, std::nullopt};
        cells.forEachRowMajor(area, [&](std::int64_t r, std::int64_t c, const Cell& cell) {
            if (!band.formatted) band.formatted = formatting.carries(cell);
            const OptionalCellValue& value = cell.value();
            if (!value) return;
            while (row < r) endRow();
            fieldsUpTo(c);
            appendField(out, scratch, renderer, *value, r, c, band);
        });
        while (row <= band.lastRow) endRow();
    }
};

// Room in `text` for `more` bytes, `rowsDone` of `rows` laid out with
// them. The first rows can be shorter than the rest (numbers that grow):
// when the text outgrows its room, the room is made for what the rows so far
// foretell and half again, once, while the text is still short, rather than
// doubled again and again, each time copied into memory touched anew. Room
// not written to costs no memory.
template <typename Text>
void makeRoom(Text& text, std::size_t more, std::int64_t rowsDone, std::int64_t rows) {
    const std::size_t needed = text.size() + more;
    if (needed <= text.capacity()) return;
    const double foretold = double(needed) / double(std::max<std::int64_t>(rowsDone, 1)) * double(rows);
    text.reserve(std::max({needed, 2 * text.capacity(), std::size_t(foretold * 1.5)}));
}

// The text of a sheet as bands of whole tile rows, about `bandBytes` each,
// rendered in order by helpers while the calling thread hands each finished
// band on and gives its room to a band further on. The text is that of one
// pass, as every row is laid out on its own; what is held besides it is a
// few bands, not the whole text a second time (on a machine that charges for
// each page a process touches first, the copy cost more than the layout).
class BandPipeline {
public:
    static constexpr std::size_t bandBytes = std::size_t(1) << 20;

    BandPipeline(const Layout& layout, std::int64_t rows) : layout_(layout), rows_(rows) {}

    // Calls expect(bytes) once with the expected length of the whole text,
    // then take(text, rows) for each band in order, with the rows laid out
    // so far; the bands' warnings go to `warnings` in row-major order.
    // Failures of rendering or of `take` pass through once every helper has
    // stopped.
    template <typename Expect, typename Take>
    void run(Expect&& expect, Take&& take, std::vector<ConversionWarning>& warnings, bool& formatted) {
        if (rows_ == 0) return;
        Band first;
        first.lastRow = std::min<std::int64_t>(16, rows_);
        layout_.render(first);
        // The first tile row tells the rows' length, long texts and all.
        const std::size_t perRow = std::max<std::size_t>(1, first.text.size() / std::size_t(first.lastRow));
        expect(first.text.size() + std::size_t(rows_ - first.lastRow) * perRow * 9 / 8);
        rowsPerBand_ = std::max<std::int64_t>(16, std::int64_t(bandBytes / perRow) / 16 * 16);
        bandsAfterFirst_ = (rows_ - first.lastRow + rowsPerBand_ - 1) / rowsPerBand_;
        hand(first, take, warnings, formatted);
        if (bandsAfterFirst_ == 0) return;
        std::vector<std::jthread> helpers;
        // Joining the bands is light beside laying them out: with two
        // processors or more, a helper for each, up to four.
        const unsigned processors = availableProcessors();
        const std::int64_t wanted =
            processors < 2 ? 0 : std::min<std::int64_t>(std::min(processors, 4u), bandsAfterFirst_);
        slots_ = std::vector<Slot>(std::size_t(std::max<std::int64_t>(wanted, 0) + 2));
        try {
            for (std::int64_t i = 0; i < wanted; ++i) helpers.emplace_back([this] { renderBands(); });
        } catch (const std::system_error&) {
        }
        if (helpers.empty()) {
            // One processor, or no helper to be had: one band at a time, here.
            for (std::int64_t k = 0; k < bandsAfterFirst_; ++k) {
                Band& band = slots_[0].band;
                prepare(band, k);
                layout_.render(band);
                hand(band, take, warnings, formatted);
            }
            return;
        }
        try {
            for (std::int64_t k = 0; k < bandsAfterFirst_; ++k) {
                Slot& slot = slots_[std::size_t(k) % slots_.size()];
                {
                    std::unique_lock lock(mutex_);
                    changed_.wait(lock, [&] { return slot.state == Slot::ready; });
                }
                if (slot.band.failure) std::rethrow_exception(slot.band.failure);
                hand(slot.band, take, warnings, formatted);
                {
                    const std::lock_guard lock(mutex_);
                    slot.state = Slot::free;
                }
                changed_.notify_all();
            }
        } catch (...) {
            {
                const std::lock_guard lock(mutex_);
                stopping_ = true;
            }
            changed_.notify_all();
            throw;
        }
    }

private:
    struct Slot {
        enum State { free, rendering, ready };
        State state = free;
        Band band;
    };

    // Band k after the first, its room kept from the band it held before.
    void prepare(Band& band, std::int64_t k) const {
        band.firstRow = 17 + k * rowsPerBand_;
        band.lastRow = std::min(rows_, band.firstRow + rowsPerBand_ - 1);
        band.text.clear();
        band.warnings.clear();
        band.formatted = false;
        band.failure = nullptr;
    }

    template <typename Take>
    static void hand(Band& band, Take& take, std::vector<ConversionWarning>& warnings, bool& formatted) {
        take(std::string_view(band.text), band.lastRow);
        formatted = formatted || band.formatted;
        for (ConversionWarning& w : band.warnings) warnings.push_back(std::move(w));
    }

    // A helper: the next band whose slot is free, until there is none or the
    // caller stops.
    void renderBands() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] {
                return stopping_ || next_ >= bandsAfterFirst_ ||
                       slots_[std::size_t(next_) % slots_.size()].state == Slot::free;
            });
            if (stopping_ || next_ >= bandsAfterFirst_) return;
            const std::int64_t k = next_++;
            Slot& slot = slots_[std::size_t(k) % slots_.size()];
            slot.state = Slot::rendering;
            lock.unlock();
            prepare(slot.band, k);
            try {
                layout_.render(slot.band);
            } catch (...) {
                slot.band.failure = std::current_exception();
            }
            lock.lock();
            slot.state = Slot::ready;
            changed_.notify_all();
        }
    }

    const Layout& layout_;
    const std::int64_t rows_;
    std::int64_t rowsPerBand_ = 16;
    std::int64_t bandsAfterFirst_ = 0;
    std::vector<Slot> slots_;  // band k after the first in slot k % size
    std::mutex mutex_;
    std::condition_variable changed_;
    std::int64_t next_ = 0;  // the next band for a helper
    bool stopping_ = false;
};

}  // namespace

WriteResult CSVCodec::write(const Workbook& workbook, const WriteOptions& options) const {
    const CSVWriteOptions& csv = options.csv;
    const Sheet& sheet = chosenSheet(workbook, csv);
    std::vector<ConversionWarning> warnings = lossWarnings(workbook, sheet);
    const FieldRenderer renderer(csv);
    const Table& table = sheet.primaryTable();
    const CellStore& storage = table.cells();
    const std::optional<CellRange> used = table.usedRange();
    std::string delimiter;
    appendUTF8(delimiter, csv.dialect.delimiter);
    const std::int64_t rows = used ? used->maxRow : 0, width = used ? used->maxColumn : 0;
    // A row's delimiters and line end, and about 8 bytes per cell.
    const std::size_t bytesPerRow =
        rows == 0 ? 0 : std::size_t(width) + 2 + storage.size() / std::size_t(rows) * 8;
    const std::string_view newline = csv.newline == CSVNewline::crlf ? "\r\n" : "\n";
    const auto mayBePlain = [](char32_t c) {
        return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || c == U'+' ||
               c == U'-' || c == U'.' || c == U':' || c == U' ';
    };
    const bool plainNeedsNoQuotes = !mayBePlain(csv.dialect.delimiter) && !mayBePlain(csv.dialect.quote);
    const bool quotesAll = csv.quoting == CSVQuoting::all;
    std::string emptyQuoted;
    if (quotesAll) {
        appendUTF8(emptyQuoted, csv.dialect.quote);
        emptyQuoted += emptyQuoted;
    }
    const Layout layout{storage,     csv,         sheet.name,         delimiter, newline,
                        width,       bytesPerRow, plainNeedsNoQuotes, quotesAll, emptyQuoted};
    // The line that names the delimiter to the program that reads the file.
    std::string separatorLine;
    if (csv.separatorLine) {
        separatorLine = "sep=" + delimiter;
        separatorLine += newline;
    }

    BandPipeline pipeline(layout, rows);
    std::vector<ConversionWarning> rendering;
    bool formatted = false;
    WriteResult result;
    std::string text;  // in another encoding, the text before it is encoded
    if (csv.encoding == TextEncoding::utf8) {
        // UTF-8 text is already the bytes.
        static constexpr std::uint8_t mark[] = {0xEF, 0xBB, 0xBF};
        if (csv.includesBOM) appendBytes(result.data, mark, sizeof mark);
        appendBytes(result.data, separatorLine.data(), separatorLine.size());
        pipeline.run([&](std::size_t bytes) { result.data.reserve(result.data.size() + 2 * bytes); },
                     [&](std::string_view band, std::int64_t rowsDone) {
                         makeRoom(result.data, band.size(), rowsDone, rows);
                         appendBytes(result.data, band.data(), band.size());
                     },
                     rendering, formatted);
    } else {
        text = separatorLine;
        pipeline.run([&](std::size_t bytes) { text.reserve(text.size() + 2 * bytes); },
                     [&](std::string_view band, std::int64_t rowsDone) {
                         makeRoom(text, band.size(), rowsDone, rows);
                         text += band;
                     },
                     rendering, formatted);
    }
    if (formatted)
        warnings.push_back(warning(Kind::degraded, Subject::formatting, std::nullopt, std::nullopt,
                                   "formatting and formula structure are not kept in CSV"));
    for (ConversionWarning& w : rendering) warnings.push_back(std::move(w));
    if (csv.encoding != TextEncoding::utf8) {
        const auto writtenCells = [&] {
            std::vector<WrittenCell> cells;
            std::vector<ConversionWarning> ignored;
            if (!used) return cells;
            storage.forEachRowMajor(*used, [&](std::int64_t row, std::int64_t column, const Cell& cell) {
                if (cell.value())
                    cells.push_back({row, column, renderer.render(*cell.value(), row, column, sheet.name, ignored)});
            });
            return cells;
        };
        result.data = encodeText(text, writtenCells, sheet.name, csv, warnings);
    }
    result.warnings = std::move(warnings);
    result.suggestion = WriteResult::makeSuggestion(result.warnings, SheetFormat::csv, options);
    return result;
}

}  // namespace razad
