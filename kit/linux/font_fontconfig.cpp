// font_fontconfig.cpp: the kit's font lookup on Linux and other POSIX desktops, through fontconfig.
#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <string>

#include "kit/kit_internal.h"
#include "kit/system.h"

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
bool find_face(const char* face_gbk, std::string& file, int& index) {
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
            say_once(said, "no Chinese font found, text drawn with " + file +
                               "; on Debian and Ubuntu, install the package fonts-wqy-microhei");
        }
    }
    FcPatternDestroy(match);
    return found;
}

}  // namespace kit
