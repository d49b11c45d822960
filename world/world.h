// world.h: the cells in memory and their files: cell window, block files, progress file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One square of the map. The three flags are its lasting state; the count is derived.
struct cell {
    bool revealed;
    bool flagged;
    bool mine;
    uint32_t neighbour_count;  // mines in the 3 x 3 square around the cell, itself included
};

// A cell-window position (the view's top-left cell), each axis 0..18.
struct window_point {
    int16_t x;
    int16_t y;
};

// A block coordinate pair.
struct block_point {
    int64_t x;
    int64_t y;
};

constexpr int window_cells = 27;        // cells per side of the cell window
constexpr int block_cells = 9;          // cells per side of a block
constexpr int window_blocks = 3;        // block slots per side of the cell window
constexpr int16_t view_origin_min = 3;  // after a scroll, the view origin lies in 3..18
constexpr int16_t view_origin_max = 18;
// centre_block stays within +-2^59, so every map and block coordinate the game computes fits.
constexpr int64_t centre_block_limit = int64_t{1} << 59;
// The mine limit of every reload the game makes, at start-up and at each block shift.
constexpr int16_t reload_mine_limit = 20;

// The values the world starts with: the view in the middle of the origin block, 50 points.
constexpr window_point start_view_origin{9, 9};
constexpr block_point start_centre_block{0, 0};
constexpr int64_t start_score = 50;

// The 3 x 3 blocks around centre_block, indexed [x][y]; slot (i, j) holds block centre + (i-1,
// j-1).
extern cell cell_window[window_cells][window_cells];
// Block coordinates of the middle slot.
extern block_point centre_block;
// Window position of the view's top-left cell.
extern window_point view_origin;
// The player's points; changed only through add_score.
extern int64_t score;

// Puts the world's state to its start values: every cell cleared, the view, centre block and
// score at their start, no file known to the store, held or due to be reported, no save batch
// open. Start-up calls it; so does every test, benchmark and fuzzer that needs a fresh world.
void reset_world();
// A start of the world in the working directory: reset_world, then the progress file and the
// nine blocks around its centre block loaded (each written when it has no file yet), in one
// save batch.
void start_world();
// The block that slot (slot_x, slot_y) holds around centre_block.
block_point slot_block(int slot_x, int slot_y);
// The save after a command: the nine slots (slot_x outer, slot_y inner) and the progress file, in
// one save batch (inside the one that is open, if any).
void save_all();
// The nine slots to their block files, slot_x outer; before the centre block moves.
void save_window_blocks();

// Refills all nine slots around centre_block through load_block and recounts every neighbour; the
// blocks it generates are saved in one save batch.
void reload_window(bool regenerate, int16_t mine_limit);
// Opens every cell reachable from an opened zero cell (the closure of the spreading rule).
void spread_reveals();

// Fills slot (slot_x, slot_y) with block (block_x, block_y) from its file, or generates and saves
// it when it has no file. A file that is there but cannot be read holds the slot: the block shows
// as generated and its file is not written until a later load reads it.
void load_block(int16_t slot_x, int16_t slot_y, int64_t block_x, int64_t block_y, bool regenerate,
                int16_t mine_limit);
// Writes slot (slot_x, slot_y) to the file of its block around centre_block, if it changed and
// the slot is not held.
void save_block(int16_t slot_x, int16_t slot_y);
// Restores view_origin, centre_block and score from data.kx_ini, or writes the defaults. A file
// that is there but cannot be read gives the defaults and is never written in this run.
void load_progress();
// Writes view_origin, centre_block and score to data.kx_ini, if they changed.
void save_progress();

// Brings a view-origin coordinate into 3..18 by whole blocks: v moves by 9 per step, and the
// result is the number of blocks the centre block's coordinate must move on that axis (negative
// for up or left) so that the map cell at the view's corner stays the same.
int32_t block_steps_into_view_range(int32_t& v);

// Adds delta to score, saturating at the int64 limits.
void add_score(int64_t delta);

// The file name of a block: "x,y.kx_block".
std::string block_file_name(int64_t block_x, int64_t block_y);
// Name of the progress file.
inline constexpr const char* progress_file_name = "data.kx_ini";

// Reads the text of a block file as load_block does, into cells [u][v] (counts cleared): the
// number of cells read before the first bad value or the end, 81 for a whole block.
int read_block_text(std::string_view bytes, cell (&cells)[block_cells][block_cells]);
// The block a file name stands for, when the name is exactly the one block_file_name gives it.
std::optional<block_point> block_from_file_name(std::string_view name);
// Reads the text of a progress file as load_progress does, into the three values, which keep
// what they held where the text stops; a view origin outside the window is brought into it.
void read_progress_text(std::string_view bytes, window_point& view, block_point& centre,
                        int64_t& points);

// The cells block (block_x, block_y) is generated with, [u][v], counts cleared; touches no file.
void generate_block(int64_t block_x, int64_t block_y, int16_t mine_limit,
                    cell (&cells)[block_cells][block_cells]);

// The block generator's pseudo-random numbers: the same sequence on every platform and compiler.
void world_srand(uint32_t seed);
int world_rand();  // 0..32767

// The crash-safe store under every file the world writes.
// Outside a save batch each file saved is a commit of its own (kit::fs_commit); inside one the
// files wait for the batch's end. Outside a batch, flush_saves commits whatever waits; inside, it
// leaves the commit to the batch's end.
void flush_saves();
// A save batch: every save between begin_save_batch and end_save_batch reaches the folder in the
// one commit at its end, so a command that saves its blocks, loads new ones and saves its
// progress is on disk whole or not at all (in the browser, one IndexedDB transaction). The input
// step and the start-up open one around their saves; batches nest, and the outermost end commits.
void begin_save_batch();
void end_save_batch();
// As end_save_batch, but where the system stores in the background (the browser) the commit may
// still be in flight on return, so that the game shows the command's frame meanwhile. Every other
// call of the store first waits for it; finish_saves waits for it alone, and saves_in_flight
// tells whether there is one to wait for.
void end_save_batch_in_background();
void finish_saves();
bool saves_in_flight();
// Before any world file is read: finishes or undoes what a crash left of a commit in the working
// directory, and removes the store's stale temporaries.
void recover_world_folder();

// A save that did not reach the disk: the file's name and the system's reason.
struct save_failure {
    std::string file;
    std::string reason;
};
// The first failed write since the last call, if any; the game calls it after each batch of
// saves to tell the player.
std::optional<save_failure> take_save_failure();

// --- the world as the map reads it (world/map_world.cpp) ---

// One block as the map takes it from its file: where it is and the three flags of its cells.
struct map_block {
    block_point block;
    uint64_t bits[4];  // cell i = 9u + v: mine at bit i, revealed at 81 + i, flagged at 162 + i
};
constexpr int map_mine_bit = 0;
constexpr int map_revealed_bit = 81;
constexpr int map_flagged_bit = 162;
inline bool map_bit(const map_block& b, int bit) {
    return (b.bits[bit >> 6] >> (bit & 63)) & 1u;
}

// Every block of the working directory that the game would read whole, sorted by y then x, and
// the player's place from the progress file, read as the game reads it.
struct map_world {
    std::vector<map_block> blocks;
    window_point view_origin = start_view_origin;
    block_point centre_block = start_centre_block;
};
// Reads the working directory's world for the map without writing anything, taking no lock:
// a game may play on in it. A block file that is damaged, unreadable, larger than ours, named
// unlike the game's own or beyond the game's reach is left out, with a line on stderr naming
// it as `where` + "/" + its name. False, said on stderr, when the folder cannot be listed.
bool read_map_world(const std::string& where, map_world& world);
