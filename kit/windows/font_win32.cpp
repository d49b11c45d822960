// font_win32.cpp: the kit's font lookup on Windows: the system's 黑体 or a Chinese face like it
// in the Fonts folder, else the font shipped beside the program.
#include <shlobj.h>
#include <windows.h>

#include <cstdio>

#include "kit/kit_internal.h"
#include "kit/system.h"
#include "kit/windows/utf16.h"

namespace kit {

// The faces that write Simplified Chinese, best first: SimHei is 黑体 itself, Microsoft YaHei
// and SimSun come with every Chinese-capable Windows since Vista. Each is face 0 of its file.
constexpr const wchar_t* system_fonts[] = {L"simhei.ttf", L"msyh.ttc", L"simsun.ttc"};
// Shipped in the zip beside velmora.exe, for a Windows without Chinese fonts.
constexpr const wchar_t* shipped_font = L"wqy-microhei.ttc";

static std::wstring fonts_folder() {
    wchar_t* known = nullptr;
    std::wstring folder;
    if (SHGetKnownFolderPath(FOLDERID_Fonts, 0, nullptr, &known) == S_OK) folder = known;
    CoTaskMemFree(known);
    if (folder.empty()) {
        wchar_t windows[MAX_PATH];
        const UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
        if (length > 0 && length < MAX_PATH) folder = std::wstring(windows) + L"\\Fonts";
    }
    return folder;
}

static std::wstring program_folder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

static bool is_file(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The game asks for one face, 黑体, for all its text: every name gets the same search.
bool find_face(const char* face_gbk, std::string& file, int& index) {
    (void)face_gbk;
    index = 0;
    std::wstring candidates[std::size(system_fonts) + 1];
    size_t count = 0;
    if (const std::wstring folder = fonts_folder(); !folder.empty())
        for (const wchar_t* name : system_fonts) candidates[count++] = folder + L"\\" + name;
    if (const std::wstring folder = program_folder(); !folder.empty())
        candidates[count++] = folder + L"\\" + shipped_font;
    for (size_t k = 0; k < count; ++k) {
        if (is_file(candidates[k])) {
            // SDL opens files by their UTF-8 names on Windows.
            file = utf8_from_wide(candidates[k].c_str());
            return true;
        }
    }
    static bool said = false;
    say_once(said,
             "no Chinese font found (simhei.ttf, msyh.ttc or simsun.ttc in the Fonts folder, or "
             "wqy-microhei.ttc beside velmora.exe)");
    return false;
}

}  // namespace kit
