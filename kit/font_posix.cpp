// font_posix.cpp: the kit's font lookup on Linux and other POSIX desktops, through fontconfig.
#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <string>
#include <thread>

#include "kit/font.h"
#include "kit/kit_internal.h"

namespace kit {

// fontconfig is started at the first lookup and shut down at exit, so that nothing it opened is
// left behind.
namespace {
struct fontconfig_session {
    bool started = false;
    ~fontconfig_session() {
        if (started) FcFini();
    }
};
}  // namespace
static fontconfig_session fontconfig;

// The file and face index of the best match for the face with Simplified Chinese coverage.
// fontconfig always answers with its best match; when that face cannot write Chinese, the text
// still shows in whatever face there is, and we say so once.
static bool look_up_face(const char* face_gbk, std::string& file, int& index) {
    if (!fontconfig.started) {
        if (!FcInit()) return false;
        fontconfig.started = true;
    }
    FcPattern* pattern = FcPatternCreate();
    const auto face_utf8 = utf8_from_gbk(face_gbk);
    if (face_utf8)
        FcPatternAddString(pattern, FC_FAMILY,
                           reinterpret_cast<const FcChar8*>(face_utf8->c_str()));
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("zh-cn"));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return false;

    FcChar8* path = nullptr;
    bool found = FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path;
    if (found) {
        file = reinterpret_cast<const char*>(path);
        if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
        FcLangSet* languages = nullptr;
        const bool chinese =
            FcPatternGetLangSet(match, FC_LANG, 0, &languages) == FcResultMatch &&
            FcLangSetHasLang(languages, reinterpret_cast<const FcChar8*>("zh-cn")) !=
                FcLangDifferentLang;
        if (!chinese) {
            static bool said = false;
            if (!said)
                std::fprintf(stderr,
                             "velmora: no Chinese font found, text drawn with %s; on Debian "
                             "and Ubuntu, install the package fonts-wqy-microhei\n",
                             file.c_str());
            said = true;
        }
    }
    FcPatternDestroy(match);
    return found;
}

// The look-up start_face_lookup began, and what it found. Its thread owns the rest of the
// record until it is joined: by find_face, or at exit if no text was ever drawn.
namespace {
struct early_lookup {
    std::thread worker;
    std::string face_gbk;
    bool found = false;
    std::string file;
    int index = 0;
    ~early_lookup() {
        if (worker.joinable()) worker.join();
    }
};
}  // namespace
static early_lookup early;

void start_face_lookup(const char* face_gbk) {
    if (fontconfig.started || early.worker.joinable()) return;
    early.face_gbk = face_gbk;
    early.worker = std::thread(
        [] { early.found = look_up_face(early.face_gbk.c_str(), early.file, early.index); });
}

bool find_face(const char* face_gbk, std::string& file, int& index) {
    if (early.worker.joinable()) {
        early.worker.join();
        if (early.face_gbk == face_gbk) {
            file = early.file;
            index = early.index;
            return early.found;
        }
    }
    return look_up_face(face_gbk, file, index);
}

}  // namespace kit
