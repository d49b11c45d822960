// store_win32.cpp: the world's files on Windows — reads, and the file calls a commit is made of:
// new files, flushes of files, renames by MoveFileExW written through to disk.
#include <windows.h>

#include <algorithm>
#include <string>

#include "kit/system_files.h"
#include "kit/system_store.h"
#include "kit/windows/utf16.h"

namespace kit {

// The world's file names are ASCII, but the folder's name may be anything: the wide calls
// take every name as the system holds it.
static std::wstring wide(const char* utf8) {
    std::wstring text;
    wide_from(CP_UTF8, utf8, false, text);
    return text;
}

// The system's words for an error, in UTF-8, without the closing full stop and line break.
static std::string system_reason(DWORD error) {
    wchar_t* message = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::string reason;
    if (length > 0 && message != nullptr) reason = utf8_from_wide(message);
    LocalFree(message);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                               reason.back() == '.' || reason.back() == ' '))
        reason.pop_back();
    if (reason.empty()) reason = "Windows error " + std::to_string(error);
    return reason;
}

static uint64_t join(DWORD high, DWORD low) {
    return static_cast<uint64_t>(high) << 32 | low;
}

// The file ID (volume and index) tells one file from another; the size and the last write time
// tell a rewritten file from the one we knew.
static file_identity identity_of(const BY_HANDLE_FILE_INFORMATION& info) {
    return {{info.dwVolumeSerialNumber, join(info.nFileIndexHigh, info.nFileIndexLow),
             join(info.nFileSizeHigh, info.nFileSizeLow),
             join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime),
             join(info.ftCreationTime.dwHighDateTime, info.ftCreationTime.dwLowDateTime)}};
}

static bool is_directory(const wchar_t* name) {
    const DWORD attributes = GetFileAttributesW(name);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

file_read fs_read(const char* name, char* buffer, size_t capacity) {
    file_read result;
    const std::wstring path = wide(name);
    // Shared for writing and deletion too: another program looking at the file must not make
    // the game's own replacement of it fail.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A folder at the name refuses to open as a file: it is not a world file.
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND &&
            !is_directory(path.c_str())) {
            result.outcome = read_outcome::unreadable;
            result.reason = system_reason(error);
        }
        return result;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info)) {
        result.outcome = read_outcome::unreadable;
        result.reason = system_reason(GetLastError());
        CloseHandle(file);
        return result;
    }
    if (GetFileType(file) != FILE_TYPE_DISK || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(file);
        return result;
    }
    size_t total = 0;
    while (total < capacity) {
        DWORD got = 0;
        const DWORD asked = static_cast<DWORD>(std::min<size_t>(capacity - total, 1u << 30));
        if (!ReadFile(file, buffer + total, asked, &got, nullptr)) {
            result.outcome = read_outcome::unreadable;
            result.reason = system_reason(GetLastError());
            CloseHandle(file);
            return result;
        }
        if (got == 0) break;
        total += got;
    }
    CloseHandle(file);
    result.outcome = read_outcome::read;
    result.size = total;
    // A file that changed under us, or is larger than the buffer, is not known whole.
    result.whole = total == join(info.nFileSizeHigh, info.nFileSizeLow) && total < capacity;
    result.identity = identity_of(info);
    return result;
}

// The identity of an open file, or of the file at a name without following a link.
static bool identity_by_name(const wchar_t* name, file_identity& identity) {
    const HANDLE file = CreateFileW(
        name, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    if (known) identity = identity_of(info);
    return known;
}

static bool write_all(HANDLE file, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD put = 0;
        const DWORD asked = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
        if (!WriteFile(file, bytes.data() + done, asked, &put, nullptr)) return false;
        if (put == 0) {
            SetLastError(ERROR_DISK_FULL);
            return false;
        }
        done += put;
    }
    return true;
}

// In a folder of their own, made at the first commit: under Wine each name a folder lacks costs a
// read of its whole listing (names are matched without case), and the world's folder holds a
// file for every block visited. Moved from there, a file only ever takes a name the world's
// folder has, or a new block's.
constexpr wchar_t temporaries_folder[] = L".velmora-temporaries";

std::string store_temporary_name(size_t k) {
    return utf8_from_wide(temporaries_folder) + "\\" + std::to_string(k) + ".tmp";
}

static HANDLE create_new(const std::wstring& path) {
    return CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

std::string store_write_new(const char* name, std::string_view bytes, bool flush) {
    const std::wstring path = wide(name);
    DeleteFileW(path.c_str());  // a link or an old file at the name goes
    HANDLE file = create_new(path);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PATH_NOT_FOUND &&
        path.starts_with(std::wstring(temporaries_folder) + L"\\") &&
        CreateDirectoryW(temporaries_folder, nullptr))
        file = create_new(path);
    if (file == INVALID_HANDLE_VALUE) return system_reason(GetLastError());
    DWORD error = 0;
    if (!write_all(file, bytes) || (flush && !FlushFileBuffers(file))) error = GetLastError();
    if (!CloseHandle(file) && error == 0) error = GetLastError();
    if (error != 0) {
        DeleteFileW(path.c_str());
        return system_reason(error);
    }
    return {};
}

std::string store_overwrite(const char* name, std::string_view bytes, bool& created) {
    const std::wstring path = wide(name);
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return system_reason(GetLastError());
    created = GetLastError() != ERROR_ALREADY_EXISTS;
    DWORD error = 0;
    if (!write_all(file, bytes) || !FlushFileBuffers(file)) error = GetLastError();
    if (!CloseHandle(file) && error == 0) error = GetLastError();
    return error == 0 ? std::string() : system_reason(error);
}

// WRITE_THROUGH: the call returns once the rename itself is on disk, which is what the folder's
// flush does on POSIX systems.
std::string store_move(const char* from, const char* to) {
    if (MoveFileExW(wide(from).c_str(), wide(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return {};
    return system_reason(GetLastError());
}

// Windows has no flush of a folder: each rename was written through to disk by MoveFileExW.
std::string store_flush_folder() {
    return {};
}

std::string store_flush_file(const char* name) {
    const HANDLE file = CreateFileW(wide(name).c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};  // gone, or made unwritable since: not ours
    const DWORD error = FlushFileBuffers(file) ? 0 : GetLastError();
    CloseHandle(file);
    return error == 0 ? std::string() : system_reason(error);
}

std::string store_flush_all(const char* folder, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        const std::string reason = store_flush_file((std::string(folder) + "\\" + name).c_str());
        if (!reason.empty()) return reason;
    }
    return {};
}

bool store_remove(const char* name) {
    const std::wstring path = wide(name);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
           DeleteFileW(path.c_str());
}

bool fs_identity(const char* name, file_identity& identity) {
    return identity_by_name(wide(name).c_str(), identity);
}

}  // namespace kit
