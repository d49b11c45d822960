// lock_win32.cpp: one game per folder, through a lock on the hidden file velmora.lock in it.
#include <windows.h>

#include "kit/system_files.h"

namespace kit {

// Windows locks byte ranges of files, not folders: the lock is on the first byte of a file of
// its own, which is never written and stays in the folder. The system lets go of the lock when
// the handle closes, which it does when the process ends however it ends.
constexpr const wchar_t* lock_file_name = L"velmora.lock";

bool lock_working_directory() {
    // The handle stays open for the life of the process; the lock goes with it.
    static HANDLE held = INVALID_HANDLE_VALUE;
    if (held != INVALID_HANDLE_VALUE) return true;
    const HANDLE file = CreateFileW(lock_file_name, GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return true;  // nothing to lock against; the game can still run
    OVERLAPPED first_byte{};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                    &first_byte)) {
        const bool taken = GetLastError() == ERROR_LOCK_VIOLATION;
        CloseHandle(file);
        return !taken;
    }
    held = file;
    return true;
}

}  // namespace kit
