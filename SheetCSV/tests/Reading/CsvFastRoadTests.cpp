// A large read takes two roads beside the record grammar: the ends of its
// records are found by a scan that looks only at quotes and line breaks
// (RecordEnds), which cuts the text into pieces, and a piece in a dialect of
// one byte each is parsed by runs (parseBytesWith). Whatever the text, each
// must agree with the grammar (parseWith): the text cut where the scan finds
// records' ends, each part parsed alone, gives the whole text's records, how
// ever the text grows between scans; and the runs give the same fields,
// spans and copies alike, in the same columns, with the same records' ends,
// the same end, and the same stop when the visitor stops.
#include "SheetCSV/CSVRecordGrammar.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace razad::csvread;
using razad::appendUTF8;

struct Dialect {
    const char* name;
    char32_t delimiter, quote;
};
// One byte each, and UTF-8 of two and three bytes, whose lead bytes other
// characters of the texts share.
const std::vector<Dialect> dialects = {
    {"comma", U',', U'"'}, {"semicolon, apostrophe", U';', U'\''}, {"tab", U'\t', U'"'},
    {"section sign", U'\u00A7', U'"'}, {"guillemet quote", U',', U'\u00AB'}, {"both wide", U'\u00A6', U'\u2019'}};

// Texts dense with what the grammar turns on: the delimiter, the quote
// (alone, doubled, opening a field, in the middle of one, after a closing
// one), CR, LF and CR LF, empty fields and lines, characters of several
// bytes (some sharing a lead byte with the wide delimiters and quotes), and
// text cut anywhere, inside quotes or inside a character of the dialect.
std::string hostileText(std::mt19937_64& random, const Dialect& dialect, std::size_t length) {
    std::string d, q;
    appendUTF8(d, dialect.delimiter);
    appendUTF8(q, dialect.quote);
    const std::vector<std::string> pieces = {d, d, q, q, q + q, "\r", "\n", "\r\n", "a", "bc", " ", "\xC2\xA9",
                                             "\xE2\x80\x9C", "\xC2\xA7x", "7", q + "x" + q, d + q, "\n" + q};
    std::string text;
    while (text.size() < length) text += pieces[random() % pieces.size()];
    return text;
}

// Records of the kinds files hold, with quoted fields over line breaks now
// and then, and the hostile runs among them.
std::string recordsText(std::mt19937_64& random, const Dialect& dialect, std::size_t length) {
    std::string d, q;
    appendUTF8(d, dialect.delimiter);
    appendUTF8(q, dialect.quote);
    std::string text;
    while (text.size() < length) {
        const int fields = 1 + int(random() % 7);
        for (int f = 0; f < fields; ++f) {
            if (f) text += d;
            switch (random() % 6) {
            case 0: text += q + "line\nbreak" + d + q + q + " inside" + q; break;
            case 1: text += std::to_string(random() % 100000); break;
            case 2: text += "2024-03-05"; break;
            case 3: text += hostileText(random, dialect, 6); break;
            case 4: break;
            default: text += "Zürich"; break;
            }
        }
        text += random() % 3 ? "\r\n" : "\n";
    }
    return text;
}

// What a parse hands its visitor, in order: each field's text, column and
// whether it is a span of the text (at which offset) or a copy (an empty
// field is neither: it points nowhere that matters); "|" for each record's
// end. Stops after `stopAfter` records when given.
struct Recorder {
    std::string_view text;
    std::vector<std::string> calls;
    std::int64_t records = 0, stopAfter = -1;
    void field(std::string_view field, std::int64_t column) {
        const bool span = field.data() >= text.data() && field.data() + field.size() <= text.data() + text.size();
        const std::string where = field.empty() ? "" : span ? "@" + std::to_string(field.data() - text.data()) : "copy";
        calls.push_back(std::to_string(column) + where + ":" + std::string(field));
    }
    bool endRecord() {
        calls.push_back("|");
        return ++records != stopAfter;
    }
};

std::vector<std::string> grammarRecords(std::string_view text, const Dialect& dialect, std::int64_t& records) {
    Recorder recorder{text, {}, 0, -1};
    parseWith(text, dialect.delimiter, dialect.quote, recorder);
    records = recorder.records;
    // The offsets differ from part to part: the fields alone.
    std::vector<std::string> fields;
    for (const std::string& call : recorder.calls) fields.push_back(call == "|" ? call : call.substr(call.find(':')));
    return fields;
}

// The ends RecordEnds finds, scanning the text as it grows by the given
// steps (0: all at once), final only once all of it is there.
std::vector<std::size_t> endsOf(std::string_view text, const Dialect& dialect, std::mt19937_64& random, bool stepped) {
    RecordEnds ends(dialect.delimiter, dialect.quote);
    ends.restart();
    std::vector<std::size_t> found;
    std::size_t at = 0, shown = stepped ? 0 : text.size();
    for (;;) {
        const bool final = shown >= text.size();
        const std::size_t end = ends.next(text.substr(0, shown), at, final);
        if (end != std::string_view::npos) {
            EXPECT_EQ(end, at);
            found.push_back(end);
            continue;
        }
        if (final) return found;
        shown = std::min(text.size(), shown + 1 + std::size_t(random() % 9));
    }
}

TEST(CsvFastRoad, RecordEndsCutTheTextWhereTheGrammarEndsItsRecords) {
    std::mt19937_64 random(87);
    for (const Dialect& dialect : dialects) {
        for (int round = 0; round < 400; ++round) {
            const std::string text = round % 2 ? hostileText(random, dialect, 1 + random() % 120)
                                               : recordsText(random, dialect, 1 + random() % 400);
            std::int64_t wholeRecords = 0;
            const std::vector<std::string> whole = grammarRecords(text, dialect, wholeRecords);
            const std::vector<std::size_t> ends = endsOf(text, dialect, random, false);
            EXPECT_EQ(endsOf(text, dialect, random, true), ends) << dialect.name << ", grown a few bytes at a time";
            // Each part alone, and what follows the last end, read as the whole text reads.
            std::vector<std::string> parts;
            std::int64_t partRecords = 0;
            std::size_t from = 0;
            for (std::size_t k = 0; k <= ends.size(); ++k) {
                const std::size_t to = k < ends.size() ? ends[k] : text.size();
                if (to == from && k == ends.size()) break;
                std::int64_t records = 0;
                const std::vector<std::string> part = grammarRecords(std::string_view(text).substr(from, to - from), dialect, records);
                EXPECT_EQ(records, 1) << dialect.name << ": the part from " << from << " to " << to;
                partRecords += records;
                parts.insert(parts.end(), part.begin(), part.end());
                from = to;
            }
            ASSERT_EQ(partRecords, wholeRecords) << dialect.name << ": " << testing::PrintToString(text);
            ASSERT_EQ(parts, whole) << dialect.name << ": " << testing::PrintToString(text);
        }
    }
}

TEST(CsvFastRoad, RecordEndsAreNotTakenWhereTheGrammarCannotBeCutApart) {
    EXPECT_TRUE(RecordEnds::usable(U',', U'"'));
    EXPECT_TRUE(RecordEnds::usable(U'\u00A7', U'\u2019'));
    EXPECT_FALSE(RecordEnds::usable(U',', U','));
    EXPECT_FALSE(RecordEnds::usable(U'\n', U'"'));
    EXPECT_FALSE(RecordEnds::usable(U',', U'\r'));
}

TEST(CsvFastRoad, RunsParseAsTheGrammarParses) {
    std::mt19937_64 random(88);
    for (const Dialect& dialect : dialects) {
        if (dialect.delimiter >= 0x80 || dialect.quote >= 0x80) continue;
        for (int round = 0; round < 2000; ++round) {
            const std::string text = round % 2 ? hostileText(random, dialect, random() % 160)
                                               : recordsText(random, dialect, random() % 500);
            // Copies cut short as well as whole, and a visitor that stops.
            const std::size_t kept = round % 3 == 0 ? 1 + random() % 6 : std::string::npos;
            const std::int64_t stopAfter = round % 5 == 0 ? std::int64_t(1 + random() % 4) : -1;
            Recorder grammar{text, {}, 0, stopAfter}, runs{text, {}, 0, stopAfter};
            const ParseEnd a = parseWith(text, dialect.delimiter, dialect.quote, grammar, kept);
            const ParseEnd b = parseBytesWith(text, char(dialect.delimiter), char(dialect.quote), runs, kept);
            ASSERT_EQ(runs.calls, grammar.calls) << dialect.name << ": " << testing::PrintToString(text);
            EXPECT_EQ(b.betweenRecords, a.betweenRecords) << dialect.name << ": " << testing::PrintToString(text);
            EXPECT_EQ(b.recordsEnd, a.recordsEnd) << dialect.name << ": " << testing::PrintToString(text);
        }
    }
}

}  // namespace
