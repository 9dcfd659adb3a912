/*
 * Supplies the outside checks that package tests lean on: it runs shell tools through one popen
 * wrapper, parses XML with libxml2 and hands out scratch folders that disappear at exit. A package
 * file goes to unzip and xmllint for its structure, to a Python script for openpyxl's view and to
 * a headless soffice for CSV text, and what the tools print comes back as strings or maps. Memory
 * growth is measured separately, in a forked child that reports through a pipe.
 */
#include "WritingTestSupport.h"

#include "RazadUved/Container/ZipArchive.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace sheetxlsx::writingtest {

std::optional<std::string> xmlProblem(std::string_view document) {
    // libxml2 keeps its last error between calls, so without the reset a clean document would be
    // charged with the problem of an earlier one.
    xmlResetLastError();
    xmlDocPtr doc = xmlReadMemory(document.data(), static_cast<int>(document.size()), "part.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    const xmlError* error = xmlGetLastError();
    std::optional<std::string> problem;
    if (!doc) {
        problem = error && error->message ? std::string(error->message) : std::string("not parsed");
    } else if (error) {
        // Namespace errors and warnings leave a document but are still problems.
        problem = error->message ? std::string(error->message) : std::string("namespace problem");
    }
    if (doc) xmlFreeDoc(doc);
    return problem;
}

CommandResult runCommand(const std::string& command) {
    CommandResult result;
    // The redirection lands at the end of the line, so in a chain of commands joined by && it
    // covers the last one only.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    std::size_t count;
    while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, count);
    const int status = pclose(pipe);
    // A normal exit gives the exit code, for example 127 when the shell finds no such program. A
    // child ended by a signal gives -1, the same as a pipe that could not be opened.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool haveProgram(const std::string& name) { return runCommand("command -v " + name).status == 0; }

bool haveOpenpyxl() { return runCommand(OB_PYTHON " -c 'import openpyxl'").status == 0; }

std::filesystem::path scratchFolder() {
    // The root is made once, on the first call, and the static Cleanup inside the initializer
    // deletes it at exit. Later calls only add a numbered child, root/1, root/2 and so on, so
    // equal file names from two callers do not meet.
    static const std::filesystem::path root = [] {
        std::random_device random;
        auto path = std::filesystem::temp_directory_path() / ("xlsx-writing-" + std::to_string(random()));
        std::filesystem::create_directories(path);
        static struct Cleanup {
            std::filesystem::path path;
            ~Cleanup() {
                std::error_code ignored;
                std::filesystem::remove_all(path, ignored);
            }
        } cleanup{path};
        return path;
    }();
    static int counter = 0;
    auto folder = root / std::to_string(++counter);
    std::filesystem::create_directories(folder);
    return folder;
}

std::filesystem::path writeFile(const std::filesystem::path& path, razad::ByteView bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

namespace {

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

}  // namespace

void keepForInspection(const std::filesystem::path& file) {
    const char* folder = std::getenv("OB_KEEP_PACKAGES");
    if (!folder || !*folder) return;
    // Keeping a copy is a convenience, so errors of both calls are dropped and cannot fail the
    // test that asked for it.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    std::filesystem::copy_file(file, std::filesystem::path(folder) / file.filename(),
                               std::filesystem::copy_options::overwrite_existing, ignored);
}

std::vector<std::string> packageProblems(const std::filesystem::path& package) {
    std::vector<std::string> problems;
    const auto unzip = runCommand("unzip -t " + quoted(package));
    if (unzip.status != 0 || unzip.output.find("No errors detected") == std::string::npos) {
        problems.push_back("unzip -t: " + unzip.output);
    }
    std::ifstream in(package, std::ios::binary);
    razad::Bytes bytes;
    // get takes raw characters; reading with >> would skip the bytes that happen to be whitespace
    // and damage the archive.
    for (char c; in.get(c);) bytes.push_back(static_cast<std::uint8_t>(c));
    const auto archive = razad::ZipArchive::open(std::move(bytes));
    // One xmllint for all the parts: a start per part cost more than the checks.
    const auto folder = scratchFolder();
    std::vector<std::pair<std::string, std::string>> files;  // file written, part name
    std::string arguments;
    for (const auto& name : archive.names()) {
        const bool xml = name.ends_with(".xml") || name.ends_with(".rels") || name.ends_with(".vml");
        if (!xml) continue;
        const auto file = writeFile(folder / ("part" + std::to_string(files.size() + 1) + ".xml"), archive.extract(name));
        files.emplace_back(file.string(), name);
        arguments += " " + quoted(file);
    }
    if (files.empty()) return problems;
    const auto lint = runCommand("xmllint --noout" + arguments);
    if (lint.status != 0 || !lint.output.empty()) {
        // xmllint names the file of each error: name the part instead.
        std::string output = lint.output;
        for (const auto& [file, name] : files) {
            // The search resumes behind the inserted part name, so replaced text is not scanned
            // again. The full path with its ending is matched, so part1.xml is not found inside
            // part12.xml.
            for (auto at = output.find(file); at != std::string::npos; at = output.find(file, at + name.size()))
                output.replace(at, file.size(), name);
        }
        problems.push_back("xmllint: " + output);
    }
    return problems;
}

std::string openpyxlDump(const std::filesystem::path& package) {
    const auto result =
        runCommand(std::string(OB_PYTHON " ") + OB_OPENPYXL_DUMP + " " + quoted(package));
    if (result.status != 0) return "refused: " + result.output;
    return result.output;
}

namespace {

long peakKilobytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // The label is six characters long; stol skips the blanks after it and stops at the unit,
        // so a line reading "VmHWM:   5120 kB" gives 5120.
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

}  // namespace

std::optional<PeakGrowth> peakGrowthOf(const std::function<std::function<long()>()>& prepare) {
    int channel[2];
    if (pipe(channel) != 0) return std::nullopt;
    const pid_t child = fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        close(channel[0]);
        const std::function<long()> work = prepare();
        // The peak from here on: writing 5 to clear_refs resets it to the present size.
        std::ofstream("/proc/self/clear_refs") << "5";
        // The temporary stream above is closed at the end of its own statement, so the reset has
        // reached the kernel before this first reading.
        const long before = peakKilobytes();
        const long value = work();
        const std::string report = std::to_string(peakKilobytes() - before) + " " + std::to_string(value);
        [[maybe_unused]] const auto sent = write(channel[1], report.data(), report.size());
        // _exit runs no static destructors, so the child does not delete the scratch root its
        // parent still uses.
        _exit(0);
    }
    // As long as the parent held a write end open, the read loop below would never see the end of
    // the pipe.
    close(channel[1]);
    std::string report;
    char buffer[256];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) report.append(buffer, std::size_t(n));
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    PeakGrowth growth;
    const bool exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // A report of "2048 7" gives grownKB 2048 and value 7; a crash, another exit code or an
    // incomplete report gives none.
    if (!exited || !(std::istringstream(report) >> growth.grownKB >> growth.value)) return std::nullopt;
    return growth;
}

std::map<std::filesystem::path, std::map<std::string, std::string>> libreOfficeSheets(
    const std::vector<std::filesystem::path>& packages) {
    // Copies under numbered names keep the outputs of packages that share a
    // file name apart; the own profile keeps the user's untouched.
    const auto folder = scratchFolder();
    std::string inputs;
    for (std::size_t i = 0; i < packages.size(); ++i) {
        const auto copy = folder / ("p" + std::to_string(i) + packages[i].extension().string());
        std::filesystem::copy_file(packages[i], copy);
        inputs += " " + quoted(copy);
    }
    // The command's status is not looked at: a package that failed to convert shows up as a
    // missing entry in the result.
    runCommand("cd " + quoted(folder) + " && soffice --headless --norestore '-env:UserInstallation=file://" +
               (folder / "profile").string() +
               "' --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1'"
               " --outdir " + quoted(folder / "csv") + inputs);
    std::map<std::filesystem::path, std::map<std::string, std::string>> sheets;
    // With the error code, a csv folder that was not created gives an empty loop instead of an
    // exception.
    std::error_code missing;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "csv", missing)) {
        // "p3-Sheet name.csv", or "p3.csv" for a package of one sheet.
        const std::string stem = entry.path().stem().string();
        const std::size_t dash = stem.find('-');
        // The copies' own names hold no dash, so the first dash ends the number and later ones
        // belong to the sheet: "p12-Q1-Data" has its dash at 3, giving index 12 and sheet
        // "Q1-Data".
        const std::size_t index = std::stoul(stem.substr(1, dash == std::string::npos ? dash : dash - 1));
        const std::string sheet = dash == std::string::npos ? "" : stem.substr(dash + 1);
        std::ifstream in(entry.path(), std::ios::binary);
        sheets[packages.at(index)][sheet] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return sheets;
}

}  // namespace sheetxlsx::writingtest
