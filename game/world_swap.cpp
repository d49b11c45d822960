// world_swap.cpp: an imported world laid aside in the world's folder, then put in place of the
// folder's world as one change, finished by whoever next takes the folder (docs/FILES.md).
#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "game/game.h"
#include "kit/folder.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// The three folders of an import, each a step of it: the files being laid aside (an import not
// yet decided: removed); all of them laid aside and flushed (decided: the old world's files go);
// the old world gone (the new files move into place).
constexpr const char* staging_folder = ".velmora-import";
constexpr const char* ready_folder = ".velmora-import-ready";
constexpr const char* moving_folder = ".velmora-import-moving";
// The old world's save journals, whose files must never be laid over the imported world.
constexpr const char* journals[] = {".velmora-journal-0", ".velmora-journal-1"};

std::string reason_of(const std::error_code& error) {
    return error.message();
}

std::string system_reason() {
    return std::strerror(errno);
}

#ifdef _WIN32
// NTFS keeps a folder's names in its own journal: nothing to flush but the files.
bool flush_folder(const char*) {
    return true;
}
bool replace_file(const fs::path& from, const fs::path& to, std::string& reason) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    reason = std::system_category().message(static_cast<int>(GetLastError()));
    return false;
}
bool flush_written(FILE* file) {
    return std::fflush(file) == 0 && _commit(_fileno(file)) == 0;
}
#else
bool flush_folder(const char* path) {
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool done = fsync(fd) == 0;
    close(fd);
    return done;
}
bool replace_file(const fs::path& from, const fs::path& to, std::string& reason) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    reason = system_reason();
    return false;
}
bool flush_written(FILE* file) {
#ifdef __linux__
    // The whole import is flushed at once by syncfs when it is decided.
    return std::fflush(file) == 0;
#else
    return std::fflush(file) == 0 && fsync(fileno(file)) == 0;
#endif
}
#endif

// Every file of the folder laid aside is flushed; the folder too.
bool flush_staged(std::string& reason) {
#ifdef __linux__
    const int fd = open(staging_folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool done = fd >= 0 && syncfs(fd) == 0;
    if (!done) reason = system_reason();
    if (fd >= 0) close(fd);
    return done;
#else
    if (flush_folder(staging_folder)) return true;
    reason = system_reason();
    return false;
#endif
}

bool exists_here(const char* name) {
    std::error_code error;
    return fs::exists(fs::symlink_status(name, error));
}

}  // namespace

std::string finish_world_import() {
    std::error_code error;
    std::string reason;
    if (exists_here(ready_folder)) {
        // The import was decided: the old world's journals and every old world file that the new
        // world does not hold go, then the new files move in. Both steps may be done again.
        for (const char* journal : journals) {
            fs::remove(journal, error);
            if (error) return std::string(journal) + ": " + reason_of(error);
        }
        std::set<std::string> incoming;
        for (fs::directory_iterator it(ready_folder, error), end; !error && it != end;
             it.increment(error))
            incoming.insert(it->path().filename().string());
        if (error) return std::string(ready_folder) + ": " + reason_of(error);
        std::vector<fs::path> old;
        for (fs::directory_iterator it(".", error), end; !error && it != end; it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (kit::is_world_file_name(name) && !incoming.contains(name)) old.push_back(name);
        }
        if (error) return "the folder's list: " + reason_of(error);
        for (const fs::path& name : old) {
            fs::remove(name, error);
            if (error) return name.string() + ": " + reason_of(error);
        }
        if (!flush_folder(".")) return "the folder: " + system_reason();
        fs::rename(ready_folder, moving_folder, error);
        if (error) return std::string(ready_folder) + ": " + reason_of(error);
        if (!flush_folder(".")) return "the folder: " + system_reason();
    }
    if (exists_here(moving_folder)) {
        std::vector<fs::path> incoming;
        for (fs::directory_iterator it(moving_folder, error), end; !error && it != end;
             it.increment(error))
            incoming.push_back(it->path());
        if (error) return std::string(moving_folder) + ": " + reason_of(error);
        for (const fs::path& from : incoming)
            if (!replace_file(from, from.filename(), reason))
                return from.filename().string() + ": " + reason;
        if (!flush_folder(".")) return "the folder: " + system_reason();
        fs::remove_all(moving_folder, error);
        if (error) return std::string(moving_folder) + ": " + reason_of(error);
    }
    // An import stopped before it was decided leaves the world as it was.
    if (exists_here(staging_folder)) fs::remove_all(staging_folder, error);
    if (error) return std::string(staging_folder) + ": " + reason_of(error);
    return {};
}

std::string begin_world_stage() {
    std::error_code error;
    fs::remove_all(staging_folder, error);
    if (!error) fs::create_directory(staging_folder, error);
    return error ? std::string(staging_folder) + ": " + reason_of(error) : std::string();
}

std::string stage_world_file(const std::string& name, const std::string& bytes) {
    const std::string path = std::string(staging_folder) + "/" + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return name + ": " + system_reason();
    bool done = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    done = flush_written(file) && done;
    const std::string failed = done ? std::string() : name + ": " + system_reason();
    if (std::fclose(file) != 0 && done) return name + ": " + system_reason();
    return failed;
}

std::string decide_world_stage() {
    std::string reason;
    if (!flush_staged(reason)) return "the imported files: " + reason;
    std::error_code error;
    fs::rename(staging_folder, ready_folder, error);
    if (error) return std::string(staging_folder) + ": " + reason_of(error);
    if (!flush_folder(".")) return "the folder: " + system_reason();
    return {};
}

void drop_world_stage() {
    std::error_code error;
    fs::remove_all(staging_folder, error);
}
