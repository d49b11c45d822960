// store.cpp: crash-safe replacement of world files, and the memory that skips unchanged ones.
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "world/internal.h"
#include "world/world.h"

namespace {

// What tells one file from another, and a rewritten file from the one we knew.
struct file_identity {
    dev_t device;
    ino_t inode;
    off_t size;
    long mtime_seconds;
    long mtime_nanoseconds;

    bool operator==(const file_identity&) const = default;
};

// The bytes we last read from or wrote to a file name, and the file that held them.
struct remembered_file {
    std::string name;
    std::string bytes;
    file_identity identity;
};

// Enough for the nine slots and the progress file, with room for a reload's new names.
constexpr size_t remembered_limit = 32;

std::vector<remembered_file> remembered;
// A rename happened since the last flush of the directory.
bool directory_dirty = false;
// One read buffer for every world file: one byte more than the largest file we accept.
char read_buffer[store_max_file_size + 1];

constexpr char temporary_prefix[] = ".velmora-";
constexpr char temporary_suffix[] = ".tmp";
constexpr size_t temporary_hex_digits = 16;

}  // namespace

static file_identity identity_of(const struct stat& info) {
    return {info.st_dev, info.st_ino, info.st_size, static_cast<long>(info.st_mtim.tv_sec),
            static_cast<long>(info.st_mtim.tv_nsec)};
}

static remembered_file* find_remembered(std::string_view name) {
    for (remembered_file& entry : remembered) {
        if (entry.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

static void forget(std::string_view name) {
    for (auto it = remembered.begin(); it != remembered.end(); ++it) {
        if (it->name == name) {
            remembered.erase(it);
            return;
        }
    }
}

static void remember(std::string_view name, std::string_view bytes, const file_identity& identity) {
    remembered_file* entry = find_remembered(name);
    if (entry == nullptr) {
        if (remembered.size() >= remembered_limit) {
            remembered.erase(remembered.begin());
        }
        entry = &remembered.emplace_back();
        entry->name = name;
    }
    entry->bytes = bytes;
    entry->identity = identity;
}

bool store_read(const char* name, std::string_view& bytes) {
    // O_NONBLOCK: a FIFO planted at the name must not hang the game; it is refused below anyway.
    const int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        forget(name);
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > store_max_file_size) {
        close(fd);
        forget(name);
        return false;
    }
    size_t total = 0;
    while (total < sizeof read_buffer) {
        const ssize_t got = read(fd, read_buffer + total, sizeof read_buffer - total);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            close(fd);
            forget(name);
            return false;
        }
        if (got == 0) {
            break;
        }
        total += static_cast<size_t>(got);
    }
    close(fd);
    if (total > static_cast<size_t>(store_max_file_size)) {
        forget(name);  // it grew while we read it
        return false;
    }
    bytes = std::string_view(read_buffer, total);
    if (static_cast<off_t>(total) == info.st_size) {
        remember(name, bytes, identity_of(info));
    } else {
        forget(name);  // changed under us: whatever we know of it is unsure
    }
    return true;
}

// A fresh name in our own pattern; O_EXCL at creation settles the rare clash.
static void make_temporary_name(char (&name)[64]) {
    static uint64_t counter = 0;
    uint64_t random = 0;
    if (getrandom(&random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        random = static_cast<uint64_t>(time(nullptr)) * 0x9E3779B97F4A7C15u ^
                 static_cast<uint64_t>(getpid()) << 32;
    }
    random ^= ++counter;
    std::snprintf(name, sizeof name, "%s%016llx%s", temporary_prefix,
                  static_cast<unsigned long long>(random), temporary_suffix);
}

static bool write_all(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

// Writes bytes to a new temporary file, flushes it to disk and renames it over name, so the name
// always holds either the old file whole or the new one whole. A symbolic link at the name is
// replaced, not followed.
static bool replace_file(const char* name, std::string_view bytes, file_identity& identity) {
    char temporary[64];
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        make_temporary_name(temporary);
        fd = open(temporary, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOCTTY, 0644);
        if (fd < 0 && errno != EEXIST) {
            return false;
        }
    }
    if (fd < 0) {
        return false;
    }
    bool ok = write_all(fd, bytes);
    while (ok && fdatasync(fd) != 0) {
        ok = errno == EINTR;
    }
    struct stat info {};
    ok = ok && fstat(fd, &info) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temporary, name) == 0;
    if (!ok) {
        unlink(temporary);
        return false;
    }
    identity = identity_of(info);
    directory_dirty = true;
    return true;
}

void store_write(const char* name, std::string_view bytes) {
    if (const remembered_file* known = find_remembered(name);
        known != nullptr && known->bytes == bytes) {
        struct stat info {};
        if (lstat(name, &info) == 0 && identity_of(info) == known->identity) {
            return;
        }
    }
    file_identity identity{};
    if (replace_file(name, bytes, identity)) {
        remember(name, bytes, identity);
    } else {
        forget(name);  // leaves the file due for the next save
    }
}

void store_keep_only(const std::string_view* names, int count) {
    std::erase_if(remembered, [&](const remembered_file& entry) {
        for (int k = 0; k < count; ++k) {
            if (entry.name == names[k]) {
                return false;
            }
        }
        return true;
    });
}

void flush_saves() {
    if (!directory_dirty) {
        return;
    }
    const int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    if (fsync(fd) == 0) {
        directory_dirty = false;
    }
    close(fd);
}

static bool is_temporary_name(std::string_view name) {
    const std::string_view prefix = temporary_prefix;
    const std::string_view suffix = temporary_suffix;
    if (name.size() != prefix.size() + temporary_hex_digits + suffix.size() ||
        !name.starts_with(prefix) || !name.ends_with(suffix)) {
        return false;
    }
    for (const char c : name.substr(prefix.size(), temporary_hex_digits)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

void remove_stale_temporaries() {
    DIR* directory = opendir(".");
    if (directory == nullptr) {
        return;
    }
    while (const dirent* entry = readdir(directory)) {
        if (!is_temporary_name(entry->d_name)) {
            continue;
        }
        struct stat info {};
        if (fstatat(dirfd(directory), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode)) {
            unlinkat(dirfd(directory), entry->d_name, 0);
        }
    }
    closedir(directory);
}

void forget_saved_files() {
    remembered.clear();
}
