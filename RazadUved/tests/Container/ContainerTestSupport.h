#pragma once

#include "RazadUved/Container/Bytes.h"
#include "RazadUved/IO/SheetError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace razad::testing {

// A folder of this test program's own under the temporary folder, removed
// with everything in it when the program ends, so runs leave nothing behind.
// A forked child ends with _exit and so leaves it to the parent.
inline std::filesystem::path scratchFolder(const std::string& name) {
    struct RemovedAtExit {
        std::vector<std::filesystem::path> folders;
        ~RemovedAtExit() {
            for (const std::filesystem::path& folder : folders) {
                std::error_code ignored;
                std::filesystem::remove_all(folder, ignored);
            }
        }
    };
    static RemovedAtExit made;
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    if (std::find(made.folders.begin(), made.folders.end(), dir) == made.folders.end())
        made.folders.push_back(dir);
    return dir;
}

inline Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::filesystem::path& path, ByteView bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

inline Bytes randomBytes(std::size_t size, unsigned seed, int alphabet = 256) {
    std::mt19937 rng(seed);
    Bytes out(size);
    for (auto& b : out) b = static_cast<std::uint8_t>(rng() % alphabet);
    return out;
}

// Text-like bytes that compress well, like a worksheet part.
inline Bytes sheetLikeBytes(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string text;
    int row = 1;
    while (text.size() < size) {
        text += "<row r=\"" + std::to_string(row) + "\"><c r=\"A" + std::to_string(row) + "\"><v>" +
                std::to_string(rng() % 100000) + "</v></c></row>";
        ++row;
    }
    text.resize(size);
    return Bytes(text.begin(), text.end());
}

// Runs a shell command; its exit status (-1 when it could not run).
inline int run(const std::string& command) { return std::system(command.c_str()); }

inline bool haveTool(const std::string& tool) { return run("command -v " + tool + " >/dev/null 2>&1") == 0; }

template <typename F>
SheetError errorOf(F&& f) {
    try {
        f();
    } catch (const SheetError& e) {
        return e;
    }
    ADD_FAILURE() << "expected a SheetError";
    return SheetError::ioFailure("(no error)");
}

}  // namespace razad::testing
