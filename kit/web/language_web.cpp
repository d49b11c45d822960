// language_web.cpp: the player's language in the browser, the page's own (site/messages.js picks
// it from navigator.languages), so that the board and the page around it speak alike.
#include <emscripten.h>

#include <cstdlib>

#include "kit/folder.h"

namespace kit {

// clang-format off
EM_JS(char*, page_language, (), {
    // A top-level const of the page's scripts, not a property of globalThis.
    const language = typeof velmoraMessages !== 'undefined' ? velmoraMessages.language : '';
    return allocateUTF8(language || '');
});
// clang-format on

std::string system_language() {
    char* language = page_language();
    std::string name = language ? language : "";
    std::free(language);
    return name;
}

}  // namespace kit
