// world_test_support.h: each world test runs in a fresh working directory with a fresh world.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "world/world.h"

class world_test : public ::testing::Test {
  protected:
    void SetUp() override {
        previous_directory_ = std::filesystem::current_path();
        std::string pattern =
            (std::filesystem::temp_directory_path() / "velmora-world-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        std::filesystem::current_path(directory_);
        reset_world();
    }

    void TearDown() override {
        std::filesystem::current_path(previous_directory_);
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }

    std::filesystem::path directory_;

  private:
    std::filesystem::path previous_directory_;
};

inline std::string read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void write_file(const std::string& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The text of a block file whose cell 9u + v has the line given by state(u, v) ("r f m").
template <typename State>
std::string block_text(State state) {
    std::string text;
    for (int u = 0; u < block_cells; ++u) {
        for (int v = 0; v < block_cells; ++v) {
            text += state(u, v);
            text += '\n';
        }
    }
    return text;
}

// A block file with mines at the given (u, v) places and every cell closed.
inline std::string mines_text(const std::vector<std::pair<int, int>>& mines) {
    return block_text([&](int u, int v) {
        for (const auto& [mu, mv] : mines) {
            if (mu == u && mv == v) {
                return "0 0 1";
            }
        }
        return "0 0 0";
    });
}

// The names in the working directory, sorted.
inline std::vector<std::string> directory_names() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A file's inode and modification time: a file replaced or rewritten shows a change.
struct file_stamp {
    ino_t inode;
    timespec mtime;
    bool operator==(const file_stamp& other) const {
        return inode == other.inode && mtime.tv_sec == other.mtime.tv_sec &&
               mtime.tv_nsec == other.mtime.tv_nsec;
    }
};

inline file_stamp stamp_of(const std::string& name) {
    struct stat info {};
    EXPECT_EQ(lstat(name.c_str(), &info), 0) << name;
    return {info.st_ino, info.st_mtim};
}
