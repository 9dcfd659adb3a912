#pragma once

#include "RazadUved/Container/Bytes.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sheetxlsx::writingtest {

// libxml2's first error for the document (strict: no recovery, no network),
// or none when it is well-formed and namespace-clean.
std::optional<std::string> xmlProblem(std::string_view document);

struct CommandResult {
    int status = -1;
    std::string output;  // stdout and stderr together
};
// Runs a shell command line and collects what it prints.
CommandResult runCommand(const std::string& command);
bool haveProgram(const std::string& name);
// Whether Debian's Python (OB_PYTHON) imports openpyxl.
bool haveOpenpyxl();

// A fresh folder under the system's temporary folder, removed at exit of the test program.
std::filesystem::path scratchFolder();
std::filesystem::path writeFile(const std::filesystem::path& path, razad::ByteView bytes);

// Copies the file into the folder named by OB_KEEP_PACKAGES, when set, for
// a look with other programs (LibreOffice) after the run.
void keepForInspection(const std::filesystem::path& file);

// Everything the outside tools say is wrong with a package file: `unzip -t`
// when it fails, and xmllint's output (read, not only its status) for every
// XML part. Empty when the package is sound.
std::vector<std::string> packageProblems(const std::filesystem::path& package);

// openpyxl's reading of the package as JSON (see openpyxl_dump.py), or the
// error text prefixed "refused: ".
std::string openpyxlDump(const std::filesystem::path& package);

// How far a piece of work raises the peak resident memory, measured in a
// forked child so that nothing else the test program did counts: the child
// runs `prepare` (not measured), then the work it returns, and reports the
// peak's growth over the memory in use when the work began, with the number
// the work returned. None when the child failed.
struct PeakGrowth {
    long grownKB = 0;
    long value = 0;
};
std::optional<PeakGrowth> peakGrowthOf(const std::function<std::function<long()>()>& prepare);

// LibreOffice's reading of each package, in one run of soffice for all of
// them: per package its sheets as CSV text (as shown, UTF-8) by sheet name.
// A package LibreOffice cannot convert has no entry.
std::map<std::filesystem::path, std::map<std::string, std::string>> libreOfficeSheets(
    const std::vector<std::filesystem::path>& packages);

}  // namespace sheetxlsx::writingtest
