// game.h: start-up, the frame loop, the input step and the cell commands.
#pragma once

#include <cstdint>

#include "kit/kit.h"
#include "world/world.h"

struct pixel_point {
    int32_t x;
    int32_t y;
};

// The board image must be drawn again at the next frame.
extern bool needs_redraw;
// Centre of the pointer glow: the last pointer event read (starts outside the client area).
extern pixel_point pointer_position;

// The whole program: start-up, frames until the window closes, then exit status.
int run_game();
// Start-up after the window exists: restores progress and fills the cell window.
void start_game();
// The frame in the window image: cleared, lit by the glow discs around glow_centre, then the
// board copied over it except where the board is pure white.
void compose_frame(kit::IMAGE& window, const kit::IMAGE& board_image, pixel_point glow_centre);
// One frame: spread, redraw if needed, compose, input step, present.
void run_frame(kit::IMAGE& board_image);

// Takes at most one pointer and one key event and carries out their commands, saving after any.
void input_step();
// Writes the nine slots (slot_x outer) and then the progress file.
void save_all();
// Forgets the last press, as at program start (tests).
void reset_input();

// A click at client pixel (x, y) with the release's button flags; true when a cell command ran.
bool handle_click(int32_t x, int32_t y, uint32_t flags);
// Opens a cell, with the message and score of its state.
void reveal_cell(cell& target);
// Flags a cell, with the message and score of its state.
void flag_cell(cell& target);

// After a batch of saves: when a write failed, the status line says so, and stderr too when saves
// were fine until now; the first batch after that which writes everything says so on both.
void report_saves();
// Forgets any failed save, as at program start (tests).
void reset_save_report();

// Takes the advisory lock of the working directory; false when another game holds it.
bool lock_working_directory();
