// zip_files_win32.cpp: minizip's file functions through Windows' wide calls (minizip's iowin32),
// so that a zip's name in any language opens.
#include <windows.h>

#include "kit/zip_files.h"

// After ioapi.h (from zip_files.h), which it builds on.
#include <iowin32.h>

#include "kit/windows/utf16.h"

namespace kit {

void open_zip_file(const std::string& utf8_name, zip_file& file) {
    fill_win32_filefunc64W(&file.functions);
    wide_from(CP_UTF8, utf8_name.c_str(), false, file.wide_name);
    file.opened_name = file.wide_name.c_str();
}

}  // namespace kit
