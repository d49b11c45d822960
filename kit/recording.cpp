// recording.cpp: recordings of a game (docs/RECORDINGS.md) — written line by line as the game
// reads its files and events, and read back whole to play the game again with the headless window
// system.
#include "kit/recording.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "kit/event_queues.h"
#include "kit/kit.h"
#include "kit/system.h"
#include "kit/system_files.h"
#include "world/file_names.h"

namespace kit {

namespace {

constexpr std::string_view header = "velmora-recording 1";

// --- the recording being written ---

FILE* recording = nullptr;
// Events count from the game's window opening: a message box before it is not the game's.
bool window_opened = false;
// The names whose first read is in the recording already.
std::set<std::string, std::less<>> recorded_names;

// Appends one whole line and flushes it, so that a recording cut short by a crash is good up to
// its last whole line.
void write_line(const std::string& line) {
    if (recording == nullptr) return;
    std::fputs(line.c_str(), recording);
    std::fputc('\n', recording);
    std::fflush(recording);
}

// A file's bytes on one line: printable ASCII and spaces as they are, every other byte and '%'
// as %XX.
std::string encoded(std::string_view bytes) {
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte <= 0x7E && byte != '%') {
            text += c;
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", byte);
            text += escape;
        }
    }
    return text;
}

// The words of event lines, both ways.
struct word {
    std::string_view text;
    uint32_t value;
};
constexpr word pointer_kinds[] = {
    {"down", pointer_down}, {"up", pointer_up}, {"move", pointer_move}, {"wheel", pointer_wheel}};
constexpr word buttons[] = {
    {"left", button_left}, {"right", button_right}, {"middle", button_middle}, {"-", 0}};
constexpr word key_kinds[] = {{"down", key_down}, {"up", key_up}};

template <size_t count>
std::string word_for(const word (&words)[count], uint32_t value) {
    for (const word& w : words)
        if (w.value == value) return std::string(w.text);
    return "?";
}

template <size_t count>
std::optional<uint32_t> value_of(const word (&words)[count], std::string_view text) {
    for (const word& w : words)
        if (w.text == text) return w.value;
    return std::nullopt;
}

// --- the recording being replayed ---

// A file as the recorded game first read it.
struct recorded_file {
    read_outcome outcome = read_outcome::missing;
    std::string bytes;
    bool laid = false;  // already put into the folder, or found missing there
};

struct recorded_event {
    int64_t frame = 0;
    bool is_pointer = false;
    pointer_event pointer;
    key_event key;
};

struct replay {
    bool loaded = false;
    std::map<std::string, recorded_file, std::less<>> files;
    std::vector<recorded_event> events;  // in the order they were read
    size_t next_event = 0;
    int64_t close_frame = -1;  // -1: the recording ends without its close (cut short)
    std::string frame_png;     // where the last frame goes; empty: nowhere
};
replay playing;

// Splits a line at single spaces into at most `most` fields, the last taking the rest.
std::vector<std::string_view> fields(std::string_view line, size_t most) {
    std::vector<std::string_view> parts;
    while (parts.size() + 1 < most) {
        const size_t space = line.find(' ');
        if (space == std::string_view::npos) break;
        parts.push_back(line.substr(0, space));
        line.remove_prefix(space + 1);
    }
    parts.push_back(line);
    return parts;
}

template <typename Number>
bool number_in(std::string_view text, Number low, Number high, Number& value) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc{} && stop == end && value >= low && value <= high;
}

bool decoded(std::string_view text, std::string& bytes) {
    bytes.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            bytes += text[i];
            continue;
        }
        unsigned value = 0;
        if (i + 2 >= text.size()) return false;
        const char* at = text.data() + i + 1;
        const auto [stop, error] = std::from_chars(at, at + 2, value, 16);
        if (error != std::errc{} || stop != at + 2) return false;
        bytes += static_cast<char>(value);
        i += 2;
    }
    return true;
}

// Reads one whole line into the replay; the reason when it is not a line of a recording.
std::string read_line(std::string_view line, int64_t& last_frame) {
    const std::vector<std::string_view> part = fields(line, 7);
    const std::string_view what = part[0];
    int64_t frame = 0;
    if (part.size() < 2 || !number_in<int64_t>(part[1], 0, INT64_MAX / 2, frame))
        return "a frame number from 0 was expected after \"" + std::string(what) + "\"";
    if (frame < last_frame) return "the frame number goes back";
    last_frame = frame;
    if (playing.close_frame >= 0) return "nothing can follow the close";

    if (what == "file" || what == "missing" || what == "unreadable") {
        const std::vector<std::string_view> file = fields(line, what == "file" ? 4 : 3);
        if (file.size() < 3) return "a file name was expected";
        const std::string_view name = file[2];
        if (!is_world_file_name(name))
            return "\"" + std::string(name) + "\" is not the name of a block or progress file";
        if (playing.files.contains(name)) return "the file " + std::string(name) + " comes twice";
        recorded_file entry;
        if (what == "file") {
            if (file.size() < 4 || !decoded(file[3], entry.bytes))
                return "the bytes of " + std::string(name) + " are not well encoded";
            entry.outcome = read_outcome::read;
        } else {
            if (file.size() != 3) return "nothing may follow the file name";
            entry.outcome = what == "missing" ? read_outcome::missing : read_outcome::unreadable;
        }
        playing.files.emplace(std::string(name), std::move(entry));
        return {};
    }
    if (what == "pointer") {
        recorded_event event{frame, true, {}, {}};
        const std::optional<uint32_t> kind =
            part.size() > 2 ? value_of(pointer_kinds, part[2]) : std::nullopt;
        if (kind == pointer_wheel) {
            if (part.size() != 7) return "a wheel event has x, y and its notches right and up";
        } else if (part.size() != 6) {
            return "a pointer event has a kind, x, y and a button";
        }
        if (!kind) return "no pointer event is \"" + std::string(part[2]) + "\"";
        event.pointer.kind = *kind;
        if (!number_in<int32_t>(part[3], INT32_MIN, INT32_MAX, event.pointer.x) ||
            !number_in<int32_t>(part[4], INT32_MIN, INT32_MAX, event.pointer.y))
            return "the pointer's position is out of range";
        if (kind == pointer_wheel) {
            if (!number_in<int32_t>(part[5], INT32_MIN, INT32_MAX, event.pointer.wheel_right) ||
                !number_in<int32_t>(part[6], INT32_MIN, INT32_MAX, event.pointer.wheel_up))
                return "the wheel's notches are out of range";
            playing.events.push_back(event);
            return {};
        }
        const std::optional<uint32_t> button = value_of(buttons, part[5]);
        if (!button) return "no button is \"" + std::string(part[5]) + "\"";
        event.pointer.flags = *button;
        playing.events.push_back(event);
        return {};
    }
    if (what == "key") {
        if (part.size() != 4) return "a key event has a kind and a code";
        recorded_event event{frame, false, {}, {}};
        const std::optional<uint32_t> kind = value_of(key_kinds, part[2]);
        if (!kind) return "no key event is \"" + std::string(part[2]) + "\"";
        event.key.kind = *kind;
        if (!number_in<uint32_t>(part[3], 0, 255, event.key.code))
            return "the key code is out of range (0 to 255)";
        playing.events.push_back(event);
        return {};
    }
    if (what == "close") {
        if (part.size() != 2) return "nothing may follow the close's frame";
        playing.close_frame = frame;
        return {};
    }
    return "\"" + std::string(what) + "\" is not a line of a recording";
}

// A replay lays the recorded file into the folder the first time the game reads its name. A file
// the recorded game could not read cannot be made: every read of it fails as it did then, so the
// replayed game holds its slot as the recorded one did.
bool lay_recorded_file(const char* name, file_read& read) {
    const auto found = playing.files.find(std::string_view(name));
    if (found == playing.files.end()) return false;
    recorded_file& file = found->second;
    if (file.outcome == read_outcome::unreadable) {
        read = {};
        read.outcome = read_outcome::unreadable;
        read.reason = "it could not be read when the game was recorded";
        return true;
    }
    if (!file.laid && file.outcome == read_outcome::read) {
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out << file.bytes;
    }
    file.laid = true;
    return false;
}

// A recording keeps the first read of each name, as the game found it.
void record_file_read(const char* name, const file_read& read, const char* bytes) {
    if (recording == nullptr || !recorded_names.emplace(name).second) return;
    const std::string frame = std::to_string(frames_ended());
    switch (read.outcome) {
        case read_outcome::read:
            write_line("file " + frame + " " + name + " " +
                       encoded(std::string_view(bytes, read.size)));
            break;
        case read_outcome::missing:
            write_line("missing " + frame + " " + name);
            break;
        case read_outcome::unreadable:
            write_line("unreadable " + frame + " " + name);
            break;
    }
}

}  // namespace

bool record_to(const char* path) {
    recording = std::fopen(path, "wb");
    if (recording == nullptr) {
        std::fprintf(stderr, "velmora: cannot record to %s: %s\n", path, std::strerror(errno));
        return false;
    }
    write_line(std::string(header));
    watch_world_file_reads({nullptr, record_file_read});
    return true;
}

bool load_replay(const char* path, const char* frame_png) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "velmora: cannot read the recording %s: %s\n", path,
                     std::strerror(errno));
        return false;
    }
    std::stringstream whole;
    whole << in.rdbuf();
    const std::string text = whole.str();
    playing = replay{};
    int64_t last_frame = 0;
    size_t start = 0;
    int number = 0;
    while (start < text.size()) {
        ++number;
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            std::fprintf(stderr,
                         "velmora: %s:%d: the recording was cut short in this line; it is played "
                         "up to the line before\n",
                         path, number);
            break;
        }
        std::string_view line(text.data() + start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        start = end + 1;
        std::string fault;
        if (number == 1) {
            if (line != header)
                fault = "not a Velmora recording (its first line must be \"" + std::string(header) +
                        "\")";
        } else {
            fault = read_line(line, last_frame);
        }
        if (!fault.empty()) {
            std::fprintf(stderr, "velmora: %s:%d: %s\n", path, number, fault.c_str());
            return false;
        }
    }
    if (number == 0) {
        std::fprintf(stderr, "velmora: %s: the recording is empty\n", path);
        return false;
    }
    if (playing.close_frame < 0 && text.ends_with('\n'))
        std::fprintf(stderr,
                     "velmora: %s: the recording ends before the game closed; it is played to "
                     "its last event\n",
                     path);
    if (frame_png != nullptr) playing.frame_png = std::filesystem::absolute(frame_png).string();
    playing.loaded = true;
    watch_world_file_reads({lay_recorded_file, nullptr});
    return true;
}

bool replaying() {
    return playing.loaded;
}

void record_window_open() {
    window_opened = true;
}

void record_pointer_event(const pointer_event& event) {
    if (recording == nullptr || !window_opened) return;
    const std::string tail = event.kind == pointer_wheel ? std::to_string(event.wheel_right) + " " +
                                                               std::to_string(event.wheel_up)
                                                         : word_for(buttons, event.flags);
    write_line("pointer " + std::to_string(frames_ended()) + " " +
               word_for(pointer_kinds, event.kind) + " " + std::to_string(event.x) + " " +
               std::to_string(event.y) + " " + tail);
}

void record_key_event(const key_event& event) {
    if (recording == nullptr || !window_opened) return;
    write_line("key " + std::to_string(frames_ended()) + " " + word_for(key_kinds, event.kind) +
               " " + std::to_string(event.code));
}

void record_close() {
    if (recording == nullptr) return;
    write_line("close " + std::to_string(frames_ended()));
    std::fclose(recording);
    recording = nullptr;
}

bool replay_next_frame() {
    const int64_t frame = frames_ended();
    if (playing.close_frame >= 0 && frame >= playing.close_frame) return false;
    // Cut short: the game plays on until the frame of the last event recorded has ended.
    if (playing.close_frame < 0 &&
        (playing.events.empty() ? frame > 0 : frame > playing.events.back().frame))
        return false;
    while (playing.next_event < playing.events.size() &&
           playing.events[playing.next_event].frame <= frame) {
        const recorded_event& event = playing.events[playing.next_event++];
        if (event.is_pointer)
            push_pointer_event(event.pointer);
        else
            push_key_event(event.key);
    }
    return true;
}

const std::string& replay_frame_file() {
    return playing.frame_png;
}

}  // namespace kit
