// store_posix.cpp: the world's files on a POSIX system — reads, flushed replacements by rename,
// the directory flush and the removal of stale temporaries.
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "kit/platform.h"

namespace kit {

static file_identity identity_of(const struct stat& info) {
    return {{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
             static_cast<uint64_t>(info.st_size), static_cast<uint64_t>(info.st_mtim.tv_sec),
             static_cast<uint64_t>(info.st_mtim.tv_nsec)}};
}

static std::string system_reason(int error) {
    return std::strerror(error);
}

file_read fs_read(const char* name, char* buffer, size_t capacity) {
    file_read result;
    // O_NONBLOCK: a FIFO planted at the name must not hang the game; it is refused below anyway.
    const int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno != ENOENT) {
            result.outcome = read_outcome::unreadable;
            result.reason = system_reason(errno);
        }
        return result;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        result.outcome = read_outcome::unreadable;
        result.reason = system_reason(errno);
        close(fd);
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        close(fd);
        return result;
    }
    size_t total = 0;
    while (total < capacity) {
        const ssize_t got = read(fd, buffer + total, capacity - total);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            result.outcome = read_outcome::unreadable;
            result.reason = system_reason(errno);
            close(fd);
            return result;
        }
        if (got == 0) {
            break;
        }
        total += static_cast<size_t>(got);
    }
    close(fd);
    result.outcome = read_outcome::read;
    result.size = total;
    // A file that changed under us, or is larger than the buffer, is not known whole.
    result.whole = static_cast<off_t>(total) == info.st_size && total < capacity;
    result.identity = identity_of(info);
    return result;
}

static bool write_all(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put < 0) {
            return false;
        }
        if (put == 0) {
            errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

file_replace fs_replace(const char* name, const char* temporary, std::string_view bytes) {
    file_replace result;
    const int fd = open(temporary, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
        result.name_taken = errno == EEXIST;
        result.reason = system_reason(errno);
        return result;
    }
    int error = 0;
    if (!write_all(fd, bytes)) {
        error = errno;
    }
    while (error == 0 && fdatasync(fd) != 0) {
        if (errno != EINTR) {
            error = errno;
        }
    }
    struct stat info {};
    if (error == 0 && fstat(fd, &info) != 0) {
        error = errno;
    }
    if (close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && rename(temporary, name) != 0) {
        error = errno;
    }
    if (error != 0) {
        unlink(temporary);
        result.reason = system_reason(error);
        return result;
    }
    result.done = true;
    result.identity = identity_of(info);
    return result;
}

bool fs_identity(const char* name, file_identity& identity) {
    struct stat info {};
    if (lstat(name, &info) != 0) {
        return false;
    }
    identity = identity_of(info);
    return true;
}

std::string fs_flush_directory() {
    const int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return system_reason(errno);
    }
    std::string reason;
    if (fsync(fd) != 0) {
        reason = system_reason(errno);
    }
    close(fd);
    return reason;
}

void fs_remove_temporaries(bool (*is_temporary)(std::string_view name)) {
    DIR* directory = opendir(".");
    if (directory == nullptr) {
        return;
    }
    while (const dirent* entry = readdir(directory)) {
        if (!is_temporary(entry->d_name)) {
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

uint64_t fs_random() {
    uint64_t random = 0;
    if (getrandom(&random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        random = static_cast<uint64_t>(time(nullptr)) * 0x9E3779B97F4A7C15u ^
                 static_cast<uint64_t>(getpid()) << 32;
    }
    return random;
}

}  // namespace kit
