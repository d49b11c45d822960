// utf16.h: text between Windows' wide (UTF-16) calls and the kit's narrow strings.
#pragma once

#include <string>

namespace kit {

// Narrow text in the code page (CP_UTF8, or 936 for GBK) as UTF-16; nothing for bytes that are
// not text in it when strict.
bool wide_from(unsigned code_page, const char* text, bool strict, std::wstring& wide);
// UTF-16 as UTF-8.
std::string utf8_from_wide(const wchar_t* text);

}  // namespace kit
