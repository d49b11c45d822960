// game.h: start-up, the frame loop, the input step and the cell commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/kit.h"
#include "view/view.h"
#include "world/world.h"

// The board image must be drawn again at the next frame.
extern bool needs_redraw;
// Centre of the pointer glow: the last pointer event read (starts outside the client area).
extern pixel_point pointer_position;

// What the player chose on the command line.
struct game_options {
    kit::scale_request scale;  // in quarters, 0 when not given (the desktop decides); the look
    std::string folder;        // where to play; empty: the working directory
    std::string record;        // the recording to write, if any
    std::string replay;        // the recording to play instead of a window, if any
    std::string frame;         // where a replay writes its last frame, if anywhere
    std::string map;           // where to write a map of the world instead of playing, if anywhere
    int map_size = 0;          // the map's longer side in pixels, 0 when not given
    // --contrast high: the high-contrast look whatever the system says.
    bool high_contrast = false;
    std::string language;  // --lang's "en" or "zh"; empty when not given
};

// What the command line asks the program to do.
enum class command_line_request { play, help, version, refuse };

struct command_line {
    command_line_request request = command_line_request::play;
    game_options options;
    std::string error;    // why a refused line was refused, one line
    std::string warning;  // a setting of the environment that is not taken, and why, one line
};

// Reads the arguments left to right; the first --help, --version or fault ends the reading.
// `scale_variable` is VELMORA_SCALE (or null), read only when --scale is absent; a bad one is
// left out with a warning, and the desktop's scale is taken.
command_line read_command_line(int argc, const char* const* argv, const char* scale_variable);

// The language a locale or language name speaks: Chinese for any "zh" name and where the name
// says nothing ("", "C", "POSIX"), as the game always spoke; English for every other language.
language language_of(std::string_view name);
// The player's language: --lang when given, else VELMORA_LANG ("en" or "zh"; anything else is
// left out with a line on stderr), else the system's (kit::system_language).
language choose_language(const std::string& option, const char* language_variable,
                         const std::string& system_name);
// Prints the usage, the version or the refusal; returns the exit status (0, or 2 when refused).
int answer_command_line(const command_line& line);
// Makes the folder if missing and plays there; false (said on stderr) when it cannot, or when
// must_be_empty and it holds anything.
bool enter_game_folder(const std::string& folder, bool must_be_empty);

// Writes the map of the world in options.folder (the working directory when empty) to
// options.map, reading the world as the game does and writing nothing into its folder; the exit
// status: 0, 1 when the world or the picture cannot be read or written, 2 for a picture asked
// into the world's folder.
int make_map(const game_options& options);
// The whole program: start-up, frames until the window closes, then exit status.
int run_game(const game_options& options);
// Start-up after the window exists: restores progress and fills the cell window.
void start_game();
// One frame: spread, redraw if needed, compose, input step, present.
void run_frame(kit::IMAGE& board_image);

// Takes at most one pointer and one key event and carries out their commands, saving after any.
void input_step();
// Puts the game's process-wide state to its start values: the world's (reset_world), the
// redraw flag, the glow, the message line, the last press, the save report and the event
// queues. Start-up calls it; so does every test that needs a fresh game.
void reset_game();
// reset_game's parts, each in the file whose state it puts back.
void reset_input();
void reset_save_report();

// A click at client pixel (x, y) with the release's button flags; true when a cell command ran.
bool handle_click(int32_t x, int32_t y, uint32_t flags);
// Opens a cell, with the message and score of its state.
void reveal_cell(cell& target);
// Flags a cell, with the message and score of its state.
void flag_cell(cell& target);

// After a batch of saves: when a write failed, the status line says so, and stderr too when saves
// were fine until now; the first batch after that which writes everything says so on both.
void report_saves();
// The last batch of saves had a write that failed (the status line says so).
bool saves_failing_now();

// The board in view as text, for a shell that tells it in words: the map x and y of the view's
// top-left cell, the score, and 1 when the last saves failed (else 0); the 81 cells row by row,
// each one character ('.' covered, 'F' flagged, '*' an opened mine, '0'..'8' an opened cell's
// count); then the status message's GBK bytes. Lines end in LF.
std::string board_state();
// board_state's text, held until the next call; the browser's page calls it.
extern "C" const char* velmora_board_state();
// When the window closes while the last save failed: one more try of the whole save; the
// failure when that fails too (said on stderr either way). Nothing when the last save was fine.
std::optional<save_failure> save_again_at_close();
// The close's box: the last moves are not saved, the system's reason and the folder (GBK).
std::string unsaved_moves_text(const save_failure& failure, const std::string& folder_utf8);
