// finish_import.cpp: the default of fs_finish_import, for a store whose import is one change of
// its own (the browser's IndexedDB transaction): nothing is ever left to finish.
#include "kit/system_files.h"

namespace kit {

std::string fs_finish_import() {
    return {};
}

}  // namespace kit
