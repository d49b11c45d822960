// store_posix.cpp: the world's files on a POSIX system — reads, and the file calls a commit is
// made of: new files, flushes of files and of the folder, renames.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kit/system_files.h"
#include "kit/system_store.h"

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

// Writes the whole of bytes from the start of fd, then flushes them when asked. 0 or errno.
static int write_flushed(int fd, std::string_view bytes, bool flush) {
    if (!write_all(fd, bytes)) return errno;
    while (flush && fdatasync(fd) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

// Beside the world's files: a move within the folder is made durable by the folder's one flush.
std::string store_temporary_name(size_t k) {
    return ".velmora-" + std::to_string(k) + ".tmp";
}

std::string store_write_new(const char* name, std::string_view bytes, bool flush) {
    unlink(name);  // a link or an old file at the name goes; O_EXCL never follows a new one
    const int fd = open(name, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) return system_reason(errno);
    int error = write_flushed(fd, bytes, flush);
    if (close(fd) != 0 && error == 0) error = errno;
    if (error != 0) {
        unlink(name);
        return system_reason(error);
    }
    return {};
}

std::string store_overwrite(const char* name, std::string_view bytes, bool& created) {
    created = false;
    int fd = open(name, O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && errno == ENOENT) {
        fd = open(name, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOCTTY, 0644);
        created = fd >= 0;
    }
    if (fd < 0) return system_reason(errno);
    struct stat info {};
    int error = fstat(fd, &info) != 0 ? errno : S_ISREG(info.st_mode) ? 0 : EINVAL;
    if (error == 0) error = write_flushed(fd, bytes, true);
    if (close(fd) != 0 && error == 0) error = errno;
    return error == 0 ? std::string() : system_reason(error);
}

std::string store_move(const char* from, const char* to) {
    return rename(from, to) == 0 ? std::string() : system_reason(errno);
}

std::string store_flush_folder() {
    const int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return system_reason(errno);
    std::string reason;
    if (fsync(fd) != 0) reason = system_reason(errno);
    close(fd);
    return reason;
}

std::string store_flush_file(const char* name) {
    // A file gone, replaced by a link, or made unreadable since (a held block) is not ours to
    // flush: only a flush that fails is a failure.
    const int fd = open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return {};
    struct stat info {};
    int error = 0;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        while (fdatasync(fd) != 0) {
            if (errno != EINTR) {
                error = errno;
                break;
            }
        }
    }
    close(fd);
    return error == 0 ? std::string() : system_reason(error);
}

std::string store_flush_all(const char* folder, const std::vector<std::string>&) {
    // One flush of the file system holding the folder: far cheaper than one per file for an
    // import of thousands of files.
    const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return system_reason(errno);
    std::string reason;
    if (syncfs(fd) != 0) reason = system_reason(errno);
    close(fd);
    return reason;
}

bool store_remove(const char* name) {
    struct stat info {};
    return lstat(name, &info) == 0 && S_ISREG(info.st_mode) && unlink(name) == 0;
}

bool fs_identity(const char* name, file_identity& identity) {
    struct stat info {};
    if (lstat(name, &info) != 0) {
        return false;
    }
    identity = identity_of(info);
    return true;
}

}  // namespace kit
