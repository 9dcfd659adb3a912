#pragma once

#include "RazadUved/Container/Bytes.h"
#include "RazadUved/Container/ZipArchive.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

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

}  // namespace sheetxlsx::testing
