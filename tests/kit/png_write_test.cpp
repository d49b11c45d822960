// png_write_test.cpp: PNG files written a row at a time, read back by another reader (stb_image),
// and what is left when a file cannot be written whole.
#define STB_IMAGE_IMPLEMENTATION
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <filesystem>
#include <vector>

#include "kit/kit.h"

namespace {

namespace fs = std::filesystem;

class PngWrite : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ =
            fs::temp_directory_path() /
            ("velmora-png-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path folder_;
};

// Every byte a different value from its place, so that a row out of place or order shows.
uint8_t value_at(int x, int y, int channel) {
    return static_cast<uint8_t>(x * 7 + y * 31 + channel * 101 + (x * y) % 13);
}

}  // namespace

TEST_F(PngWrite, rows_written_one_by_one_read_back_as_the_same_pixels) {
    struct picture_case {
        int width, height, channels;
    };
    const picture_case cases[] = {{1, 1, 4}, {37, 5, 4}, {5, 300, 3}, {270, 330, 3}, {1000, 2, 4}};
    for (const picture_case& c : cases) {
        const fs::path path = folder_ / "picture.png";
        kit::png_file* file = kit::start_png(path.string().c_str(), c.width, c.height, c.channels);
        ASSERT_NE(file, nullptr);
        std::vector<uint8_t> row(static_cast<size_t>(c.width) * c.channels);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x)
                for (int k = 0; k < c.channels; ++k) row[x * c.channels + k] = value_at(x, y, k);
            ASSERT_TRUE(kit::write_png_row(file, row.data()));
        }
        ASSERT_TRUE(kit::finish_png(file));

        int width = 0, height = 0, channels = 0;
        unsigned char* read = stbi_load(path.string().c_str(), &width, &height, &channels, 0);
        ASSERT_NE(read, nullptr) << stbi_failure_reason();
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(channels, c.channels);
        int wrong = 0;
        for (int y = 0; y < c.height && channels == c.channels; ++y)
            for (int x = 0; x < c.width; ++x)
                for (int k = 0; k < c.channels; ++k)
                    wrong += read[(static_cast<size_t>(y) * c.width + x) * c.channels + k] !=
                             value_at(x, y, k);
        stbi_image_free(read);
        EXPECT_EQ(wrong, 0) << c.width << " x " << c.height << " x " << c.channels;
    }
}

TEST_F(PngWrite, a_picture_that_cannot_be_written_whole_leaves_no_file_and_no_device_harmed) {
    // A folder that is not there: nothing is made.
    const fs::path nowhere = folder_ / "no-such-folder" / "picture.png";
    EXPECT_EQ(kit::start_png(nowhere.string().c_str(), 4, 4, 4), nullptr);
    EXPECT_FALSE(fs::exists(nowhere));

    // A full disk: the rows cannot all be written, the finish says so, and the device stays.
    if (fs::exists("/dev/full")) {
        kit::png_file* file = kit::start_png("/dev/full", 512, 512, 4);
        ASSERT_NE(file, nullptr);
        const std::vector<uint8_t> row(512 * 4, 0x5a);
        for (int y = 0; y < 512; ++y) kit::write_png_row(file, row.data());
        EXPECT_FALSE(kit::finish_png(file));
        EXPECT_TRUE(fs::exists("/dev/full"));
    }

    // A picture stopped halfway, its compressed rows already in the file, is not left behind
    // as if it were whole.
    const fs::path cut = folder_ / "cut.png";
    kit::png_file* file = kit::start_png(cut.string().c_str(), 400, 400, 3);
    ASSERT_NE(file, nullptr);
    std::vector<uint8_t> row(400 * 3);
    uint32_t noise = 1;  // bytes that do not compress, so that the rows reach the file
    for (int y = 0; y < 200; ++y) {
        for (uint8_t& byte : row)
            byte = static_cast<uint8_t>((noise = noise * 1664525u + 1013904223u) >> 24);
        ASSERT_TRUE(kit::write_png_row(file, row.data()));
    }
    ASSERT_GT(fs::file_size(cut), 8192u) << "the rows written are in the file";
    EXPECT_FALSE(kit::finish_png(file));
    EXPECT_FALSE(fs::exists(cut));
}
