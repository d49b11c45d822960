// zip_files.h: minizip's file functions for a zip named in UTF-8, on each system: the C
// library's on Linux (kit/linux/zip_files_stdio.cpp), Windows' wide calls there
// (kit/windows/zip_files_win32.cpp), so that any name opens. The browser has no zip of ours.
#pragma once

#include <ioapi.h>

#include <string>

namespace kit {

// The file functions and the name in the form they take, which lives as long as this.
struct zip_file {
    zlib_filefunc64_def functions{};
    std::wstring wide_name;
    std::string name;
    const void* opened_name = nullptr;
};
void open_zip_file(const std::string& utf8_name, zip_file& file);

}  // namespace kit
