#pragma once

#include "RazadUved/Container/Bytes.h"
#include "RazadUved/Container/ZipArchive.h"
#include "RazadUved/Container/ZipWriter.h"

#include <cstdlib>
#include <map>
#include <optional>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

// The producer fixtures of SheetXLSX/tests/data (made by the scripts in its
// producers folder), opened as packages.
namespace sheetxlsx::testing {

inline std::filesystem::path fixturePath(const std::string& name) {
    // OB_TEST_DATA_DIR names <tests>/<area>/data, which need not exist.
    return std::filesystem::path(OB_TEST_DATA_DIR).parent_path().parent_path() / "data" / name;
}

inline razad::ZipArchive openFixture(const std::string& name) {
    std::ifstream in(fixturePath(name), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return razad::ZipArchive::open(razad::copyBytes(razad::asBytes(bytes)));
}

inline std::string text(const razad::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The package with some entries replaced (or added) by texts, every other
// entry copied as it is.
inline razad::Bytes rewritePackage(const razad::ZipArchive& package, const std::map<std::string, std::string>& texts) {
    razad::ZipWriter writer;
    for (const auto& name : package.names()) {
        const auto replaced = texts.find(name);
        if (replaced != texts.end()) writer.add(name, razad::asBytes(replaced->second));
        else writer.add(name, package.extract(name));
    }
    for (const auto& [name, xml] : texts) {
        if (!package.entry(name)) writer.add(name, razad::asBytes(xml));
    }
    return writer.finish();
}

// Whether LibreOffice can be run here; tests that need it skip otherwise.
inline bool hasLibreOffice() { return std::system("command -v soffice >/dev/null 2>&1") == 0; }

// The content.xml of the ODS documents LibreOffice makes of xlsx packages, by
// stem, from one run of soffice (each start costs seconds); a package whose
// conversion fails has no entry. Runs soffice headless with a private profile
// in a temporary folder.
inline std::map<std::string, std::string> libreOfficeContents(const std::map<std::string, razad::Bytes>& packages) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> contents;
    if (packages.empty())
        return contents;
    const fs::path folder =
        fs::temp_directory_path() / ("sheetxlsx-lo-" + packages.begin()->first + "-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::string inputs;
    for (const auto& [stem, xlsx] : packages) {
        std::ofstream out(folder / (stem + ".xlsx"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(xlsx.data()), std::streamsize(xlsx.size()));
        inputs += " '" + stem + ".xlsx'";
    }
    const std::string command = "cd '" + folder.string() + "' && timeout 120 soffice -env:UserInstallation=file://" +
                                folder.string() + "/profile --headless --convert-to ods" + inputs +
                                " >/dev/null 2>&1";
    if (std::system(command.c_str()) == 0) {
        for (const auto& [stem, xlsx] : packages) {
            if (!fs::exists(folder / (stem + ".ods")))
                continue;
            std::ifstream in(folder / (stem + ".ods"), std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const auto ods = razad::ZipArchive::open(razad::copyBytes(razad::asBytes(bytes)));
            contents[stem] = text(ods.extract("content.xml"));
        }
    }
    fs::remove_all(folder);
    return contents;
}

// The same for one package.
inline std::optional<std::string> libreOfficeContent(const razad::Bytes& xlsx, const std::string& stem) {
    auto contents = libreOfficeContents({{stem, xlsx}});
    if (contents.empty())
        return std::nullopt;
    return std::move(contents.begin()->second);
}

}  // namespace sheetxlsx::testing
