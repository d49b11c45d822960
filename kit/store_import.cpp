// store_import.cpp: an imported world laid aside in the world's folder, then put in place of the
// folder's world as one change, finished by whoever next takes the folder (docs/FILES.md, A world
// as a zip). The desktop's: the browser's import is one IndexedDB transaction.
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "kit/system_files.h"
#include "kit/system_store.h"
#include "world/file_names.h"

namespace fs = std::filesystem;

namespace kit {

namespace {

// The three folders of an import, each a step of it: the files being laid aside (an import not
// yet decided: removed); all of them laid aside and flushed (decided: the old world's files go);
// the old world gone (the new files move into place).
constexpr const char* staging_folder = ".velmora-import";
constexpr const char* ready_folder = ".velmora-import-ready";
constexpr const char* moving_folder = ".velmora-import-moving";
// The old world's save journals, whose files must never be laid over the imported world.
constexpr const char* journals[] = {".velmora-journal-0", ".velmora-journal-1"};

// The names laid aside by this import, for the flush that decides it.
std::vector<std::string> laid_aside;

std::string failed(const std::string& what, const std::string& reason) {
    return what + ": " + reason;
}

bool there(const char* name) {
    std::error_code error;
    return fs::exists(fs::symlink_status(name, error));
}

// The names of a folder's entries; the reason in `reason` when it cannot be listed.
std::vector<std::string> names_in(const char* folder, std::string& reason) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    if (error) reason = failed(folder, error.message());
    return names;
}

// The old world's journals and every old world file the new world does not hold go, then the
// import's folder takes its last name. May be done again after a crash.
std::string remove_old_world() {
    std::string reason;
    for (const char* journal : journals) {
        std::error_code error;
        fs::remove(journal, error);
        if (error) return failed(journal, error.message());
    }
    const std::vector<std::string> incoming = names_in(ready_folder, reason);
    if (!reason.empty()) return reason;
    const std::set<std::string> kept(incoming.begin(), incoming.end());
    const std::vector<std::string> here = names_in(".", reason);
    if (!reason.empty()) return reason;
    for (const std::string& name : here) {
        if (!is_world_file_name(name) || kept.contains(name)) continue;
        std::error_code error;
        fs::remove(name, error);
        if (error) return failed(name, error.message());
    }
    if (reason = store_flush_folder(); !reason.empty()) return failed("the folder", reason);
    std::error_code error;
    fs::rename(ready_folder, moving_folder, error);
    if (error) return failed(ready_folder, error.message());
    reason = store_flush_folder();
    return reason.empty() ? std::string() : failed("the folder", reason);
}

// Each new file moves into place, then the empty folder goes. May be done again after a crash.
std::string move_new_world() {
    std::string reason;
    const std::vector<std::string> incoming = names_in(moving_folder, reason);
    if (!reason.empty()) return reason;
    for (const std::string& name : incoming) {
        reason = store_move((std::string(moving_folder) + "/" + name).c_str(), name.c_str());
        if (!reason.empty()) return failed(name, reason);
    }
    if (reason = store_flush_folder(); !reason.empty()) return failed("the folder", reason);
    std::error_code error;
    fs::remove_all(moving_folder, error);
    return error ? failed(moving_folder, error.message()) : std::string();
}

}  // namespace

std::string fs_finish_import() {
    std::string reason;
    if (there(ready_folder) && !(reason = remove_old_world()).empty()) return reason;
    if (there(moving_folder) && !(reason = move_new_world()).empty()) return reason;
    // An import stopped before it was decided leaves the world as it was.
    std::error_code error;
    if (there(staging_folder)) fs::remove_all(staging_folder, error);
    return error ? failed(staging_folder, error.message()) : std::string();
}

std::string fs_begin_import() {
    std::error_code error;
    laid_aside.clear();
    fs::remove_all(staging_folder, error);
    if (!error) fs::create_directory(staging_folder, error);
    return error ? failed(staging_folder, error.message()) : std::string();
}

std::string fs_import_file(const std::string& name, const std::string& bytes) {
    if (!is_world_file_name(name)) return name + " is not a world file";
    const std::string reason =
        store_write_new((std::string(staging_folder) + "/" + name).c_str(), bytes, false);
    if (!reason.empty()) return failed(name, reason);
    laid_aside.push_back(name);
    return {};
}

std::string fs_decide_import() {
    std::string reason = store_flush_all(staging_folder, laid_aside);
    if (!reason.empty()) return failed("the imported files", reason);
    std::error_code error;
    fs::rename(staging_folder, ready_folder, error);
    if (error) return failed(staging_folder, error.message());
    reason = store_flush_folder();
    return reason.empty() ? std::string() : failed("the folder", reason);
}

void fs_drop_import() {
    std::error_code error;
    fs::remove_all(staging_folder, error);
    laid_aside.clear();
}

}  // namespace kit
