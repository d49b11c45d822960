// font.h: where the kit finds the font file for a face, one lookup per system (font_posix.cpp
// asks fontconfig, font_win32.cpp looks in the Windows Fonts folder and beside the program).
#pragma once

#include <string>

namespace kit {

// The file and face index of the font to draw face_gbk with, a face that writes Simplified
// Chinese when there is one; false when no font file is found at all.
bool find_face(const char* face_gbk, std::string& file, int& index);

// Starts looking up face_gbk at once, on a thread of its own where the lookup is slow (fontconfig
// reads its whole configuration first); the next find_face takes the answer. The window calls it
// as it starts to open, so that the look-up runs while SDL starts and the game starts its world.
void start_face_lookup(const char* face_gbk);

}  // namespace kit
