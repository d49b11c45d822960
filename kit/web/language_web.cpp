// language_web.cpp: the player's language in the browser: the page's (site/messages.js), chosen
// from the browser's languages by the page's one rule, so that the board and the page around it
// speak the same.
#include <emscripten.h>

#include <cstdlib>

#include "kit/system_files.h"

namespace {

// "zh" or "en", as the page speaks; "" on a page without its words (the frame benchmark's):
// the game then speaks its own Chinese.
// clang-format off
EM_JS(char*, page_language, (), {
    const language = typeof velmoraMessages === 'object' ? velmoraMessages.language : "";
    return allocateUTF8(language);
});
// clang-format on

}  // namespace

namespace kit {

std::string system_language() {
    char* language = page_language();
    std::string name = language != nullptr ? language : "";
    std::free(language);
    return name;
}

}  // namespace kit
