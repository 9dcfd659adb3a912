#pragma once

// A HOME and XDG data, config, cache and runtime folders of the process's
// own, in a fresh temporary folder that goes when the object does: for test
// programs that link no Qt (those that do have ScopedHome in TestEnvironment.h),
// so nothing a test does reaches the real home folder. Header-only, plain C++.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace orvel::test {

class PrivateHome {
public:
    PrivateHome() {
        namespace fs = std::filesystem;
        std::string base = (fs::temp_directory_path() / "orvel-test-XXXXXX").string();
        if (!::mkdtemp(base.data())) {
            std::perror("cannot make a private home folder");
            std::exit(1);
        }
        base_ = base;
        const std::pair<const char*, const char*> folders[] = {{"HOME", "home"},
                                                               {"XDG_DATA_HOME", "data"},
                                                               {"XDG_CONFIG_HOME", "config"},
                                                               {"XDG_CACHE_HOME", "cache"},
                                                               {"XDG_RUNTIME_DIR", "runtime"},
                                                               // GoogleTest's TempDir(), else /tmp itself,
                                                               // shared by every run on the machine.
                                                               {"TEST_TMPDIR", "tmp"}};
        for (const auto& [variable, name] : folders) {
            const fs::path folder = base_ / name;
            fs::create_directory(folder);
            ::setenv(variable, folder.c_str(), 1);
        }
        fs::permissions(base_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    }
    ~PrivateHome() {
        std::error_code ignored;
        std::filesystem::remove_all(base_, ignored);
    }
    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;

    const std::filesystem::path& root() const { return base_; }

private:
    std::filesystem::path base_;
};

}  // namespace orvel::test
