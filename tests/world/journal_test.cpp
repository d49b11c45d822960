// journal_test.cpp: a command's files reach the folder as one commit, a start finishes what a crash
// left of one, and a damaged or hostile journal is never laid over the player's files.
#include <cstdio>
#include <map>

#include "tests/world/world_test_support.h"
#include "world/internal.h"

namespace {

using file_map = std::map<std::string, std::string>;

file_map world_files() {
    file_map files;
    for (const std::string& name : directory_names()) {
        if (!name.starts_with(".velmora-")) files[name] = read_file(name);
    }
    return files;
}

void lay_files(const file_map& files) {
    for (const auto& [name, bytes] : files) write_file(name, bytes);
}

// Text followed by the journal's last line, its checksum made right.
std::string sealed(const std::string& text) {
    uint64_t hash = 0xcbf29ce484222325u;
    for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return text + "end " + hex + "\n";
}

// A journal as the store writes one, from its parts.
std::string journal_of(const std::vector<std::pair<std::string, std::string>>& files,
                       uint64_t sequence = 7) {
    std::string text = "velmora-journal 1\nsequence " + std::to_string(sequence) + "\nfiles " +
                       std::to_string(files.size()) + "\n";
    for (const auto& [name, bytes] : files) {
        text += name + " " + std::to_string(bytes.size()) + "\n" + bytes + "\n";
    }
    return sealed(text);
}

// The world after a first start, with a flag and a score change: the command's two files.
struct two_file_command : world_test {
    file_map before;
    file_map after;

    void SetUp() override {
        world_test::SetUp();
        recover_world_folder();
        start_world();
        before = world_files();
        cell_window[13][13].flagged = true;  // slot (1, 1): block (0, 0)
        add_score(3);
        save_all();
        after = world_files();
    }
};

TEST_F(two_file_command, is_one_commit_whose_journal_holds_both_new_files) {
    int changed = 0;
    for (const auto& [name, bytes] : after) changed += before.at(name) != bytes;
    EXPECT_EQ(changed, 2);
    // The newer of the two journals names exactly the command's files, with their new bytes.
    const std::string journal = read_file(".velmora-journal-1");
    EXPECT_EQ(journal, journal_of({{"0,0.kx_block", after.at("0,0.kx_block")},
                                   {"data.kx_ini", after.at("data.kx_ini")}},
                                  2));
}

TEST_F(two_file_command, lost_renames_are_redone_by_the_next_start) {
    // As a power cut may leave it: the journal on disk, the renames after it lost, in any part.
    for (const char* lost : {"0,0.kx_block", "data.kx_ini"}) {
        write_file(lost, before.at(lost));
        reset_world();
        recover_world_folder();
        EXPECT_EQ(world_files(), after) << lost;
    }
    write_file("0,0.kx_block", before.at("0,0.kx_block"));
    write_file("data.kx_ini", before.at("data.kx_ini"));
    recover_world_folder();
    EXPECT_EQ(world_files(), after);
}

TEST_F(two_file_command, the_newer_journal_wins_and_the_older_fills_in) {
    // A second command changes the block again; both journals are in the folder.
    cell_window[13][14].flagged = true;
    save_all();
    const file_map latest = world_files();
    lay_files(before);
    recover_world_folder();
    EXPECT_EQ(world_files(), latest);
}

TEST_F(two_file_command, a_start_after_a_clean_end_writes_nothing) {
    cell_window[13][14].flagged = true;  // both journals name the block, with other bytes
    save_all();
    std::vector<file_stamp> stamps;
    for (const auto& [name, bytes] : world_files()) stamps.push_back(stamp_of(name));
    recover_world_folder();
    std::vector<file_stamp> again;
    for (const auto& [name, bytes] : world_files()) again.push_back(stamp_of(name));
    EXPECT_EQ(again, stamps);
}

TEST_F(two_file_command, in_a_batch_a_saved_file_reads_back_as_saved) {
    begin_save_batch();
    store_write("5,5.kx_block", "pending bytes");
    EXPECT_EQ(store_read("5,5.kx_block").bytes, "pending bytes");
    EXPECT_FALSE(std::filesystem::exists("5,5.kx_block"));  // nothing reaches the folder yet
    end_save_batch();
    EXPECT_EQ(read_file("5,5.kx_block"), "pending bytes");
}

struct damage_case {
    const char* name;
    std::string journal;
};

std::vector<damage_case> damage_cases() {
    const std::string progress = "9 9\n0 0 99";
    const std::string whole = journal_of({{"data.kx_ini", progress}});
    std::string flipped = whole;
    flipped[flipped.find("99")] = '8';
    return {
        {"empty", ""},
        {"cut_in_the_header", whole.substr(0, 10)},
        {"cut_in_the_bytes", whole.substr(0, whole.find("99") + 1)},
        {"cut_before_the_checksum_ends", whole.substr(0, whole.size() - 3)},
        {"a_byte_changed", flipped},
        {"more_after_the_end", whole + "x"},
        {"another_kind_of_file", "velmora-recording 1\nclose 10\n"},
        {"a_name_outside_the_folder", journal_of({{"../data.kx_ini", progress}})},
        {"a_name_that_is_no_world_file", journal_of({{"notes.txt", progress}})},
        {"a_size_past_the_bytes",
         sealed("velmora-journal 1\nsequence 7\nfiles 1\ndata.kx_ini 90\n" + progress + "\n")},
        {"a_count_past_the_files",
         sealed("velmora-journal 1\nsequence 7\nfiles 2\ndata.kx_ini 10\n" + progress + "\n")},
        {"no_files", journal_of({})},
        {"sequence_zero", journal_of({{"data.kx_ini", progress}}, 0)},
    };
}

class damaged_journal : public world_test, public ::testing::WithParamInterface<damage_case> {};

TEST_P(damaged_journal, is_left_unused_with_a_line_on_stderr) {
    write_file("data.kx_ini", "9 9\n0 0 50");
    write_file("0,0.kx_block", "the player's");
    write_file(".velmora-journal-0", GetParam().journal);
    testing::internal::CaptureStderr();
    recover_world_folder();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("velmora: the save journal .velmora-journal-0 is damaged"),
              std::string::npos)
        << said;
    EXPECT_EQ(read_file("data.kx_ini"), "9 9\n0 0 50");
    EXPECT_EQ(read_file("0,0.kx_block"), "the player's");
    EXPECT_FALSE(std::filesystem::exists("../data.kx_ini"));
    EXPECT_FALSE(std::filesystem::exists("notes.txt"));

    // The next commit writes over the damaged journal, and the one after it over the other.
    add_score(1);
    save_all();
    EXPECT_EQ(read_file("data.kx_ini"), "9 9\n0 0 51");
    EXPECT_NE(read_file(".velmora-journal-0"), GetParam().journal);
}

INSTANTIATE_TEST_SUITE_P(journal, damaged_journal, ::testing::ValuesIn(damage_cases()),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_F(world_test, a_whole_journal_of_ours_is_finished) {
    // The control for the damaged cases: the same journal whole is laid over the old file.
    write_file("data.kx_ini", "9 9\n0 0 50");
    write_file(".velmora-journal-0", journal_of({{"data.kx_ini", "9 9\n0 0 99"}}));
    recover_world_folder();
    EXPECT_EQ(read_file("data.kx_ini"), "9 9\n0 0 99");
}

}  // namespace
