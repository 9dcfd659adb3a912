// However long one field or one record runs, a read of a file holds a few
// pieces of its text beside the cells: each file here is read in a child
// whose address space may grow by less than the file's size, and whose peak
// is reported back. A read that held the field, the record or the rest of
// the file whole runs out of memory there.
#include "SheetCSV/CSVCodec.h"
#include "SheetCSV/CSVStreamingReader.h"
#include "SheetCSV/tests/CsvTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <new>
#include <sstream>
#include <string>
#include <unordered_set>

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace razad;

constexpr std::int64_t MiB = 1 << 20;

// The files' size, and how far a child's address space may grow: less than
// one file, with room for the helper threads' stacks.
constexpr std::int64_t fileBytes = 256 * MiB;
constexpr std::int64_t addressBudget = 192 * MiB;
// The peak a read may reach above where it began, as docs/csv-reading.md names it.
constexpr std::int64_t peakBound = 64 * MiB;

using csvtesting::statusKilobytes;

std::int64_t addressSpaceInUse() {
    std::ifstream statm("/proc/self/statm");
    std::int64_t pages = 0;
    statm >> pages;
    return pages * sysconf(_SC_PAGESIZE);
}

// Runs `body` in a child whose address space may grow by `budget` (0: as the
// system allows), ended after `seconds`; its text, prefixed by the growth of
// its peak in KiB, comes back, or what stopped it.
std::string runCapped(const std::function<std::string()>& body, unsigned seconds,
                      std::int64_t budget = addressBudget) {
    int channel[2];
    if (pipe(channel) != 0) return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        if (budget > 0) {
            const auto most = static_cast<rlim_t>(addressSpaceInUse() + budget);
            const rlimit limit{most, most};
            setrlimit(RLIMIT_AS, &limit);
        }
        alarm(seconds);
        std::string text;
        try {
            std::ofstream("/proc/self/clear_refs") << "5";
            const std::int64_t before = statusKilobytes("VmHWM:");
            text = body();
            text = "peak +" + std::to_string(statusKilobytes("VmHWM:") - before) + " KiB: " + text;
        } catch (const std::bad_alloc&) {
            text = "out of memory";
        } catch (const std::exception& error) {
            text = std::string("failed: ") + error.what();
        }
        [[maybe_unused]] const auto written = write(channel[1], text.data(), text.size());
        _exit(0);
    }
    close(channel[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(n));
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status)) + " " + text;
    return text;
}

// The peak's growth in KiB from runCapped's text, or -1.
std::int64_t peakOf(const std::string& text) {
    if (!text.starts_with("peak +")) return -1;
    return std::stoll(text.substr(6));
}

// A file of `head`, then `unit` repeated to fileBytes, then `tail`, written a
// mebibyte at a time.
void writeFile(const std::filesystem::path& path, const std::string& head, const std::string& unit,
               const std::string& tail) {
    std::ofstream out(path, std::ios::binary);
    out << head;
    std::string block;
    while (block.size() < std::size_t(MiB)) block += unit;
    for (std::int64_t written = 0; written < fileBytes; written += std::int64_t(block.size())) out << block;
    out << tail;
}

std::string cell(const ReadResult& read, const char* ref) {
    const std::optional<CellValue> value = read.workbook.sheets[0].value(ref);
    return value ? value->displayText() : "(none)";
}

// Each file: its start, the unit repeated to a quarter gigabyte, its end,
// and what the read must find in it.
struct Shape {
    std::string name, head, unit, tail;
    std::function<std::string(const ReadResult&)> cells;  // what the read found, as text
    std::string expected;
};

TEST(CsvReadPeak, AReadsPeakIsBoundWhateverOneFieldsOrRecordsLength) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory fits no address-space limit";
#endif
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("csv-read-peak-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string cut(32767, 'x');
    const auto lengthOf = [](const ReadResult& read, const char* ref) {
        return std::to_string(cell(read, ref).size());
    };
    const std::vector<Shape> shapes = {
        {"a quoted field never closed, no line feed after it", "a,b\r\n1,\"", "x", "",
         [&](const ReadResult& r) {
             return cell(r, "A1") + " " + cell(r, "B1") + " " + cell(r, "A2") + " " +
                    (cell(r, "B2") == cut ? "cut" : lengthOf(r, "B2")) + " " + std::to_string(r.warnings.size());
         },
         "a b 1 cut 1"},
        {"a quoted field of many lines, records after it", "a,b\n1,\"", std::string(1023, 'y') + "\n", "\"\n2,3\n",
         [&](const ReadResult& r) {
             return lengthOf(r, "B2") + " " + cell(r, "A3") + " " + cell(r, "B3") + " " +
                    std::to_string(r.workbook.sheets[0].nextAppendRow());
         },
         "32767 2 3 4"},
        {"a first record of many lines, semicolons after it", "\"", "z,z,z,z\n", "\";b;c\n1;2;3\n",
         [&](const ReadResult& r) {
             return lengthOf(r, "A1") + " " + cell(r, "C1") + " " + cell(r, "C2") + " " +
                    std::to_string(int(r.workbook.sourceInfo->csvText->dialect.delimiter));
         },
         "32767 c 3 59"},
        {"lines ended by CR alone", "", std::string(1023, ',') + "\r", "last,row\r",
         [&](const ReadResult& r) {
             return std::to_string(r.workbook.sheets[0].primaryTable().cells().size()) + " " +
                    std::to_string(r.workbook.sheets[0].nextAppendRow());
         },
         "2 " + std::to_string(fileBytes / 1024 + 2)},
        {"UTF-16 with a mark, a quoted field never closed", "\xFF\xFE" + csvtesting::unicodeForm("a,b\r\n1,\"", 2, true),
         std::string("x\0", 2), "",
         [&](const ReadResult& r) { return cell(r, "B1") + " " + (cell(r, "B2") == cut ? "cut" : lengthOf(r, "B2")); },
         "b cut"},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const std::filesystem::path path = folder / "shape.csv";
        writeFile(path, shape.head, shape.unit, shape.tail);
        const std::string whole = runCapped(
            [&] { return shape.cells(CSVCodec::shared().implementation->readFile(path, ReadOptions{})); }, 300);
        std::cout << shape.name << ", whole: " << whole << std::endl;
        EXPECT_EQ(whole.substr(whole.find(": ") + 2), shape.expected) << whole;
        EXPECT_GE(peakOf(whole), 0) << whole;
        EXPECT_LT(peakOf(whole), peakBound / 1024) << whole;
        // The streaming reader keeps as much of a field as a cell holds.
        const std::string streamed = runCapped(
            [&] {
                std::int64_t records = 0;
                std::size_t longest = 0;
                CSVStreamingReader(path, CSVReadOptions{}).forEachRecord([&](const CSVStreamingReader::Record& record) {
                    ++records;
                    for (const std::optional<CellValue>& value : record)
                        if (value) longest = std::max(longest, value->displayText().size());
                });
                return std::to_string(records) + " records, longest " + std::to_string(longest);
            },
            300);
        std::cout << shape.name << ", streamed: " << streamed << std::endl;
        EXPECT_GE(peakOf(streamed), 0) << streamed;
        EXPECT_LT(peakOf(streamed), peakBound / 1024) << streamed;
    }
    std::filesystem::remove_all(folder);
}

// Each reading thread holds a piece of text or two in flight: held to two
// processors, as a person's machine has them at the least, a read's
// reading memory is the same on any machine.
void holdToTwoProcessors() {
    cpu_set_t allowed, held;
    CPU_ZERO(&held);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &held);
            ++taken;
        }
    sched_setaffinity(0, sizeof held, &held);
}

// A large read with type inference keeps little beside its cells: its peak
// stays within one and a half times the cells' own size, sixteen bytes a
// cell and each distinct text's bytes once, for numbers, for texts of a few
// values that repeat, and for rows of every kind with a distinct name in
// each.
TEST(CsvReadPeak, ALargeReadPeaksWithinOneAndAHalfTimesItsCellsOwnSize) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory and quarantine are no reader's own";
#endif
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("csv-read-own-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const char* const cities[] = {"Lisbon", "Oslo", "Quito", "Hanoi", "Lagos", "Perth", "Lima", "Turin"};
    constexpr int rows = 200'000;
    const std::vector<std::pair<std::string, std::function<std::string(int)>>> shapes = {
        {"numbers",
         [](int r) {
             return std::to_string(r) + "," + std::to_string(r % 977) + "." + std::to_string(10 + r % 90) + ",-" +
                    std::to_string(r % 31) + ".5,1.25e" + std::to_string(r % 40) + "," + std::to_string(r * 7919L) +
                    ",0.125,3," + std::to_string(r % 13) + ",-" + std::to_string(r) + "," + std::to_string(r % 5);
         }},
        {"few texts",
         [&](int r) {
             std::string row;
             for (int c = 0; c < 10; ++c) row += std::string(c ? "," : "") + cities[(r + c * 3) % 8];
             return row;
         }},
        {"mixed",
         [&](int r) {
             return std::to_string(r) + "," + cities[r % 8] + "," + std::to_string(r % 500) + ".25,2024-" +
                    std::to_string(1 + r % 12) + "-" + std::to_string(10 + r % 18) + "," +
                    (r % 2 ? "true" : "false") + ",Name " + std::to_string(r) + "," +
                    (r % 9 ? std::string("ok") : std::string()) + ",7,8.5," + cities[(r + 5) % 8];
         }},
    };
    for (const auto& [name, row] : shapes) {
        SCOPED_TRACE(name);
        const std::filesystem::path path = folder / "cells.csv";
        {
            std::ofstream out(path, std::ios::binary);
            for (int r = 0; r < rows; ++r) out << row(r) << "\n";
        }
        const std::string read = runCapped(
            [&] {
                holdToTwoProcessors();
                const std::int64_t start = statusKilobytes("VmHWM:");
                ReadOptions options;
                options.csv.inferTypes = true;
                const ReadResult result = CSVCodec::shared().implementation->readFile(path, options);
                // Taken with the workbook held, before the count below adds its own.
                const std::int64_t grown = statusKilobytes("VmHWM:") - start;
                std::int64_t cells = 0, textBytes = 0;
                std::unordered_set<std::string_view> texts;
                for (const auto& [ref, cell] : result.workbook.sheets[0].primaryTable().cells()) {
                    ++cells;
                    if (const auto text = cell.value() ? cell.value()->textPayload() : std::nullopt;
                        text && texts.insert(*text).second)
                        textBytes += std::int64_t(text->size());
                }
                return std::to_string(grown) + " " + std::to_string(cells) + " " + std::to_string(textBytes);
            },
            300, 0);
        std::cout << name << ": " << read << std::endl;
        ASSERT_GE(peakOf(read), 0) << read;
        std::istringstream figures(read.substr(read.find(": ") + 2));
        std::int64_t grown = 0, cells = 0, textBytes = 0;
        ASSERT_TRUE(figures >> grown >> cells >> textBytes) << read;
        EXPECT_GE(cells, std::int64_t(rows) * 9);  // the mixed rows leave every ninth note empty
        const double own = double(16 * cells + textBytes) / 1024;
        EXPECT_LE(double(grown), 1.5 * own) << "peak +" << grown << " KiB for " << own << " KiB of cells";
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
