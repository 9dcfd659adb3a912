/*
 * Tests a text buffer that stays in memory while small and moves to a temporary file once it
 * reaches 8 MiB. The fixture points TMPDIR at a folder of its own, so a test can count the files
 * made there or prevent them. Text goes in through append and comes back through forEachChunk,
 * whose chunk sizes and joined bytes are compared with what went in.
 */
#include "RazadUved/Container/TextSpill.h"

#include "ContainerTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/stat.h>

namespace razad {
namespace {

using namespace razad::testing;
namespace fs = std::filesystem;

// Text is appended to the caller's string, not assigned, so pass an empty one to compare the whole
// content.
std::vector<std::size_t> chunkSizes(const TextSpill& spill, std::string* text = nullptr) {
    std::vector<std::size_t> sizes;
    spill.forEachChunk([&](ByteView chunk) {
        sizes.push_back(chunk.size());
        if (text) text->append(asText(chunk));
    });
    return sizes;
}

class TextSpillTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = scratchFolder("spill") / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        // Read before the override; an unset TMPDIR leaves oldTmp_ empty, which tells TearDown to
        // unset it again.
        const char* old = std::getenv("TMPDIR");
        if (old) oldTmp_ = old;
        ::setenv("TMPDIR", folder_.c_str(), 1);
    }
    void TearDown() override {
        if (oldTmp_) ::setenv("TMPDIR", oldTmp_->c_str(), 1);
        else ::unsetenv("TMPDIR");
        ::chmod(folder_.c_str(), 0755);
    }
    std::size_t filesInFolder() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()));
    }
    fs::path folder_;
    std::optional<std::string> oldTmp_;
};

TEST_F(TextSpillTest, SpillsOnlyAboveTheLimit) {
    TextSpill spill;
    spill.append("");
    EXPECT_EQ(0, spill.count());
    spill.append(std::string(0x7FFFFF, 'a'));
    EXPECT_FALSE(spill.spilled());
    EXPECT_EQ(0u, filesInFolder());
    // 0x7FFFFF bytes are one short of 8 MiB; this byte makes 0x800000 and triggers the spill.
    spill.append("b");
    EXPECT_TRUE(spill.spilled());
    ASSERT_TRUE(spill.url());
    EXPECT_EQ(0u, spill.url()->filename().string().rfind("gridwell-spill-", 0));
    spill.append("tail");
    std::string text;
    chunkSizes(spill, &text);
    EXPECT_EQ(std::string(0x7FFFFF, 'a') + "btail", text);
    EXPECT_EQ(0x7FFFFF + 5, spill.count());
}

TEST_F(TextSpillTest, NineMebibytesComeBackInOneMebibyteChunksAndTheFileGoes) {
    fs::path file;
    {
        TextSpill spill;
        spill.append(std::string(9 * 0x100000, 'x'));
        ASSERT_TRUE(spill.spilled());
        // Copied, since the spill is destroyed before the last check needs the path.
        file = *spill.url();
        EXPECT_EQ(std::vector<std::size_t>(9, 0x100000), chunkSizes(spill));
        EXPECT_TRUE(fs::exists(file));
    }
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(TextSpillTest, InMemoryPiecesAreSlicedWithoutSpanningPieces) {
    TextSpill spill;
    spill.append(std::string(0x280000, 'p'));  // 2.5 MiB
    spill.append("q");
    // 0x280000 is two chunks of 0x100000 and a rest of 0x80000; "q" does not top up that rest but
    // forms its own chunk.
    EXPECT_EQ((std::vector<std::size_t>{0x100000, 0x100000, 0x80000, 1}), chunkSizes(spill));
}

TEST_F(TextSpillTest, ReadOnlyTemporaryFolderKeepsTheTextInMemory) {
    if (::geteuid() == 0) {
        // root writes through permission bits: point at a folder that does not exist instead.
        ::setenv("TMPDIR", (folder_ / "missing").c_str(), 1);
    } else {
        ::chmod(folder_.c_str(), 0555);
    }
    TextSpill spill;
    spill.append(std::string(0x800000, 'm'));
    // Appending must still work, and keep the order, after the failed spill.
    spill.append("n");
    EXPECT_FALSE(spill.spilled());
    std::string text;
    chunkSizes(spill, &text);
    EXPECT_EQ(std::string(0x800000, 'm') + "n", text);
}

}  // namespace
}  // namespace razad
