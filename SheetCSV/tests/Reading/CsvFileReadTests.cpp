// A large file is read a piece at a time straight from the file; whatever
// falls on the ends of the reads and of the pieces (a quoted line break, CR
// LF, a character of several bytes, a UTF-16 surrogate pair, a bad byte), the
// workbook, the warnings and the failures must be those of reading the
// file's bytes whole.
#include "RazadUved/IO/CodecSet.h"
#include "SheetCSV/CSVCodec.h"
#include "SheetCSV/tests/CsvTestSupport.h"

#include <gtest/gtest.h>


#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>
#include <malloc.h>
#include <random>
#include <string_view>
#include <tuple>
#include <unordered_set>

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace razad;

constexpr std::size_t piece = CSVCodec::readPieceBytes;

using csvtesting::statusKilobytes;

// A fresh folder of the test's own, removed with everything in it.
class Folder {
public:
    explicit Folder(const std::string& name)
        : path_(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

const SpreadsheetCodec& codec() { return *CSVCodec::shared().implementation; }

std::string utf16(std::string_view utf8, bool littleEndian) {
    std::string out;
    const auto unit = [&](char32_t u) {
        const char hi = char(u >> 8), lo = char(u & 0xFF);
        out += littleEndian ? lo : hi;
        out += littleEndian ? hi : lo;
    };
    for (std::size_t at = 0; at < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        char32_t scalar = length == 1 ? lead : lead & (0x3F >> (length - 1));
        for (std::size_t i = 1; i < length; ++i) scalar = (scalar << 6) | (static_cast<unsigned char>(utf8[at + i]) & 0x3F);
        at += length;
        if (scalar >= 0x10000) {
            unit(0xD800 + ((scalar - 0x10000) >> 10));
            unit(0xDC00 + ((scalar - 0x10000) & 0x3FF));
        } else {
            unit(scalar);
        }
    }
    return out;
}

// Random records: plain, quoted (with delimiters, doubled quotes, CR, LF and
// CR LF inside), numbers, dates, several-byte characters and empty fields,
// ended by LF, CR LF or CR; now and then a quoted field of many kilobytes.
std::string randomText(unsigned seed, std::size_t bytes) {
    std::mt19937 random(seed);
    const std::vector<std::string> words = {"Oslo", "é€", "😀x", "12", "-3.5", "2024-02-29", "TRUE", " sp ", "007", ""};
    const std::vector<std::string> ends = {"\n", "\r\n", "\r"};
    std::string text;
    while (text.size() < bytes) {
        const int fields = 1 + int(random() % 6);
        for (int f = 0; f < fields; ++f) {
            if (f) text += ',';
            switch (random() % 8) {
            case 0: text += "\"a,b\"\"c\nd\r\ne\"" + words[random() % words.size()] + "\""; break;
            case 1: text += "\"" + std::string(random() % 64 == 0 ? 40'000 + random() % 200'000 : 3, 'q') + "\r\n\""; break;
            default: text += words[random() % words.size()];
            }
        }
        text += ends[random() % ends.size()];
    }
    return text;
}

// Records of 100 KB or so, numbers and quoted texts over line breaks: a
// band of them (a tile's height) is longer than two pieces, so the pieces
// end where no band does.
std::string longRecords(std::size_t bytes) {
    std::string text;
    for (std::size_t row = 0; text.size() < bytes; ++row) {
        for (std::size_t field = 0; field < 9000 + row % 7; ++field) {
            if (field) text += ',';
            text += field % 50 == 7 ? "\"a\nb\"" : std::to_string(row * 10 + field % 10);
        }
        text += "\r\n";
    }
    return text;
}

// A read's result, or its failure's message.
struct Outcome {
    std::optional<ReadResult> result;
    std::string failure;
};

Outcome outcome(const std::function<ReadResult()>& read) {
    try {
        return {read(), {}};
    } catch (const SheetError& error) {
        return {std::nullopt, error.what()};
    }
}

// The sheet's extent and the warnings, or the failure.
std::string summary(const Outcome& outcome) {
    if (!outcome.result) return "failure: " + outcome.failure;
    const Sheet& sheet = outcome.result->workbook.sheets[0];
    std::string out = std::to_string(sheet.primaryTable().cells().size()) + " cells, next row " +
                      std::to_string(sheet.nextAppendRow());
    if (const std::optional<CellRange> used = sheet.primaryTable().usedRange())
        out += ", used " + std::to_string(used->minRow) + ":" + std::to_string(used->minColumn) + "-" +
               std::to_string(used->maxRow) + ":" + std::to_string(used->maxColumn);
    for (const ConversionWarning& warning : outcome.result->warnings) out += "; warning: " + warning.description();
    return out;
}

// The first cell where the two sheets differ, or none.
std::optional<std::string> firstDifferentCell(const Sheet& expected, const Sheet& got) {
    for (const auto& [ref, cell] : expected.primaryTable().cells()) {
        const std::optional<CellValue> value = got.value(ref.row, ref.column);
        if (value == cell.value()) continue;
        return std::to_string(ref.row) + ":" + std::to_string(ref.column) + " should be " +
               (cell.value() ? cell.value()->displayText().substr(0, 48) : "empty") + ", is " +
               (value ? value->displayText().substr(0, 48) : "empty");
    }
    return std::nullopt;
}

TEST(CsvFileRead, AFileReadsAsItsBytesReadWhole) {
    Folder folder("csv-file-read");
    using csvtesting::repeated;
    const std::vector<std::string>& plain = csvtesting::plainLines;
    const auto straddling = [](const std::string& pattern) { return csvtesting::straddling(pattern, piece); };
    const std::string body = repeated(plain, 3 * piece);
    const std::string bad = body.substr(0, 2 * piece + 11) + "\xC3(" + body.substr(2 * piece + 11);
    std::string unpaired = utf16(body, true);
    unpaired.insert(2 * piece + 6, "\x00\xDC", 2);
    const std::string longFirstRecord = "\"" + std::string(piece + 100, 'h') + "\n\";x;y\n" + body;
    std::string crOnly = randomText(5, 4 * piece);
    std::replace(crOnly.begin(), crOnly.end(), '\n', '\r');
    const std::string threePieceRecord =
        repeated(plain, piece) + "\"" + std::string(3 * piece, 'q') + "\n\"\"\n\",end\n" + body;

    struct Case {
        std::string name;
        std::string bytes;
        std::optional<TextEncoding> encoding{};
        bool lossy = false;
    };
    const std::vector<Case> cases = {
        {"plain", body},
        {"byte-order mark", "\xEF\xBB\xBF" + body},
        {"separator line", "sep=;\r\n" + body},
        {"quoted line breaks", repeated(csvtesting::multilineLines, 3 * piece)},
        {"quoted line breaks over every other cut", straddling("x.x.x.x")},
        {"quoted line breaks over three cuts in a row", straddling(".xxx.x")},
        {"quoted line breaks over every cut", straddling("xxxxxxx")},
        {"a field over many pieces", repeated(plain, piece) + "\"" + std::string(5 * piece, 'q') + "\n\"\"\n\",end\n" + body},
        {"unterminated last record", body + "\"open,\nto the end"},
        {"a first record longer than a piece", longFirstRecord},
        {"a record of three pieces", threePieceRecord},
        {"records too long for a band of them to end near a piece's length", longRecords(5 * piece)},
        {"lines ended by CR alone", crOnly},
        {"random", randomText(1, 5 * piece)},
        {"random, other seed", randomText(2, 4 * piece)},
        {"UTF-16 little-endian with its mark", "\xFF\xFE" + utf16(body, true)},
        {"UTF-16 big-endian named", utf16(randomText(3, 3 * piece), false), TextEncoding::utf16BigEndian},
        {"UTF-16 little-endian without a mark", utf16(body, true), std::nullopt},
        {"UTF-16 big-endian without a mark", utf16(randomText(4, 3 * piece), false), std::nullopt},
        {"UTF-32 big-endian without a mark", csvtesting::unicodeForm(body, 4, false), std::nullopt},
        {"UTF-16 of odd length", "\xFF\xFE" + utf16(body, true) + "x"},
        {"UTF-16 of odd length, lossy", "\xFF\xFE" + utf16(body, true) + "x", std::nullopt, true},
        {"UTF-16 with an unpaired surrogate", "\xFF\xFE" + unpaired},
        {"UTF-16 with an unpaired surrogate, lossy", "\xFF\xFE" + unpaired, std::nullopt, true},
        {"UTF-16 with an unpaired surrogate and of odd length", "\xFF\xFE" + unpaired + "x"},
        {"invalid UTF-8 late", bad},
        {"invalid UTF-8 late, lossy", bad, std::nullopt, true},
        {"invalid UTF-8 at the very end", body + "\xE2\x82", std::nullopt, true},
        {"a converted encoding", std::string(3 * piece, '\xE9') + ",x\n", TextEncoding::windowsLatin1},
    };
    for (const Case& c : cases) {
        const std::filesystem::path path = folder / "read.csv";
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(c.bytes.data(), std::streamsize(c.bytes.size()));
        // The cell limit at the end, and where it cuts before the bad bytes of the late ones.
        for (const std::int64_t limit : {std::numeric_limits<std::int64_t>::max(), std::int64_t(1000)}) {
            for (const bool infer : {true, false}) {
                ReadOptions options;
                options.csv.inferTypes = infer;
                options.csv.encoding = c.encoding;
                options.csv.lossy = c.lossy;
                options.cellLimit = limit;
                const Outcome whole = outcome([&] { return codec().read(asBytes(c.bytes), options); });
                // On every processor, and on one, where no helper reads pieces.
                for (const std::size_t processors : {std::size_t(0), std::size_t(1)}) {
                    const Outcome file =
                        csvtesting::onProcessors(processors, [&] { return outcome([&] { return codec().readFile(path, options); }); });
                    const std::string where = c.name + ", limit " + std::to_string(limit) + ", inferring " +
                                              std::to_string(infer) + (processors ? ", one processor" : "");
                    ASSERT_EQ(summary(whole), summary(file)) << where;
                    if (whole.result) {
                        EXPECT_EQ(firstDifferentCell(whole.result->workbook.sheets[0], file.result->workbook.sheets[0]),
                                  std::nullopt)
                            << where;
                    }
                }
            }
        }
    }
}

// Records of thousands of fields, more to a band of rows than a piece read
// in one pass holds of them, between bands of short records: numbers past
// the largest double, which a warning counts, empty fields, and now and then
// a field cut to a cell's length.
std::string wideRecords(std::size_t bytes) {
    const std::vector<std::string> words = {"1e999", "7", "x", "", "-2.5"};
    std::string text;
    for (std::size_t row = 0; text.size() < bytes; ++row) {
        const std::size_t fields = row / 16 % 2 ? 6000 : 10;
        for (std::size_t f = 0; f < fields; ++f) {
            if (f) text += ',';
            text += row % 3 == 0 && f == 17 ? std::string(40'000, 'q') : words[(row + f) % words.size()];
        }
        text += "\n";
    }
    return text;
}

// The processors a read may use set how many threads read its pieces (on
// two, one helper beside the thread that fills the table, which reads
// pieces too while it waits): the cells and warnings are the same on one,
// two, three and all of them.
TEST(CsvFileRead, AFileReadsAlikeOnAnyNumberOfProcessors) {
    Folder folder("csv-file-read-processors");
    std::string crOnly = randomText(8, 4 * piece);
    std::replace(crOnly.begin(), crOnly.end(), '\n', '\r');
    const std::vector<std::string> texts = {
        randomText(6, 6 * piece),
        csvtesting::straddling("xxxxxxx", piece),
        csvtesting::straddling(".x.xx.x", piece),
        "a,\"" + std::string(6 * piece, 'q') + "\"\r\n" + randomText(7, 2 * piece),
        randomText(9, piece) + "\"" + std::string(3 * piece, 'q') + "\n\"\"\n\",end\n" + randomText(10, 2 * piece),
        randomText(11, piece) + "\"" + std::string(piece / 2, 'q') + std::string(3000, '\n') + "\",end\n" +
            randomText(12, 2 * piece),
        crOnly,
        wideRecords(3 * piece),
        longRecords(4 * piece),
    };
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    std::vector<int> processors;
    for (int k = 0; k < CPU_SETSIZE; ++k)
        if (CPU_ISSET(k, &all)) processors.push_back(k);
    for (std::size_t t = 0; t < texts.size(); ++t) {
        const std::filesystem::path path = folder / "read.csv";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << texts[t];
        ReadOptions options;
        options.csv.inferTypes = true;
        const Outcome whole = outcome([&] { return codec().read(asBytes(texts[t]), options); });
        for (const std::size_t count : {std::size_t(1), std::size_t(2), std::size_t(3), processors.size()}) {
            cpu_set_t some;
            CPU_ZERO(&some);
            for (std::size_t k = 0; k < std::min(count, processors.size()); ++k) CPU_SET(processors[k], &some);
            ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
            const Outcome file = outcome([&] { return codec().readFile(path, options); });
            sched_setaffinity(0, sizeof all, &all);
            const std::string where = "text " + std::to_string(t) + " on " + std::to_string(count) + " processors";
            ASSERT_EQ(summary(whole), summary(file)) << where;
            if (whole.result) {
                EXPECT_EQ(firstDifferentCell(whole.result->workbook.sheets[0], file.result->workbook.sheets[0]),
                          std::nullopt)
                    << where;
            }
        }
    }
}

// The peak resident memory of reading a 64 MiB file whose cells are few
// stays within a few pieces of where it started, through the codec and
// through a codec set: reading the file whole would hold all its bytes. So
// too when the first line feed past every piece's length falls inside a
// quoted line break, where a record runs on past it again and again.
TEST(CsvFileRead, AFileIsNotHeldWholeWhileItIsRead) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizers keep freed memory in quarantine";
#endif
    Folder folder("csv-file-read-memory");
    const std::string empties = ",,,,,,,,,,,,,,,,,,\"\",,,,,,,,,,,,,,,,,,,,,,,,\r\n";
    {
        std::ofstream out(folder / "big.csv", std::ios::binary);
        for (std::int64_t written = 0; written < (64 << 20); written += std::int64_t(empties.size())) out << empties;
        out << "last,row\n";
    }
    std::size_t cuts = 0;
    {
        // The first line feed a piece's length past each piece's start is
        // always the one inside a quoted field.
        std::string text;
        for (std::size_t cut = piece; text.size() < (64u << 20); cut = text.size() - 3 + piece, ++cuts) {
            while (text.size() + empties.size() < cut) text += empties;
            text += ",\"" + std::string(cut - text.size(), 'p') + "\nq\"\n";
        }
        std::ofstream(folder / "cuts.csv", std::ios::binary) << text << "last,row\n";
    }
    const CodecSet set({CSVCodec::shared()});
    const std::vector<std::tuple<std::string, std::function<ReadResult()>, std::size_t>> roads = {
        {"the codec", [&] { return codec().readFile(folder / "big.csv", ReadOptions{}); }, 2},
        {"a codec set, detecting", [&] { return set.readWorkbookFile(folder / "big.csv", std::nullopt, ReadOptions{}); }, 2},
        {"a codec set, told", [&] { return set.readWorkbookFile(folder / "big.csv", SheetFormat::csv, ReadOptions{}); }, 2},
        {"every cut in a quoted line break", [&] { return codec().readFile(folder / "cuts.csv", ReadOptions{}); }, cuts + 2},
    };
    for (const auto& [road, read, cells] : roads) {
        std::ofstream("/proc/self/clear_refs") << "5";
        const std::int64_t before = statusKilobytes("VmHWM:");
        ASSERT_GT(before, 0) << "no peak memory figure in /proc/self/status";
        const ReadResult result = read();
        const std::int64_t growth = statusKilobytes("VmHWM:") - before;
        EXPECT_EQ(result.workbook.sheets[0].primaryTable().cells().size(), cells) << road;
        EXPECT_LT(growth, 24 * 1024) << road << ": peak grew by " << growth << " KiB";
    }
}

// The cells' own size: sixteen bytes a cell, and each distinct text's bytes once.
struct OwnSize {
    double bytes = 0;
    std::size_t distinctTexts = 0;
};
OwnSize ownSize(const ReadResult& result) {
    std::size_t cells = 0, textBytes = 0;
    std::unordered_set<std::string_view> texts;
    for (const auto& [ref, cell] : result.workbook.sheets[0].primaryTable().cells()) {
        ++cells;
        if (const std::optional<std::string_view> text = cell.value() ? cell.value()->textPayload() : std::nullopt)
            if (texts.insert(*text).second) textBytes += text->size();
    }
    return {double(cells * 16 + textBytes), texts.size()};
}

// The workbook of a large typed read holds its cells in at most twice their
// own size: sixteen bytes a cell, and each distinct text's bytes once. Rows
// as an export has them: whole numbers, a few cities over and over,
// decimals, dates, truth values, names that seldom repeat, notes, some
// fields empty.
TEST(CsvFileRead, ALargeTypedReadHoldsItsCellsInTwiceTheirOwnSize) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizers keep freed memory in quarantine";
#endif
    Folder folder("csv-file-read-typed-memory");
    {
        const char* cities[] = {"Oslo-Sud", "Lyon-Est", "Porto-Mar", "Graz-West",
                                "Turku-Ala", "Gent-Zuid", "Cork-Nord", "Bern-Ost"};
        const char* given[] = {"Ada", "Bjørn", "Chloé", "Dmitri", "Eun-ji", "Farah", "Gustav", "Hana",
                               "Ines", "José", "Kwame", "Lena", "Mateo", "Nadia", "Olle", "Priya"};
        const char* family[] = {"Andersen", "Brandt", "Castro", "Dubois", "Eriksen", "Fischer", "García", "Horvat",
                                "Ivanova", "Jensen", "Kowalski", "Larsen", "Moreau", "Novak", "Olsen", "Petrov"};
        const char* notes[] = {"", "ok", "", "00417", "\"note, quoted\"", "", "\"first line\nsecond line\"", "ok",
                               "\"say \"\"hi\"\"\"", ""};
        std::string text;
        char line[200];
        for (unsigned i = 1; i <= 600'000; ++i) {
            const unsigned mixed = i * 2654435761u;
            char name[64] = "";
            if (i % 9 != 0)
                std::snprintf(name, sizeof name, "%s %s %u", given[mixed >> 28], family[(mixed >> 24) & 15],
                              (mixed >> 4) % 100000);
            const int n = std::snprintf(line, sizeof line, "%u,%s,%s%u.%02u,2024-%02u-%02u,%s,%s,%s\r\n", i,
                                        cities[i % 8], i % 7 == 0 ? "-" : "", i * 37 % 100000, i % 100, 1 + i % 12,
                                        1 + i % 28, i % 3 ? "true" : "false", name, notes[(mixed >> 8) % 10]);
            text.append(line, std::size_t(n));
        }
        std::ofstream(folder / "typed.csv", std::ios::binary) << text;
    }
    ReadOptions typed;
    typed.csv.inferTypes = true;
    std::ofstream("/proc/self/clear_refs") << "5";
    const std::int64_t before = statusKilobytes("VmRSS:");
    ASSERT_GT(before, 0) << "no memory figure in /proc/self/status";
    const ReadResult result = codec().readFile(folder / "typed.csv", typed);
    const double held = double(statusKilobytes("VmRSS:") - before) * 1024;
    const double peak = double(statusKilobytes("VmHWM:") - before) * 1024;

    const OwnSize own = ownSize(result);
    EXPECT_GT(own.distinctTexts, 300'000u);  // the names mostly differ
    constexpr double MiB = 1 << 20;
    EXPECT_LE(held, 2 * own.bytes) << "the workbook holds " << held / MiB << " MiB (" << peak / MiB
                                   << " MiB at the peak) for " << own.bytes / MiB << " MiB of cells' own size";
}

// A wide file (a thousand columns, rows of ten kilobytes) is read in pieces
// of a few dozen rows, so most bands of tiles are cut between two pieces;
// its read still peaks within twice its cells' own size (50 MB of file).
TEST(CsvFileRead, AWideTypedReadPeaksWithinTwiceItsCellsOwnSize) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizers keep freed memory in quarantine";
#endif
    Folder folder("csv-file-read-wide-memory");
    {
        std::string text;
        std::uint64_t seed = 5;
        const auto next = [&](std::uint64_t n) {
            seed = seed * 6364136223846793005u + 1442695040888963407u;
            return (seed >> 33) % n;
        };
        for (int row = 0; row < 5'000; ++row) {
            for (int column = 0; column < 1'000; ++column) {
                if (column > 0) text += ',';
                if (column % 10 == 9) text += "code-" + std::to_string(next(500));
                else if (column % 3 == 0) text += std::to_string(next(10'000'000));
                else text += std::to_string(next(100'000)) + "." + std::to_string(10 + next(90));
            }
            text += "\r\n";
        }
        std::ofstream(folder / "wide.csv", std::ios::binary) << text;
    }
    ReadOptions typed;
    typed.csv.inferTypes = true;
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const std::int64_t before = statusKilobytes("VmRSS:");
    ASSERT_GT(before, 0) << "no memory figure in /proc/self/status";
    const ReadResult result = codec().readFile(folder / "wide.csv", typed);
    const double peak = double(statusKilobytes("VmHWM:") - before) * 1024;
    const OwnSize own = ownSize(result);
    ASSERT_EQ(result.workbook.sheets[0].primaryTable().cells().size(), 5'000'000u);
    constexpr double MiB = 1 << 20;
    EXPECT_LE(peak, 2 * own.bytes) << "the read peaked " << peak / MiB << " MiB above where it began for "
                                   << own.bytes / MiB << " MiB of cells' own size";
}

// Files that are not regular read as they did whole: a FIFO without a
// writer as an empty sheet, a folder not at all.
TEST(CsvFileRead, NonRegularFilesReadAsBefore) {
    Folder folder("csv-file-read-special");
    const std::filesystem::path fifo = folder / "pipe.csv";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600)) << std::strerror(errno);
    const ReadResult empty = codec().readFile(fifo, ReadOptions{});
    EXPECT_TRUE(empty.workbook.sheets[0].primaryTable().cells().empty());
    EXPECT_TRUE(empty.warnings.empty());
    EXPECT_EQ(codec().readFile("/dev/null", ReadOptions{}).workbook.sheets[0].nextAppendRow(), 1);
    try {
        codec().readFile(folder.path(), ReadOptions{});
        FAIL() << "a folder was read";
    } catch (const SheetError& error) {
        EXPECT_EQ(error.kind(), SheetError::Kind::ioFailure);
    }
}

}  // namespace
