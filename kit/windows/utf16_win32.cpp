// utf16_win32.cpp: text between Windows' wide (UTF-16) calls and the kit's narrow strings, through
// MultiByteToWideChar and WideCharToMultiByte.
#include <windows.h>

#include "kit/windows/utf16.h"

namespace kit {

bool wide_from(unsigned code_page, const char* text, bool strict, std::wstring& wide) {
    const DWORD flags = strict ? MB_ERR_INVALID_CHARS : 0;
    const int length = MultiByteToWideChar(code_page, flags, text, -1, nullptr, 0);
    if (length <= 0) return false;
    wide.assign(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(code_page, flags, text, -1, wide.data(), length);
    wide.resize(static_cast<size_t>(length - 1));  // the terminator
    return true;
}

std::string utf8_from_wide(const wchar_t* text) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string bytes(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), length, nullptr, nullptr);
    bytes.resize(static_cast<size_t>(length - 1));
    return bytes;
}

}  // namespace kit
