// world_zip.cpp: a world's files as a zip, read and written with minizip, by the page's rules.
#include "game/world_zip.h"

#include <unzip.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "kit/system_files.h"
#include "kit/zip_files.h"
#include "world/file_names.h"

namespace {

// The game's temporaries' folder on Windows (kit/windows/store_win32.cpp).
constexpr std::string_view temporaries_folder = ".velmora-temporaries";

bool whole_digits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The game's own files in a world's folder (docs/FILES.md): its two save journals, a commit's
// temporaries (".velmora-0.tmp", and an older version's ".velmora-<16 hex digits>.tmp"), the
// Windows game's lock file and the temporaries in its folder ("0.tmp").
bool is_own_file_name(std::string_view name, bool in_temporaries) {
    if (in_temporaries)
        return name.ends_with(".tmp") && whole_digits(name.substr(0, name.size() - 4));
    if (name == ".velmora-journal-0" || name == ".velmora-journal-1" || name == "velmora.lock")
        return true;
    constexpr std::string_view head = ".velmora-", tail = ".tmp";
    if (!name.starts_with(head) || !name.ends_with(tail) ||
        name.size() <= head.size() + tail.size())
        return false;
    const std::string_view middle =
        name.substr(head.size(), name.size() - head.size() - tail.size());
    return whole_digits(middle) ||
           (middle.size() == 16 &&
            middle.find_first_not_of("0123456789abcdef") == std::string_view::npos);
}

// The parts of a name between its slashes; none when a part is empty, "." or "..".
bool split_name(std::string_view name, std::vector<std::string_view>& parts) {
    while (true) {
        const size_t slash = name.find('/');
        const std::string_view part = name.substr(0, slash);
        if (part.empty() || part == "." || part == "..") return false;
        parts.push_back(part);
        if (slash == std::string_view::npos) return true;
        name.remove_prefix(slash + 1);
    }
}

// The first four bytes of the file: a zip begins with an entry's or, when empty, its end's.
std::string head_of(const std::string& path) {
    std::ifstream file(std::filesystem::u8path(path), std::ios::binary);
    char head[4] = {};
    file.read(head, 4);
    return std::string(head, static_cast<size_t>(file.gcount()));
}

// A link, a device or a folder stored as if it were a file: anything whose attributes say it is
// not a regular file. Unix zips keep the file's mode in the top half of the attributes; others
// mark a link (a reparse point) or a folder in the low byte, as MS-DOS attributes.
bool regular_file(const unz_file_info64& info) {
    const unsigned long made_by = info.version >> 8;
    const unsigned long mode = info.external_fa >> 16;
    constexpr unsigned long unix_host = 3, type_bits = 0170000, regular = 0100000;
    if (made_by == unix_host && (mode & type_bits) != 0 && (mode & type_bits) != regular)
        return false;
    constexpr unsigned long folder_bit = 0x10, reparse_point = 0x400;
    return (info.external_fa & (folder_bit | reparse_point)) == 0;
}

std::string quoted(const std::string& name) {
    return "\"" + name + "\"";
}

}  // namespace

zip_entry_name judge_zip_entry_name(std::string_view entry, zip_layout& layout) {
    zip_entry_name judged;
    judged.name = std::string(entry);
    const bool folder = entry.ends_with('/');
    if (folder) entry.remove_suffix(1);
    std::vector<std::string_view> parts;
    if (entry.find('\\') != std::string_view::npos || !split_name(entry, parts)) return judged;
    // The first entry decides: a name in a folder (other than the game's temporaries') makes the
    // zip a zip of the folder itself, whose every entry is then in that folder.
    if (!layout.decided) {
        layout.decided = true;
        if (parts.size() > 1 || (folder && parts[0] != temporaries_folder)) {
            if (parts[0] == temporaries_folder) return judged;
            layout.top = std::string(parts[0]);
        }
    }
    if (!layout.top.empty()) {
        if (parts[0] != layout.top) return judged;
        parts.erase(parts.begin());
        if (parts.empty()) {
            judged.kind = folder ? zip_entry_kind::folder : zip_entry_kind::not_a_name;
            return judged;
        }
    }
    const bool in_temporaries = parts[0] == temporaries_folder;
    if (folder) {
        if (parts.size() == 1 && in_temporaries) judged.kind = zip_entry_kind::folder;
        return judged;
    }
    if (parts.size() > (in_temporaries ? 2u : 1u)) return judged;
    if (in_temporaries && parts.size() == 1) {
        judged.kind = zip_entry_kind::not_a_world_file;
        return judged;
    }
    const std::string_view base = parts.back();
    judged.name = std::string(base);
    if (!in_temporaries && is_world_file_name(base))
        judged.kind = zip_entry_kind::world_file;
    else if (is_own_file_name(base, in_temporaries))
        judged.kind = zip_entry_kind::own_file;
    else
        judged.kind = zip_entry_kind::not_a_world_file;
    if (judged.kind != zip_entry_kind::world_file)
        judged.name = std::string(entry);  // said as the zip names it
    return judged;
}

world_zip_read read_world_zip(
    const std::string& path,
    const std::function<std::string(const std::string& name, const std::string& bytes)>& take) {
    world_zip_read read;
    kit::zip_file where;
    kit::open_zip_file(path, where);
    const std::unique_ptr<void, int (*)(unzFile)> zip(
        unzOpen2_64(where.opened_name, &where.functions), unzClose);
    if (!zip) {
        const std::string head = head_of(path);
        read.refused = head == std::string_view("PK\5\6", 4)   ? "it holds no world files"
                       : head == std::string_view("PK\3\4", 4) ? "the zip is cut short or damaged"
                                                               : "it is not a zip file";
        return read;
    }
    zip_layout layout;
    std::string bytes;
    for (int at = unzGoToFirstFile(zip.get()); at != UNZ_END_OF_LIST_OF_FILE;
         at = unzGoToNextFile(zip.get())) {
        if (at != UNZ_OK) {
            read.refused = "the zip is cut short or damaged";
            return read;
        }
        unz_file_info64 info{};
        char name_bytes[1024];
        if (unzGetCurrentFileInfo64(zip.get(), &info, name_bytes, sizeof name_bytes, nullptr, 0,
                                    nullptr, 0) != UNZ_OK ||
            info.size_filename >= sizeof name_bytes) {
            read.refused = "the zip is cut short or damaged";
            return read;
        }
        const std::string entry(name_bytes, info.size_filename);
        const zip_entry_name judged = judge_zip_entry_name(entry, layout);
        switch (judged.kind) {
            case zip_entry_kind::folder:
                continue;
            case zip_entry_kind::own_file:
                read.left_out.push_back(judged.name);
                continue;
            case zip_entry_kind::not_a_name:
                read.refused = quoted(entry) + " is not a name in a world's folder";
                return read;
            case zip_entry_kind::not_a_world_file:
                read.refused = quoted(entry) + " is not a world file";
                return read;
            case zip_entry_kind::world_file:
                break;
        }
        if (!regular_file(info)) {
            read.refused = quoted(entry) + " is a link or a folder, not a world file";
            return read;
        }
        if (info.uncompressed_size > largest_world_file) {
            read.refused = quoted(entry) + " is larger than a world file can be";
            return read;
        }
        if (unzOpenCurrentFile(zip.get()) != UNZ_OK) {
            read.refused = "the zip is cut short or damaged";
            return read;
        }
        // One byte more than a world file may hold tells a bomb whose header lies about its size.
        bytes.resize(largest_world_file + 1);
        size_t size = 0;
        int got = 0;
        while (size < bytes.size() &&
               (got = unzReadCurrentFile(zip.get(), bytes.data() + size,
                                         static_cast<unsigned>(bytes.size() - size))) > 0)
            size += static_cast<size_t>(got);
        const bool more = size == bytes.size();
        const int closed = unzCloseCurrentFile(zip.get());
        if (more || size != info.uncompressed_size) {
            read.refused = more || size > info.uncompressed_size
                               ? quoted(entry) + " is larger than a world file can be"
                               : "the zip is cut short or damaged";
            return read;
        }
        if (got < 0 || closed != UNZ_OK) {
            read.refused = "the zip is cut short or damaged";
            return read;
        }
        bytes.resize(size);
        if (take) {
            std::string failed = take(judged.name, bytes);
            if (!failed.empty()) {
                read.refused = std::move(failed);
                return read;
            }
        }
        ++read.files;
    }
    if (read.files == 0) read.refused = "it holds no world files";
    return read;
}

std::string write_world_zip(const std::string& path, const std::vector<std::string>& names) {
    kit::zip_file where;
    kit::open_zip_file(path, where);
    zipFile zip = zipOpen2_64(where.opened_name, APPEND_STATUS_CREATE, nullptr, &where.functions);
    if (zip == nullptr) return "the zip cannot be made";
    // Every entry takes the time of the export, as the page's do.
    const std::time_t now = std::time(nullptr);
    const std::tm local = *std::localtime(&now);
    zip_fileinfo stamp{};
    stamp.tmz_date = {static_cast<uInt>(local.tm_sec),  static_cast<uInt>(local.tm_min),
                      static_cast<uInt>(local.tm_hour), static_cast<uInt>(local.tm_mday),
                      static_cast<uInt>(local.tm_mon),  static_cast<uInt>(local.tm_year + 1900)};
    std::string failure;
    for (const std::string& name : names) {
        std::ifstream file(name, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(file),
                                std::istreambuf_iterator<char>()};
        if (!file && !file.eof()) {
            failure = name + " cannot be read";
            break;
        }
        if (zipOpenNewFileInZip64(zip, name.c_str(), &stamp, nullptr, 0, nullptr, 0, nullptr,
                                  Z_DEFLATED, 6, 0) != ZIP_OK ||
            zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())) != ZIP_OK ||
            zipCloseFileInZip(zip) != ZIP_OK) {
            failure = "the zip cannot be written";
            break;
        }
    }
    if (zipClose(zip, nullptr) != ZIP_OK && failure.empty()) failure = "the zip cannot be written";
    return failure;
}
