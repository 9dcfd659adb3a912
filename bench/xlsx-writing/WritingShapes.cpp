/*
 * Fills a libxlsxwriter workbook with one of a fixed set of cell patterns, chosen by name, so that
 * the library's work can be timed. A table ties each shape to the texts it needs and to the
 * function that writes its cells. The constructor looks the shape up and makes the texts; write
 * then opens the book, hands it to that function with the texts, and closes it. Each function
 * seeds its own generator with a constant, so the cells depend only on the shape and the order of
 * the draws: a draw added, dropped or moved changes the cells that follow.
 */
#include "WritingShapes.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace writebench {

// Not anonymous: LibxlsxwriterShape::Prepared holds its types.
namespace detail {

// xorshift64*: the same values on every machine.
struct Sequence {
    std::uint64_t state;
    // A state of zero would stay zero through the shifts and xors, hence the + 1: seed 0 starts
    // from 1. The multiplier spreads small neighbouring seeds far apart.
    explicit Sequence(std::uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    std::uint64_t next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1Dull;
    }
    // Gives 0 to n - 1; n must not be 0, since the remainder would then be undefined.
    std::uint64_t below(std::uint64_t n) { return next() % n; }
    // The top 53 bits fit a double exactly, so the result reaches 0 but stays below 1.
    double unit() { return double(next() >> 11) / double(std::uint64_t(1) << 53); }
};

// Words that every writer must escape or encode with care, mixed into the prose.
constexpr const char* words[] = {
    "invoice", "delivery", "Zürich",  "quarterly", "and",     "the",     "of",     "résumé", "order",   "€ 12",
    "naïve",   "tax",      "&",       "<draft>",   "\"final\"", "report", "north",  "south",  "Ålesund", "café",
    "週報",    "Москва",   "margin",  "forecast",  "budget",  "to",      "review", "O'Neil", "status",  "note"};
constexpr std::size_t wordCount = sizeof words / sizeof *words;

// A vocabulary of 8,000 made-up words of one to four syllables: prose from a
// few dozen words compresses twice as well as real text does, and would
// leave the compressor's work (most of a write) smaller than a user's.
const std::vector<std::string>& vocabulary() {
    // Built on the first call, which comes from prose() while a Texts is being made, so its cost
    // falls outside write. The position of a word here is its rank in prose().
    static const std::vector<std::string> all = [] {
        constexpr const char* onsets[] = {"",  "b",  "c",  "d",  "f",  "g",  "h",  "k",  "l",
                                          "m", "n",  "p",  "r",  "s",  "t",  "v",  "w",  "br",
                                          "ch", "dr", "gr", "pl", "st", "tr", "th", "sh", "qu"};
        constexpr const char* nuclei[] = {"a", "e", "i", "o", "u", "ea", "ou", "ai", "y", "é", "ö"};
        constexpr const char* codas[] = {"", "", "", "n", "r", "s", "t", "l", "m", "nd", "st", "ck", "rk", "ng"};
        Sequence random(42);
        std::vector<std::string> made;
        std::unordered_set<std::string> seen;
        while (made.size() < 8'000) {
            std::string word;
            // Short words are the commonest, as in any language.
            const std::uint64_t syllables = 1 + std::min<std::uint64_t>(3, random.below(8) / 3);
            for (std::uint64_t i = 0; i < syllables; ++i) {
                word += onsets[random.below(std::size(onsets))];
                word += nuclei[random.below(std::size(nuclei))];
                word += codas[random.below(std::size(codas))];
            }
            // A repeated word is dropped and the loop goes on, so the list ends with exactly 8,000
            // different words. None is empty, because every nucleus has a letter; prose() relies
            // on that.
            if (seen.insert(word).second) made.push_back(std::move(word));
        }
        return made;
    }();
    return all;
}

// Prose up to `length` bytes: words drawn by Zipf's law (the word of rank r
// about 1/r as often as the commonest), now and then a number or one of the
// words above, sentences with commas, now and then a line break.
std::string prose(Sequence& random, std::size_t length) {
    const std::vector<std::string>& vocabulary = writebench::detail::vocabulary();
    const double logSize = std::log(double(vocabulary.size()) + 1);
    std::string text;
    bool sentenceStart = true;
    // The size is tested before a word is added, so the last word can run past `length`.
    while (text.size() < length) {
        if (!text.empty()) {
            // Of 100 marks, 0-5 give a comma, 6-9 a full stop, 10 a full stop with a line break,
            // and the rest a space. The range 6-10 must match the two full-stop cases below, or
            // capitals would appear in the wrong places.
            const std::uint64_t mark = random.below(100);
            sentenceStart = mark >= 6 && mark < 11;
            text += mark < 6 ? ", " : mark < 10 ? ". " : mark < 11 ? ".\n" : " ";
        }
        const std::size_t wordStart = text.size();
        if (random.below(25) == 0) {
            text += words[random.below(wordCount)];
        } else if (random.below(30) == 0) {
            text += std::to_string(random.below(100'000));
        } else {
            // With 8,000 words, logSize is ln 8001. A draw of 0 gives rank 0 and a draw of 0.5
            // gives √8001 - 1, about 88, so roughly half the words come from the first 89. The min
            // below guards against rounding up to 8,000 when the draw is close to 1.
            const auto rank = std::size_t(std::exp(random.unit() * logSize) - 1);
            text += vocabulary[std::min(rank, vocabulary.size() - 1)];
        }
        char& first = text[wordStart];
        // Only ASCII letters are raised. A word that starts with a digit, a sign or a multi-byte
        // character such as "é" is left alone, since changing one byte of it would break the
        // UTF-8.
        if (sentenceStart && first >= 'a' && first <= 'z') first = char(first - 'a' + 'A');
    }
    return text;
}

// The texts a shape draws from, made before libxlsxwriter's clock runs (as
// the model's texts exist before ours): a pool of short texts, and a megabyte
// of prose that long texts are cut from.
struct Texts {
    std::vector<std::string> pool;
    std::string corpus;
    // Shared by cut() and distinctTexts, which overwrite it for each text, so a pointer into it
    // holds only until the next one.
    std::string scratch;

    explicit Texts(std::uint64_t poolSize, bool withCorpus = false) {
        for (std::uint64_t i = 0; i < poolSize; ++i) {
            // A generator for each text makes text i the same in a pool of any size, and the
            // number added at its end keeps the texts distinct.
            Sequence random(i + 7);
            pool.push_back(prose(random, 8 + random.below(24)) + " #" + std::to_string(i));
        }
        if (withCorpus) {
            Sequence random(99);
            corpus = prose(random, std::size_t(1) << 20);
        }
    }
    // The pool must not be empty: below(0) would divide by zero. Shapes with a pool of 0 in
    // writers() must not call this.
    const char* pooled(Sequence& random) const { return pool[random.below(pool.size())].c_str(); }
    // `length` bytes of the prose from a random place: nearly always a text of its own.
    const char* cut(Sequence& random, std::size_t length) {
        // Both ends moved back to the start of a character, so the text stays UTF-8.
        auto characterStart = [&](std::size_t at) {
            while (at > 0 && (static_cast<unsigned char>(corpus[at]) & 0xC0) == 0x80) --at;
            return at;
        };
        // The corpus must be longer than `length`, or the subtraction wraps or gives 0. It holds
        // at least 1,048,576 bytes and the longest cut asked for is 2,999.
        const std::size_t from = characterStart(random.below(corpus.size() - length));
        // The end is counted from the moved start and can itself only move back, so the text has
        // at most `length` bytes. An end that falls on the second byte of "é" makes it one byte
        // shorter.
        scratch.assign(corpus, from, characterStart(from + length) - from);
        return scratch.c_str();
    }
};

// Picks one of five kinds with equal chance, so that short integers, two-decimal amounts, tiny
// fractions and values up to 5e14 either side of zero all need printing.
double number(Sequence& random) {
    switch (random.below(5)) {
        // The draw is made signed before the subtraction; in unsigned arithmetic, 0 - 1,000,000
        // would wrap to a huge number.
        case 0: return double(std::int64_t(random.below(2'000'001)) - 1'000'000);
        case 1: return double(random.below(10'000'000)) / 100.0;
        case 2: return random.unit() * 1e-6;
        case 3: return (random.unit() - 0.5) * 1e15;
        default: return random.unit();
    }
}

lxw_error writeMixed(lxw_worksheet* sheet, Sequence& random, int rows, int columns, const Texts& texts) {
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            lxw_error error;
            if (random.below(2) == 0) {
                error = worksheet_write_string(sheet, lxw_row_t(r), lxw_col_t(c), texts.pooled(random), nullptr);
            } else {
                error = worksheet_write_number(sheet, lxw_row_t(r), lxw_col_t(c), number(random), nullptr);
            }
            if (error != LXW_NO_ERROR) return error;
        }
    }
    return LXW_NO_ERROR;
}

// Texts go in the even columns: 500,000 cells drawn from 5,000 texts, so each is used about 100
// times and the shared strings stay few.
lxw_error repeated(lxw_workbook* book, Texts& texts) {
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Data");
    Sequence random(1);
    for (int r = 0; r < 50'000; ++r) {
        for (int c = 0; c < 20; ++c) {
            const lxw_error error =
                c % 2 == 0 ? worksheet_write_string(sheet, lxw_row_t(r), lxw_col_t(c), texts.pooled(random), nullptr)
                           : worksheet_write_number(sheet, lxw_row_t(r), lxw_col_t(c), number(random), nullptr);
            if (error != LXW_NO_ERROR) return error;
        }
    }
    return LXW_NO_ERROR;
}

lxw_error numeric(lxw_workbook* book, Texts&) {
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Numbers");
    Sequence random(2);
    for (int r = 0; r < 100'000; ++r) {
        for (int c = 0; c < 10; ++c) {
            // LXW_NO_ERROR is zero, so the condition holds for any failure and the first one ends
            // the sheet.
            if (const auto error = worksheet_write_number(sheet, lxw_row_t(r), lxw_col_t(c), number(random), nullptr))
                return error;
        }
    }
    return LXW_NO_ERROR;
}

lxw_error manySheets(lxw_workbook* book, Texts& texts) {
    // One generator runs through all the sheets; seeding it inside the loop would make the 50
    // sheets identical.
    Sequence random(3);
    lxw_format* date = workbook_add_format(book);
    format_set_num_format(date, "yyyy-mm-dd");
    for (int s = 1; s <= 50; ++s) {
        lxw_worksheet* sheet = workbook_add_worksheet(book, ("Region " + std::to_string(s)).c_str());
        for (int r = 0; r < 2'000; ++r) {
            // Braces evaluate from left to right, so year, month and day are drawn in a fixed
            // order. Stopping at day 28 keeps the date valid in every month.
            lxw_datetime when{int(2000 + random.below(30)), int(1 + random.below(12)), int(1 + random.below(28)),
                              0, 0, 0};
            if (const auto error = worksheet_write_datetime(sheet, lxw_row_t(r), 0, &when, date)) return error;
            for (int c = 1; c < 10; ++c) {
                const lxw_error error =
                    c < 4 ? worksheet_write_string(sheet, lxw_row_t(r), lxw_col_t(c), texts.pooled(random), nullptr)
                          : worksheet_write_number(sheet, lxw_row_t(r), lxw_col_t(c), number(random), nullptr);
                if (error != LXW_NO_ERROR) return error;
            }
        }
    }
    return LXW_NO_ERROR;
}

lxw_error styled(lxw_workbook* book, Texts& texts) {
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Styled");
    constexpr const char* numberFormats[] = {"0.00", "#,##0", "0%", "yyyy-mm-dd", "@", "0.000E+00"};
    constexpr lxw_color_t colors[] = {0xFFF2CC, 0xDDEBF7, 0xE2EFDA, 0xFCE4D6};
    std::vector<lxw_format*> formats;
    for (int i = 0; i < 24; ++i) {
        lxw_format* format = workbook_add_format(book);
        // Number format and fill together repeat every 12 formats. The multiples of 5 and 7 then
        // tell some of the pairs apart: format 0 is italic in Liberation Serif, format 12 is
        // neither.
        format_set_num_format(format, numberFormats[i % 6]);
        format_set_bg_color(format, colors[i % 4]);
        if (i % 3 == 0) format_set_bold(format);
        if (i % 5 == 0) format_set_italic(format);
        if (i % 2 == 0) format_set_border(format, LXW_BORDER_THIN);
        if (i % 7 == 0) format_set_font_name(format, "Liberation Serif");
        formats.push_back(format);
    }
    // Must follow the loop that fills `formats`. The cells written below carry formats of their
    // own, which take precedence over this column default.
    worksheet_set_column(sheet, 0, 3, 14, formats[1]);
    worksheet_set_column(sheet, 4, 9, 11, nullptr);
    Sequence random(4);
    for (int r = 0; r < 100'000; ++r) {
        for (int c = 0; c < 10; ++c) {
            lxw_format* format = formats[random.below(formats.size())];
            const lxw_error error =
                c == 2 ? worksheet_write_string(sheet, lxw_row_t(r), lxw_col_t(c), texts.pooled(random), format)
                       : worksheet_write_number(sheet, lxw_row_t(r), lxw_col_t(c), number(random), format);
            if (error != LXW_NO_ERROR) return error;
        }
    }
    return LXW_NO_ERROR;
}

lxw_error square(lxw_workbook* book, Texts& texts) {
    Sequence random(5);
    return writeMixed(workbook_add_worksheet(book, "Square"), random, 1'000, 1'000, texts);
}

// A million cells as in square, but in ten times as many rows, each a tenth as long.
lxw_error wide(lxw_workbook* book, Texts& texts) {
    Sequence random(6);
    return writeMixed(workbook_add_worksheet(book, "Wide"), random, 10'000, 100, texts);
}

lxw_error longTexts(lxw_workbook* book, Texts& texts) {
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Notes");
    Sequence random(7);
    for (int r = 0; r < 20'000; ++r) {
        for (int c = 0; c < 5; ++c) {
            // Lengths run from 100 to 2,999 bytes, well under the 32,767 characters a cell may
            // hold.
            const char* text = texts.cut(random, 100 + random.below(2'900));
            if (const auto error = worksheet_write_string(sheet, lxw_row_t(r), lxw_col_t(c), text, nullptr))
                return error;
        }
    }
    return LXW_NO_ERROR;
}

// The row count is a template parameter so that each size is a plain function that fits
// Writer::write. Five texts a row make 500,000 of them from 100,000 rows.
template <int rows>
lxw_error distinctTexts(lxw_workbook* book, Texts& texts) {
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Customers");
    Sequence random(8);
    for (int r = 0; r < rows; ++r) {
        if (const auto error = worksheet_write_number(sheet, lxw_row_t(r), 0, double(r + 1), nullptr)) return error;
        for (int c = 1; c <= 5; ++c) {
            // A word pair, then the row and column, which make every text its own.
            std::string& text = texts.scratch;
            // The two words are drawn in separate statements, since operands of one + expression
            // could be evaluated in either order.
            text.assign(words[random.below(wordCount)]);
            text += ' ';
            text += words[random.below(wordCount)];
            char digits[32];
            // Two ints need at most 22 characters, so with the space, the dash and the closing
            // zero they fit in 32. Row 99,999, column 5 gives " 99999-5".
            const int n = std::snprintf(digits, sizeof digits, " %d-%d", r, c);
            text.append(digits, std::size_t(n));
            if (const auto error = worksheet_write_string(sheet, lxw_row_t(r), lxw_col_t(c), text.c_str(), nullptr))
                return error;
        }
    }
    return LXW_NO_ERROR;
}

struct Writer {
    Shape shape;
    std::uint64_t pool;  // short texts made beforehand
    bool corpus;         // prose to cut long texts from
    lxw_error (*write)(lxw_workbook*, Texts&);
};

const std::vector<Writer>& writers() {
    // `pool` and `corpus` must suit the function beside them: one that calls pooled() needs a pool
    // above 0, and one that calls cut() needs the corpus.
    static const std::vector<Writer> all{
        {{"repeated", "50,000 x 20, half texts out of 5,000"}, 5'000, false, repeated},
        {{"numeric", "100,000 x 10 numbers"}, 0, false, numeric},
        {{"many_sheets", "50 sheets of 2,000 x 10"}, 2'000, false, manySheets},
        {{"styled", "100,000 x 10 under 24 formats"}, 1'000, false, styled},
        {{"square", "1,000 x 1,000, texts out of 10,000"}, 10'000, false, square},
        {{"wide", "10,000 x 100, texts out of 10,000"}, 10'000, false, wide},
        {{"long_texts", "20,000 x 5 texts of 100-3,000 bytes"}, 0, true, longTexts},
        {{"distinct_texts", "100,000 x 6, 500,000 distinct texts"}, 0, false, distinctTexts<100'000>},
        {{"distinct_50k", "10,000 x 6, 50,000 distinct texts"}, 0, false, distinctTexts<10'000>},
        {{"distinct_184k", "36,800 x 6, 184,000 distinct texts"}, 0, false, distinctTexts<36'800>},
    };
    return all;
}

// The pointer leads into the static table, so it can be kept; an unknown name gives null.
const Writer* writerOf(std::string_view shape) {
    for (const auto& writer : writers()) {
        if (writer.shape.name == shape) return &writer;
    }
    return nullptr;
}

}  // namespace detail

using namespace detail;

const std::vector<Shape>& shapes() {
    // Both lists are function-local statics, so a benchmark file can call this while its own
    // globals are being initialised, whatever order the files are set up in.
    static const std::vector<Shape> all = [] {
        std::vector<Shape> out;
        for (const auto& writer : writers()) out.push_back(writer.shape);
        return out;
    }();
    return all;
}

struct LibxlsxwriterShape::Prepared {
    const Writer* writer;
    Texts texts;
};

LibxlsxwriterShape::LibxlsxwriterShape(std::string_view shape) {
    // An unknown name leaves prepared_ null, which write reports as false.
    if (const Writer* writer = writerOf(shape)) {
        prepared_ = std::make_unique<Prepared>(Prepared{writer, Texts(writer->pool, writer->corpus)});
    }
}

// Defined here because unique_ptr needs the complete Prepared to delete it, and the header only
// declares that type.
LibxlsxwriterShape::~LibxlsxwriterShape() = default;

bool LibxlsxwriterShape::write(const char* path) {
    if (!prepared_) return false;
    lxw_workbook* book = workbook_new(path);
    if (!book) return false;
    const lxw_error error = prepared_->writer->write(book, prepared_->texts);
    // Closing writes the file and frees the book, so it is done even after a failed cell; success
    // needs both results to be clean.
    const lxw_error closed = workbook_close(book);
    return error == LXW_NO_ERROR && closed == LXW_NO_ERROR;
}

}  // namespace writebench
