// store_journal.cpp: a commit's files replaced as one change on the desktop, through a small
// redo journal in the world's folder that holds the commit's new bytes (docs/FILES.md).
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/system_files.h"
#include "kit/system_store.h"
#include "world/file_names.h"

namespace kit {

namespace {

// Two journals take turns, so that a commit never overwrites the one that stands for the commit
// before it: that one's renames are durable only once this commit has flushed the folder.
constexpr int journal_count = 2;
constexpr std::string_view journal_magic = "velmora-journal 1\n";
// Far beyond any commit of ours (ten files of under a kilobyte); a journal past them is not ours.
constexpr size_t journal_max_files = 4096;
constexpr size_t journal_max_file_size = size_t{1} << 20;
constexpr size_t journal_max_size = size_t{64} << 20;

// What the store knows of each journal in the folder.
struct journal_state {
    uint64_t sequence = 0;  // 0: none, or not one of ours
    // The files it names: their bytes may still be only in the system's cache, so they are
    // flushed before this journal is overwritten.
    std::vector<std::string> names;
};

journal_state journals[journal_count];
// The sequence number of the newest journal known; each commit's is one more.
uint64_t last_sequence = 0;
// The journal the next commit writes: always the older one.
int next_journal = 0;
// The folder may hold renames not yet durable since the last commit failed, or since the start:
// the next commit flushes the folder before it overwrites a journal.
bool folder_unsure = true;

}  // namespace

static std::string journal_name(int index) {
    return ".velmora-journal-" + std::to_string(index);
}

// FNV-1a, 64 bits: enough to tell a torn or altered journal from a whole one of ours.
static uint64_t checksum(std::string_view bytes) {
    uint64_t hash = 0xcbf29ce484222325u;
    for (const char c : bytes) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
    }
    return hash;
}

static std::string hex16(uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// The journal's text: a header line, the sequence number, the count of files, each file's name
// and size on a line and its bytes after it, and a last line with the checksum of all before it.
static std::string journal_text(uint64_t sequence, const std::vector<file_write>& files) {
    std::string text(journal_magic);
    text +=
        "sequence " + std::to_string(sequence) + "\nfiles " + std::to_string(files.size()) + "\n";
    for (const file_write& file : files) {
        text += file.name + ' ' + std::to_string(file.bytes.size()) + '\n';
        text += file.bytes;
        text += '\n';
    }
    text += "end " + hex16(checksum(text)) + '\n';
    return text;
}

// Reads one line "<word> <decimal>\n" at `at`, moving past it.
static bool read_number_line(std::string_view text, size_t& at, std::string_view word,
                             uint64_t limit, uint64_t& value) {
    const size_t end = text.find('\n', at);
    if (end == std::string_view::npos) return false;
    std::string_view line = text.substr(at, end - at);
    if (!line.starts_with(word) || line.size() <= word.size() || line[word.size()] != ' ')
        return false;
    line.remove_prefix(word.size() + 1);
    if (line.empty() || line.size() > 20 || (line[0] == '0' && line.size() > 1)) return false;
    value = 0;
    for (const char c : line) {
        if (c < '0' || c > '9' || value > (limit - static_cast<uint64_t>(c - '0')) / 10)
            return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    at = end + 1;
    return true;
}

// A journal read back, checked strictly; `problem` says what was wrong when it is not whole.
struct journal_read {
    uint64_t sequence = 0;
    std::vector<file_write> files;
    std::string problem;
};

static journal_read parse_journal(std::string_view text) {
    journal_read journal;
    const auto damaged = [&](const char* problem) {
        journal.sequence = 0;
        journal.files.clear();
        journal.problem = problem;
        return journal;
    };
    // The last line: "end " and the checksum's 16 hex digits.
    constexpr size_t trailer_size = 4 + 16 + 1;
    if (!text.starts_with(journal_magic))
        return damaged(journal_magic.starts_with(text) ? "cut short" : "not a journal of ours");
    const size_t end_line = text.size() - trailer_size;
    if (text.size() < journal_magic.size() + trailer_size || text.substr(end_line, 4) != "end " ||
        text.back() != '\n' ||
        text.substr(end_line + 4, 16) != hex16(checksum(text.substr(0, end_line))))
        return damaged("torn or altered (its checksum does not match)");
    const std::string_view body = text.substr(0, end_line);
    size_t at = journal_magic.size();
    uint64_t count = 0;
    if (!read_number_line(body, at, "sequence", UINT64_MAX - 1, journal.sequence) ||
        journal.sequence == 0 || !read_number_line(body, at, "files", journal_max_files, count) ||
        count == 0)
        return damaged("its header is not in our layout");
    for (uint64_t k = 0; k < count; ++k) {
        const size_t space = body.find(' ', at);
        if (space == std::string_view::npos) return damaged("a file's line is cut short");
        const std::string_view name = body.substr(at, space - at);
        if (!is_world_file_name(name)) return damaged("it names a file that is not a world file");
        uint64_t size = 0;
        if (!read_number_line(body, at, name, journal_max_file_size, size) ||
            body.size() - at < size + 1 || body[at + size] != '\n')
            return damaged("a file's size or bytes are not in our layout");
        journal.files.push_back({std::string(name), std::string(body.substr(at, size))});
        at += size + 1;
    }
    if (at != body.size()) return damaged("there is more after its last file");
    return journal;
}

// The whole file at name, when it is at most limit bytes; else outcome says missing. The buffer
// grows from a small one: a journal is a few kilobytes, the limit far beyond.
static std::string read_whole(const char* name, size_t limit, read_outcome& outcome) {
    std::string bytes;
    for (size_t capacity = std::min<size_t>(limit + 1, 64 * 1024);; capacity *= 8) {
        capacity = std::min(capacity, limit + 1);
        bytes.resize(capacity);
        const file_read read = fs_read(name, bytes.data(), bytes.size());
        outcome = read.outcome;
        if (read.outcome != read_outcome::read) return {};
        if (read.size < capacity) {
            bytes.resize(read.size);
            return bytes;
        }
        if (capacity == limit + 1) {
            outcome = read_outcome::missing;
            return {};
        }
    }
}

// Makes the folder hold the journals' files with their bytes, the newer journal's wherever both
// name a file, rewriting only those that differ. True when any was written.
static bool redo(const journal_read& older, const journal_read& newer) {
    std::vector<const file_write*> files;
    for (const journal_read* journal : {&newer, &older}) {
        for (const file_write& file : journal->files) {
            if (std::none_of(files.begin(), files.end(),
                             [&](const file_write* taken) { return taken->name == file.name; }))
                files.push_back(&file);
        }
    }
    bool written = false;
    for (const file_write* file : files) {
        read_outcome outcome = read_outcome::missing;
        const std::string now = read_whole(file->name.c_str(), file->bytes.size(), outcome);
        if (outcome == read_outcome::read && now == file->bytes) continue;
        const std::string temporary = store_temporary_name(0);
        std::string reason = store_write_new(temporary.c_str(), file->bytes, true);
        if (reason.empty()) reason = store_move(temporary.c_str(), file->name.c_str());
        if (!reason.empty()) {
            store_remove(temporary.c_str());
            std::fprintf(stderr, "velmora: cannot finish the last save: %s (%s)\n",
                         file->name.c_str(), reason.c_str());
            continue;
        }
        written = true;
    }
    return written;
}

// A commit writes its temporaries 0, 1, ... in turn and renames them from the last down, so what
// a crash leaves of them begins at 0.
static void remove_temporaries() {
    for (size_t k = 0; store_remove(store_temporary_name(k).c_str()); ++k) {
    }
}

void fs_recover() {
    remove_temporaries();
    journal_read found[journal_count];
    for (int index = 0; index < journal_count; ++index) {
        journals[index] = journal_state{};
        read_outcome outcome = read_outcome::missing;
        const std::string name = journal_name(index);
        const std::string text = read_whole(name.c_str(), journal_max_size, outcome);
        if (outcome == read_outcome::missing) continue;
        found[index] = outcome == read_outcome::read ? parse_journal(text) : journal_read{};
        if (outcome != read_outcome::read) found[index].problem = "it cannot be read";
        if (!found[index].problem.empty()) {
            // A crash while it was being written leaves it torn; the commit it was for had not
            // begun to replace a file. Left unused: the next commit writes over it.
            std::fprintf(stderr,
                         "velmora: the save journal %s is damaged (%s); it is left unused\n",
                         name.c_str(), found[index].problem.c_str());
        }
    }
    const int older = found[0].sequence <= found[1].sequence ? 0 : 1;
    const bool written = redo(found[older], found[1 - older]);
    for (int index = 0; index < journal_count; ++index) {
        journals[index].sequence = found[index].sequence;
        for (const file_write& file : found[index].files)
            journals[index].names.push_back(file.name);
    }
    if (written) store_flush_folder();
    last_sequence = std::max(found[0].sequence, found[1].sequence);
    next_journal = older;
    folder_unsure = true;
}

file_commit fs_commit(const std::vector<file_write>& files) {
    file_commit result;
    result.reason = refusal_of(files);
    if (!result.reason.empty()) return result;
    if (files.empty()) {
        result.done = true;
        return result;
    }
    const int index = next_journal;
    journal_state& journal = journals[index];
    const std::string name = journal_name(index);
    std::string reason;
    // The journal about to be overwritten stands for the commit before last: the folder's flush
    // since has made its renames durable, and its files' bytes are flushed now, but for those
    // the last commit wrote again, which the other journal holds.
    if (folder_unsure) reason = store_flush_folder();
    const std::vector<std::string>& newer = journals[1 - index].names;
    for (const std::string& old : journal.names) {
        if (reason.empty() && std::find(newer.begin(), newer.end(), old) == newer.end())
            reason = store_flush_file(old.c_str());
    }
    if (!reason.empty()) {
        result.reason = reason;
        return result;
    }
    // From the journal's write on, it may be found at the next start, whatever happens here.
    journal.names.clear();
    for (const file_write& file : files) journal.names.push_back(file.name);
    journal.sequence = ++last_sequence;
    next_journal = 1 - index;
    folder_unsure = true;
    bool created = false;
    reason = store_overwrite(name.c_str(), journal_text(journal.sequence, files), created);
    if (reason.empty() && created) reason = store_flush_folder();
    if (!reason.empty()) {
        result.reason = reason;
        return result;
    }
    // The commit is durable now: a crash from here on is finished by the next start. The new
    // files need no flush of their own, the journal holds their bytes.
    for (size_t k = 0; k < files.size() && reason.empty(); ++k) {
        reason = store_write_new(store_temporary_name(k).c_str(), files[k].bytes, false);
    }
    const bool written_all = reason.empty();
    // A rename that fails does not stop the others, and is tried once more after them: the
    // folder comes as near the new files as the system lets it, and should one still fail, the
    // next start finishes the commit from the journal.
    std::vector<size_t> refused;
    for (size_t k = files.size(); k-- > 0 && written_all;) {
        if (!store_move(store_temporary_name(k).c_str(), files[k].name.c_str()).empty())
            refused.push_back(k);
    }
    for (const size_t k : refused) {
        const std::string moved =
            store_move(store_temporary_name(k).c_str(), files[k].name.c_str());
        if (reason.empty()) reason = moved;
    }
    if (!reason.empty()) {
        remove_temporaries();
        result.reason = reason;
        return result;
    }
    reason = store_flush_folder();
    if (!reason.empty()) {
        result.reason = reason;
        return result;
    }
    folder_unsure = false;
    for (const file_write& file : files) {
        file_identity identity{};
        fs_identity(file.name.c_str(), identity);
        result.identities.push_back(identity);
    }
    result.done = true;
    return result;
}

// The desktop's reads take the folder's files as they are: nothing to fetch beforehand.
void fs_look_ahead(const char* /*name*/) {}

// The desktop's commit is made whole at once; its outcome waits for fs_commit_end.
static file_commit begun_commit;

bool fs_commit_begin(const std::vector<file_write>& files) {
    begun_commit = fs_commit(files);
    return true;
}

file_commit fs_commit_end() {
    return std::move(begun_commit);
}

}  // namespace kit
