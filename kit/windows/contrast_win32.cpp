// contrast_win32.cpp: Windows' high-contrast setting (Settings, Accessibility, Contrast themes;
// or left Alt + left Shift + Print Screen), which the game's look follows while it runs.
#include <windows.h>

#include "kit/system.h"

namespace kit {

bool system_high_contrast() {
    HIGHCONTRASTW setting{};
    setting.cbSize = sizeof setting;
    if (!SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof setting, &setting, 0)) return false;
    return (setting.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

}  // namespace kit
