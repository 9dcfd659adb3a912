/*
 * Gives the tests their inputs and a place on disk: text turned into bytes, small packages built
 * in memory, and a scratch folder. zipOf hands its pairs to one writer in list order and returns
 * the finished package. The scratch folder lasts as long as its object, so paths taken from it go
 * stale when the object is destroyed.
 */
#pragma once

#include "RazadUved/Container/Bytes.h"
#include "RazadUved/Container/ZipWriter.h"

#include "../Container/ContainerTestSupport.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <unistd.h>

namespace razad::testing {

inline const std::filesystem::path ioData = OB_TEST_DATA_DIR;
inline const std::filesystem::path containerData = RAZAD_CONTAINER_DATA_DIR;

inline Bytes bytesOf(std::string_view text) { return copyBytes(asBytes(text)); }

// A package of the given entries, each deflated (or stored when small).
inline Bytes zipOf(const std::vector<std::pair<std::string, std::string>>& entries) {
    ZipWriter writer;
    for (const auto& [name, content] : entries) writer.add(name, asBytes(content));
    return writer.finish();
}

// A fresh folder under the temporary folder, removed with the object.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name)
        : path_(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
        // A folder left by an earlier run with the same name and process id would otherwise show
        // up in listing().
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        // With an error code a failed removal is passed over, while a throw out of a destructor
        // would end the test program.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy's destructor would remove the folder while the original still uses it.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    // The names in the folder, sorted, dot files included.
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path path_;
};

}  // namespace razad::testing
