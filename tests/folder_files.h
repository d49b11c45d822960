// folder_files.h: every file of a folder with its bytes, for tests that compare whole folders.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

// The store's save journals: the game's own, not part of the world a folder holds.
inline bool is_save_journal(const std::string& name) {
    return name.starts_with(".velmora-journal-");
}

// Every file of a folder, by name, but the store's journals.
inline std::map<std::string, std::string> folder_files(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (is_save_journal(entry.path().filename().string())) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        files[entry.path().filename().string()] = bytes.str();
    }
    return files;
}
