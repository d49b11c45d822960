// font.h: where the kit finds the font file for a face, one lookup per system (font_posix.cpp
// asks fontconfig, font_win32.cpp looks in the Windows Fonts folder and beside the program).
#pragma once

#include <string>

namespace kit {

// The file and face index of the font to draw face_gbk with, a face that writes Simplified
// Chinese when there is one; false when no font file is found at all.
bool find_face(const char* face_gbk, std::string& file, int& index);

}  // namespace kit
