#pragma once

// What the hostile-package tests share: reading a package in a child process
// whose memory is capped, and the packages they make (many sheets naming
// parts, records by the thousand).
#include "SheetXLSX/tests/XLSXTestSupport.h"

#include "RazadUved/IO/ReadWriteOptions.h"
#include "RazadUved/IO/SheetError.h"

#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace sheetxlsx::testing {

inline constexpr std::int64_t MiB = 1 << 20;

// A sanitizer reserves terabytes of shadow memory: under one, the children run
// without an address-space limit and only the outcomes are checked.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool underSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
inline constexpr bool underSanitizer = true;
#else
inline constexpr bool underSanitizer = false;
#endif
#else
inline constexpr bool underSanitizer = false;
#endif

struct ChildOutcome {
    enum Kind { returned, refused, outOfMemory, otherFailure, crashed } kind = crashed;
    std::string text;  // what the child reported: the error message, or the body's own text
};

inline std::int64_t addressSpaceInUse() {
    std::ifstream statm("/proc/self/statm");
    std::int64_t pages = 0;
    statm >> pages;
    return pages * sysconf(_SC_PAGESIZE);
}

// Runs `body` in a child whose address space may grow by `budget` bytes from
// what this process has now, and that is ended after `seconds` when given
// (a bound far above the work's, to catch work that multiplies); the body's
// text (or the error) comes back.
inline ChildOutcome runWithin(std::int64_t budget, const std::function<std::string()>& body, unsigned seconds = 0) {
    int channel[2];
    if (pipe(channel) != 0) return {ChildOutcome::crashed, "pipe"};
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        if (!underSanitizer) {
            const auto most = static_cast<rlim_t>(addressSpaceInUse() + budget);
            const rlimit limit{most, most};
            setrlimit(RLIMIT_AS, &limit);
        }
        if (seconds > 0) alarm(seconds);
        int code = ChildOutcome::returned;
        std::string text;
        try {
            text = body();
        } catch (const razad::SheetError& e) {
            code = ChildOutcome::refused;
            text = e.what();
        } catch (const std::bad_alloc&) {
            code = ChildOutcome::outOfMemory;
        } catch (const std::exception& e) {
            code = ChildOutcome::otherFailure;
            text = e.what();
        }
        [[maybe_unused]] const auto written = write(channel[1], text.data(), text.size());
        _exit(code);
    }
    close(channel[1]);
    ChildOutcome outcome;
    char buffer[4096];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) outcome.text.append(buffer, static_cast<std::size_t>(n));
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) <= ChildOutcome::otherFailure) {
        outcome.kind = static_cast<ChildOutcome::Kind>(WEXITSTATUS(status));
    }
    return outcome;
}

inline razad::ReadOptions oneWorker() {
    razad::ReadOptions options;
    options.concurrency = 1;
    return options;
}

inline std::string repeated(std::int64_t count, const std::function<std::string(std::int64_t)>& record) {
    std::string out;
    // Records of one kind are about as long as the first: one allocation, not a
    // doubling and copying of a text of up to a hundred megabytes.
    if (count > 0) out.reserve(std::size_t(count) * (record(0).size() + 8));
    for (std::int64_t i = 0; i < count; ++i) out += record(i);
    return out;
}

// A width that varies, so that the records do not compress past the ZIP
// reader's ratio limit.
inline std::string widthOf(std::int64_t i) { return std::to_string(1 + i % 9973) + "." + std::to_string(i % 7); }

// `count` sheets, each with a worksheet part of its own whose relationships
// name `attached(i)` (type suffix or full type, target from the worksheet
// folder), plus the extra parts given.
inline razad::Bytes sheetsNaming(int count,
                                 const std::function<std::vector<std::pair<std::string, std::string>>(int)>& attached,
                                 std::map<std::string, std::string> extra) {
    auto parts = minimalParts();
    std::string sheets, rels;
    for (int i = 1; i <= count; ++i) {
        const std::string n = std::to_string(i);
        sheets += "<sheet name=\"S" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + officeRelationships + "/worksheet\" Target=\"worksheets/sheet" +
                n + ".xml\"/>";
        parts["xl/worksheets/sheet" + n + ".xml"] = "<worksheet><sheetData><row r=\"1\"><c r=\"B1\"><v>" + n +
                                                    "</v></c></row></sheetData></worksheet>";
        std::string sheetRels;
        int id = 0;
        for (const auto& [type, target] : attached(i)) {
            const std::string full = type.starts_with("http") ? type : officeRelationships + type;
            sheetRels += "<Relationship Id=\"rId" + std::to_string(++id) + "\" Type=\"" + full + "\" Target=\"" + target + "\"/>";
        }
        parts["xl/worksheets/_rels/sheet" + n + ".xml.rels"] = "<Relationships>" + sheetRels + "</Relationships>";
    }
    parts["xl/workbook.xml"] = "<workbook xmlns:r=\"r\"><sheets>" + sheets + "</sheets></workbook>";
    parts["xl/_rels/workbook.xml.rels"] = "<Relationships>" + rels + "</Relationships>";
    for (auto& [name, text] : extra) parts[name] = std::move(text);
    return packageOf(parts);
}

inline std::string notesPart(std::int64_t count) {
    return "<comments><authors><author>A</author></authors><commentList>" + repeated(count, [](std::int64_t i) {
               return "<comment ref=\"A" + std::to_string(i + 1) + "\" authorId=\"0\"><text><t>" + widthOf(i) +
                      "</t></text></comment>";
           }) + "</commentList></comments>";
}

}  // namespace sheetxlsx::testing
