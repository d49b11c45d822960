// window_test.cpp: the game's real window under Xvfb — its size, its icon, the first frame, the
// pointer's glow through the grid, a repaint after being covered, the close box, and no display.
#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>

#include "harness.h"
#include "kit/scaling.h"
#include "tests/shrunk_frames.h"
#include "view/view.h"

namespace {

using e2e::rgb;
using namespace std::chrono_literals;

struct stored_cell {
    int revealed = 0;
    int flagged = 0;
    int mine = 0;
};

// The 81 cells of a block file, in file order (column by column).
std::vector<stored_cell> parse_block(const std::string& text) {
    std::istringstream in(text);
    std::vector<stored_cell> cells;
    stored_cell c;
    while (in >> c.revealed >> c.flagged >> c.mine) cells.push_back(c);
    return cells;
}

// A pixel on a cell's one-pixel white ring in the 9 x 9 view.
bool on_cell_ring(int x, int y) {
    return x % 30 == 0 || x % 30 == 29 || y % 30 == 0 || y % 30 == 29;
}

// How far a pixel has moved from the covered colour toward white, averaged over the channels.
double glow_strength(const rgb& c) {
    return ((c.r - 40) / 215.0 + (c.g - 40) / 215.0 + (c.b - 100) / 155.0) / 3.0;
}

// The glow's strength under k of its discs: each moves a pixel 10/255 of the rest of the way to
// white.
double glow_of_discs(int k) {
    return 1.0 - std::pow(245.0 / 255.0, k);
}

class GameWindow : public e2e::GameTest {};

TEST_F(GameWindow, OpensAtItsSizeShowingTheSolvedOriginBlockAndClosesWithStatusZero) {
    start_game();
    const Window window = find_game_window();
    ASSERT_NE(window, 0u) << "no window captioned Velmora; stderr: " << game_stderr();
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(display(), window, &attributes));
    EXPECT_EQ(attributes.width, 270);
    EXPECT_EQ(attributes.height, 330);

    const e2e::frame f =
        wait_for_frame([](const e2e::frame& seen) { return e2e::first_frame_shown(seen); });
    ASSERT_EQ(f.width, 270);
    const std::vector<stored_cell> cells = parse_block(read_game_file("0,0.kx_block"));
    ASSERT_EQ(cells.size(), 81u);
    int flags_seen = 0;
    for (int u = 0; u < 9; ++u)
        for (int v = 0; v < 9; ++v) {
            const stored_cell& c = cells[static_cast<size_t>(9 * u + v)];
            const int x = 30 * u;
            const int y = 30 * v;
            SCOPED_TRACE("cell " + std::to_string(u) + "," + std::to_string(v));
            // The origin block starts solved: mines flagged, every other cell open.
            ASSERT_EQ(c.revealed + c.flagged, 1);
            ASSERT_EQ(c.flagged, c.mine);
            const rgb fill = c.flagged ? e2e::flagged : e2e::revealed;
            EXPECT_EQ(f.at(x + 2, y + 2), fill);
            EXPECT_EQ(f.at(x + 27, y + 27), fill);
            if (c.flagged) {
                // The flag's pole is pure white on the board, so the window shows through it.
                EXPECT_EQ(f.at(x + 5, y + 15), e2e::covered);
                ++flags_seen;
            }
        }
    EXPECT_GE(flags_seen, 1);

    // Every grid line is keyed out and, with the pointer away, shows the plain covered colour;
    // so do the status bar's box outlines.
    int ring_faults = 0;
    for (int y = 0; y < 270; ++y)
        for (int x = 0; x < 270; ++x)
            if (on_cell_ring(x, y) && !(f.at(x, y) == e2e::covered)) ++ring_faults;
    EXPECT_EQ(ring_faults, 0);
    for (int x = 0; x < 270; ++x) {
        EXPECT_EQ(f.at(x, 270), e2e::covered) << x;
        EXPECT_EQ(f.at(x, 329), e2e::covered) << x;
    }
    EXPECT_EQ(f.at(134, 315), e2e::covered);
    EXPECT_EQ(f.at(135, 315), e2e::covered);

    request_close();
    const std::optional<int> status = wait_for_game_exit();
    ASSERT_TRUE(status.has_value()) << "the game did not end after the close request";
    ASSERT_TRUE(WIFEXITED(*status)) << "status " << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 0) << game_stderr();
}

// --contrast high: the same solved origin block in the high-contrast look, the lines between
// cells in its light grey, the status bar in its black.
TEST_F(GameWindow, ContrastHighDrawsTheHighContrastLook) {
    set_game_arguments({"--contrast", "high"});
    start_game();
    ASSERT_NE(find_game_window(), 0u) << "no window captioned Velmora; stderr: " << game_stderr();
    const rgb black{0, 0, 0}, opened{240, 240, 240}, flagged{0, 0, 156}, lines{200, 200, 200};
    const e2e::frame f = wait_for_frame([&](const e2e::frame& seen) {
        // A window not drawn yet is black too: the corner cell tells the frame.
        const rgb corner = seen.width == 270 ? seen.at(2, 2) : black;
        return (corner == opened || corner == flagged) && seen.at(265, 285) == black;
    });
    ASSERT_EQ(f.width, 270) << game_stderr();
    const std::vector<stored_cell> cells = parse_block(read_game_file("0,0.kx_block"));
    ASSERT_EQ(cells.size(), 81u);
    for (int u = 0; u < 9; ++u)
        for (int v = 0; v < 9; ++v) {
            SCOPED_TRACE("cell " + std::to_string(u) + "," + std::to_string(v));
            const bool flag = cells[static_cast<size_t>(9 * u + v)].flagged;
            EXPECT_EQ(f.at(30 * u + 2, 30 * v + 2), flag ? flagged : opened);
            EXPECT_EQ(f.at(30 * u, 30 * v + 15), lines);
        }
    EXPECT_EQ(f.at(134, 315), lines);
    request_close();
    const std::optional<int> status = wait_for_game_exit();
    ASSERT_TRUE(status.has_value()) << "the game did not end after the close request";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << game_stderr();
}

TEST_F(GameWindow, TheGlowShinesThroughTheGridAroundThePointerOnly) {
    start_game();
    ASSERT_NE(find_game_window(), 0u) << game_stderr();
    const e2e::frame before =
        wait_for_frame([](const e2e::frame& seen) { return e2e::first_frame_shown(seen); });

    // Column 120 is the left ring of view column 4 all the way down the board.
    const int px = 120;
    const int py = 135;
    ASSERT_TRUE(move_pointer(px, py));
    const e2e::frame lit =
        wait_for_frame([&](const e2e::frame& f) { return !(f.at(px, py) == e2e::covered); });

    // Full strength within 5 pixels (all ten discs, 0.330), six discs at 20 pixels (radii 25 to
    // 50, 0.213), nothing beyond 50.
    struct probe {
        int y;
        int discs;
    };
    for (const probe& p : {probe{135, 10}, probe{138, 10}, probe{155, 6}, probe{184, 1}}) {
        SCOPED_TRACE("row " + std::to_string(p.y));
        const double strength = glow_strength(lit.at(px, p.y));
        EXPECT_NEAR(strength, glow_of_discs(p.discs), 0.015) << lit.at(px, p.y);
    }
    EXPECT_NEAR(glow_of_discs(10), 0.330, 0.001);
    EXPECT_NEAR(glow_of_discs(6), 0.213, 0.001);
    EXPECT_EQ(lit.at(px, 185), e2e::covered);
    EXPECT_EQ(lit.at(px, 195), e2e::covered);

    // The light never shows over the inside of a cell or a box.
    int interior_changes = 0;
    for (int y = 0; y < 330; ++y)
        for (int x = 0; x < 270; ++x)
            if (y < 270 && !on_cell_ring(x, y) && !(lit.at(x, y) == before.at(x, y)))
                ++interior_changes;
    EXPECT_EQ(interior_changes, 0);
}

// A mouse that reports a thousand moves a second: the X server may send the window one move at a
// time and the game asks where the pointer is once a frame. However fast the moves come, the
// glow must end where the pointer stops, and must be drawn there anew after every burst.
TEST_F(GameWindow, TheGlowFollowsABurstOfMovesToWhereThePointerStops) {
    start_game();
    const Window game = find_game_window();
    ASSERT_NE(game, 0u) << game_stderr();
    wait_for_frame([](const e2e::frame& seen) { return e2e::first_frame_shown(seen); });
    int left = 0, top = 0;
    Window child = 0;
    ASSERT_TRUE(XTranslateCoordinates(display(), game, DefaultRootWindow(display()), 0, 0, &left,
                                      &top, &child));
    // Column 120 is a cell ring all the way down: lit there means the glow is over it.
    const auto lit_at = [](const e2e::frame& f, int y) {
        return glow_strength(f.at(120, y)) > glow_of_discs(10) - 0.015;
    };
    for (const int end_y : {135, 40, 230}) {
        SCOPED_TRACE("stopping at row " + std::to_string(end_y));
        for (int step = 0; step <= 300; ++step) {
            const int x = 250 - (step * 130) / 300;  // from the right edge to column 120
            const int y = (step * 7) % 260 + 5;
            XWarpPointer(display(), None, DefaultRootWindow(display()), 0, 0, 0, 0,
                         left + (step == 300 ? 120 : x), top + (step == 300 ? end_y : y));
        }
        XSync(display(), False);
        const e2e::frame f = wait_for_frame([&](const e2e::frame& shown) {
            return lit_at(shown, end_y) && !lit_at(shown, end_y < 135 ? end_y + 80 : end_y - 80);
        });
        EXPECT_TRUE(lit_at(f, end_y)) << "the glow did not reach where the pointer stopped "
                                      << glow_strength(f.at(120, end_y));
    }
}

TEST_F(GameWindow, ARevealedWindowIsPaintedAgain) {
    start_game();
    const Window game = find_game_window();
    ASSERT_NE(game, 0u) << game_stderr();
    const e2e::frame shown =
        wait_for_frame([](const e2e::frame& seen) { return e2e::first_frame_shown(seen); });

    // Another window over the game's, then gone again: the X server keeps no copy of what was
    // underneath, so the picture comes back only if the game shows its frame again.
    XWindowAttributes where;
    ASSERT_TRUE(XGetWindowAttributes(display(), game, &where));
    Window root_child = 0;
    int sx = 0;
    int sy = 0;
    XTranslateCoordinates(display(), game, DefaultRootWindow(display()), 0, 0, &sx, &sy,
                          &root_child);
    const Window cover = XCreateSimpleWindow(display(), DefaultRootWindow(display()), sx, sy, 270,
                                             330, 0, 0, 0xFF00FF);
    XSetWindowAttributes no_redirect{};
    no_redirect.override_redirect = True;
    XChangeWindowAttributes(display(), cover, CWOverrideRedirect, &no_redirect);
    XMapRaised(display(), cover);
    XSync(display(), False);
    // The cover shows on the screen where the game's window is: the game's pixels are gone.
    constexpr e2e::rgb magenta{255, 0, 255};
    EXPECT_TRUE(e2e::wait_until(
        [&] {
            const e2e::frame f = grab(cover);
            return f.width > 0 && f.at(135, 165) == magenta;
        },
        10s))
        << "the cover never showed";
    XDestroyWindow(display(), cover);
    XSync(display(), False);

    const e2e::frame again =
        wait_for_frame([&](const e2e::frame& f) { return f.pixels == shown.pixels; });
    EXPECT_EQ(again.pixels, shown.pixels);
}

TEST_F(GameWindow, LetterKeysScrollWhateverTheShiftAndControlState) {
    start_game();
    const Window window = find_game_window();
    ASSERT_NE(window, 0u) << game_stderr();
    wait_for_frame([](const e2e::frame& seen) { return e2e::first_frame_shown(seen); });
    const std::string w = std::to_string(window);

    // As a player does, the modifier goes down first, then the letter. A frame reads one key
    // event and drops the rest, but the window gives every key a frame of its own, so the letter
    // is not lost behind the modifier: each is sent once, and the letter's move waited for.
    struct step {
        const char* modifiers;
        const char* letter;
        const char* progress;
    };
    for (const step& s :
         {step{"shift", "d", "10 9\n0 0 50"}, step{"ctrl", "s", "10 10\n0 0 50"},
          step{"shift+ctrl", "a", "9 10\n0 0 50"}, step{"shift", "w", "9 9\n0 0 50"}}) {
        SCOPED_TRACE(std::string(s.modifiers) + "+" + s.letter);
        ASSERT_TRUE(xdotool({"keydown", "--window", w, s.modifiers}));
        ASSERT_TRUE(xdotool({"key", "--window", w, s.letter}));
        const bool reached = e2e::wait_until(
            [&] { return read_game_file("data.kx_ini") == s.progress && !save_in_flight(); }, 10s);
        EXPECT_TRUE(reached) << "data.kx_ini holds \"" << read_game_file("data.kx_ini")
                             << "\", expected \"" << s.progress << "\"";
        ASSERT_TRUE(xdotool({"keyup", "--window", w, s.modifiers}));
    }
}

// The window carries the game's icon (_NET_WM_ICON: width, height, then ARGB pixels, one to a
// long), the very pixels the desktop's 64 x 64 icon file has, although the game starts in an
// empty folder and reads no icon file.
TEST_F(GameWindow, CarriesTheGamesIconAsTheDesktopIconFileDrawsIt) {
    const std::string desktop_icon = VELMORA_BINARY_DIR "/data/icons/64/velmora.png";
    int width = 0;
    int height = 0;
    int channels = 0;
    unsigned char* expected = stbi_load(desktop_icon.c_str(), &width, &height, &channels, 4);
    ASSERT_NE(expected, nullptr) << desktop_icon;
    ASSERT_EQ(width, 64);
    std::vector<uint32_t> argb;
    for (int i = 0; i < width * height; ++i) {
        const unsigned char* p = expected + 4 * i;
        argb.push_back(uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]);
    }
    stbi_image_free(expected);

    start_game();
    const Window window = find_game_window();
    ASSERT_NE(window, 0u) << game_stderr();
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    ASSERT_EQ(
        XGetWindowProperty(display(), window, XInternAtom(display(), "_NET_WM_ICON", False), 0,
                           1 << 20, False, XA_CARDINAL, &type, &format, &count, &after, &data),
        Success);
    ASSERT_NE(data, nullptr) << "the window has no _NET_WM_ICON";
    const auto* longs = reinterpret_cast<const unsigned long*>(data);
    std::vector<uint32_t> shown;
    for (unsigned long i = 2; i < count; ++i) shown.push_back(static_cast<uint32_t>(longs[i]));
    const unsigned long shown_width = count >= 2 ? longs[0] : 0;
    const unsigned long shown_height = count >= 2 ? longs[1] : 0;
    XFree(data);
    EXPECT_EQ(format, 32);
    EXPECT_EQ(shown_width, 64u);
    EXPECT_EQ(shown_height, 64u);
    ASSERT_EQ(shown.size(), argb.size());
    int differing = 0;
    for (size_t i = 0; i < argb.size(); ++i)
        if (shown[i] != argb[i]) ++differing;
    EXPECT_EQ(differing, 0) << "first pixel shown " << std::hex << shown[0] << ", drawn "
                            << argb[0];
    // Not a blank square: the icon's background, white grid and the flag's box all show.
    for (const uint32_t colour : {0xFF282864u, 0xFFFFFFFFu, 0xFF96461Eu})
        EXPECT_NE(std::find(shown.begin(), shown.end(), colour), shown.end()) << std::hex << colour;
    request_close();
    EXPECT_TRUE(wait_for_game_exit().has_value());
}

// SIGTERM and SIGINT end the game like the close box: after the frame under way, status 0.
TEST_F(GameWindow, ATerminationSignalClosesTheGameLikeTheCloseBox) {
    for (const int signal_number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal_number);
        start_game();
        ASSERT_NE(find_game_window(), 0u) << game_stderr();
        wait_for_frame([](const e2e::frame& seen) { return e2e::first_frame_shown(seen); });
        kill(game_pid(), signal_number);
        const std::optional<int> status = wait_for_game_exit();
        ASSERT_TRUE(status.has_value()) << "the game did not end";
        ASSERT_TRUE(WIFEXITED(*status)) << "status " << *status;
        EXPECT_EQ(WEXITSTATUS(*status), 0) << game_stderr();
    }
}

TEST_F(GameWindow, WithoutADisplayItSaysWhyOnOneLineAndExitsWithStatusOne) {
    start_game(false);
    const std::optional<int> status = wait_for_game_exit(10s);
    ASSERT_TRUE(status.has_value()) << "the game hung without a display";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    const std::string said = game_stderr();
    EXPECT_FALSE(said.empty());
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("window"), std::string::npos) << said;
    // Nothing is saved by a game that never had a window: the world starts after the window.
    EXPECT_TRUE(std::filesystem::is_empty(game_dir()));
}

// The scale a client area of that width shows the board at, in quarters; 0 for none.
int quarters_of(int width) {
    for (int q = kit::quarters_1x; q <= kit::largest_quarters; ++q)
        if (kit::on_screen(270, q) == width) return q;
    return 0;
}

int px(int v, int q) {
    return static_cast<int>(kit::on_screen(v, q));
}

shrunk::rgb channels(const rgb& c) {
    return {c.r, c.g, c.b};
}

// The first frame at whichever scale the window shows.
bool first_frame_at_its_scale(const e2e::frame& f) {
    const int q = quarters_of(f.width);
    return q != 0 && e2e::first_frame_shown(f, q);
}

// The game on a screen with room for 3x (810 x 990).
class ScaledWindow : public e2e::GameTest {
  protected:
    ScaledWindow() { screen_size_ = "1920x1200"; }

    // Starts the game and returns its first frame.
    e2e::frame start_and_wait() {
        start_game();
        if (find_game_window() == 0) return {};
        return wait_for_frame(first_frame_at_its_scale);
    }

    // The first frame at 1x of a resumed game: the first start writes the game's files, and every
    // later start resumes the same view.
    e2e::frame resumed_frame_1x() {
        start_and_wait();
        close_game();
        const e2e::frame frame_1x = start_and_wait();
        close_game();
        return frame_1x;
    }

    void close_game() {
        request_close();
        const std::optional<int> status = wait_for_game_exit();
        ASSERT_TRUE(status.has_value()) << "the game did not end after the close request";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << game_stderr();
    }

    // At 1x and 1.5x, the game's frame as the window shows it by default and the frame the
    // renderer's texture shows (VELMORA_PRESENTER=renderer) are the very same pixels.
    void expect_the_renderers_frames() {
        resumed_frame_1x();
        for (const int q : {4, 6}) {
            SCOPED_TRACE("scale " + kit::scale_text(q));
            set_game_arguments({"--scale", kit::scale_text(q)});
            set_game_environment({});
            const e2e::frame shown = start_and_wait();
            ASSERT_EQ(shown.width, px(270, q)) << game_stderr();
            close_game();
            set_game_environment({"VELMORA_PRESENTER=renderer"});
            start_game();
            ASSERT_NE(find_game_window(), 0u) << game_stderr();
            const e2e::frame f = wait_for_frame(
                [&](const e2e::frame& drawn) { return drawn.pixels == shown.pixels; });
            EXPECT_TRUE(f.pixels == shown.pixels);
            close_game();
        }
    }

    // Client pixels that differ from the frame scaled by k with nearest neighbour.
    static int pixels_unlike_blocks(const e2e::frame& f, const e2e::frame& frame_1x, int k) {
        if (f.width != frame_1x.width * k || f.height != frame_1x.height * k) return -1;
        int unlike = 0;
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x)
                if (!(f.at(x, y) == frame_1x.at(x / k, y / k))) ++unlike;
        return unlike;
    }
};

// At every scale the board is drawn afresh: the window is the board's size times the scale
// rounded up, each cell shows its colour where its coordinates fall, the message line is the font
// itself at 20 x s pixels, and the whole frame shrunk back is the 1x frame.
TEST_F(ScaledWindow, AtEveryScaleTheBoardIsDrawnAfreshWhereEachCellBelongs) {
    const e2e::frame frame_1x = resumed_frame_1x();
    ASSERT_EQ(frame_1x.width, 270);
    const std::vector<stored_cell> cells = parse_block(read_game_file("0,0.kx_block"));
    ASSERT_EQ(cells.size(), 81u);

    for (const int q : {5, 6, 8, 12}) {
        SCOPED_TRACE("scale " + kit::scale_text(q));
        set_game_arguments({"--scale", kit::scale_text(q)});
        const e2e::frame f = start_and_wait();
        ASSERT_EQ(f.width, px(270, q)) << game_stderr();
        ASSERT_EQ(f.height, px(330, q));
        XWindowAttributes attributes;
        ASSERT_TRUE(XGetWindowAttributes(display(), game_window(), &attributes));
        EXPECT_EQ(attributes.width, px(270, q));
        EXPECT_EQ(attributes.height, px(330, q));

        // The view shows the origin block at its first start, its cell (u, v) at view column u,
        // row v: the inside of each cell, right up to its ring, has the cell's colour.
        const int ring = kit::screen_length(1, q);
        for (int u = 0; u < 9; ++u)
            for (int v = 0; v < 9; ++v) {
                const stored_cell& c = cells[static_cast<size_t>(9 * u + v)];
                const rgb fill = c.flagged ? e2e::flagged : e2e::revealed;
                EXPECT_EQ(f.at(px(30 * u, q) + ring, px(30 * v, q) + ring), fill) << u << "," << v;
                EXPECT_EQ(f.at(px(30 * u + 30, q) - ring - 1, px(30 * v + 30, q) - ring - 1), fill)
                    << u << "," << v;
                // The ring itself is keyed out: the covered colour behind the board.
                EXPECT_EQ(f.at(px(30 * u, q), px(30 * v + 15, q)), e2e::covered) << u << "," << v;
            }

        // The message line: the font opened at 20 x s pixels and drawn at the line's first
        // pixel, on the covered colour, is exactly what the window shows inside the line's ring.
        const int height = 20 * q / kit::quarters_1x;
        std::unique_ptr<kit::IMAGE, void (*)(kit::IMAGE*)> text(
            kit::new_image(px(270, q), px(300, q)), kit::delete_image);
        kit::set_background_colour(0xFF282864, *text);
        kit::clear_image(*text);
        kit::set_line_colour(text_colour, *text);
        kit::set_font(height, kit::default_face_gbk, *text);
        kit::draw_text(px(5, q), px(275, q), initial_status_message, *text);
        int unlike = 0, ink = 0;
        for (int y = px(270, q) + ring; y < px(300, q) - ring; ++y)
            for (int x = ring; x < px(270, q) - ring; ++x) {
                const kit::colour c = text->at(x, y);
                const rgb expected{static_cast<int>(c >> 16 & 0xFF),
                                   static_cast<int>(c >> 8 & 0xFF), static_cast<int>(c & 0xFF)};
                unlike += f.at(x, y) == expected ? 0 : 1;
                ink += expected == e2e::covered ? 0 : 1;
            }
        EXPECT_EQ(unlike, 0);
        EXPECT_GT(ink, 100 * q / kit::quarters_1x) << "the text drew nothing";

        // Shrunk back to 270 x 330 the frame is the 1x frame up to edges and glyphs.
        const shrunk::frame back = shrunk::shrink(
            f.width, f.height, q, [&](int x, int y) { return channels(f.at(x, y)); }, 270, 330);
        const auto one_x = [&](int x, int y) { return channels(frame_1x.at(x, y)); };
        const shrunk::difference board = shrunk::compare(back, one_x, 0, 0, 270, 270);
        const shrunk::difference status = shrunk::compare(back, one_x, 0, 270, 270, 330);
        EXPECT_LT(board.mean, shrunk::cells_mean);
        EXPECT_LT(board.far_share, shrunk::cells_far);
        EXPECT_LT(status.mean, shrunk::texts_mean);
        EXPECT_LT(status.far_share, shrunk::texts_far);
        close_game();
    }
}

// Where the system has neither a presenter of its own nor SDL's software framebuffer, frames go
// through a renderer's texture: the window shows the very same pixels.
TEST_F(ScaledWindow, TheRendererFallbackShowsTheSameFrameAtEveryScale) {
    expect_the_renderers_frames();
}

// An X server that shares no memory with the game still shows every frame, through SDL's
// framebuffer: the same pixels as the renderer's. One has no MIT-SHM extension at all (as a
// display on another machine may have); the other names it but cannot map the game's segment (a
// server of another user; as a display forwarded from another machine cannot either).
class WindowWithoutSharedMemory : public ScaledWindow {
  protected:
    WindowWithoutSharedMemory() { xvfb_options_ = "-extension MIT-SHM"; }
};

class WindowOnAnotherUsersServer : public WindowWithoutSharedMemory {
  protected:
    WindowOnAnotherUsersServer() {
        xvfb_options_.clear();
        if (geteuid() == 0) xvfb_user_ = "nobody";
    }
};

TEST_F(WindowWithoutSharedMemory, ShowsTheSameFrameAsTheRenderer) {
    expect_the_renderers_frames();
}

TEST_F(WindowOnAnotherUsersServer, ShowsTheSameFrameAsTheRenderer) {
    if (geteuid() != 0) GTEST_SKIP() << "only root starts the X server as another user";
    expect_the_renderers_frames();
}

// The pixelated look: the 1x frame with each pixel a block of the scale rounded down.
TEST_F(ScaledWindow, PixelatedEachPixelIsABlockOfItsColour) {
    const e2e::frame frame_1x = resumed_frame_1x();
    ASSERT_EQ(frame_1x.width, 270);

    for (const auto& [scale, k] : {std::pair{"2", 2}, std::pair{"3.5", 3}}) {
        SCOPED_TRACE(std::string("scale ") + scale);
        set_game_arguments({"--pixelated", "--scale", scale});
        start_game();
        const Window window = find_game_window();
        ASSERT_NE(window, 0u) << game_stderr();
        XWindowAttributes attributes;
        ASSERT_TRUE(XGetWindowAttributes(display(), window, &attributes));
        EXPECT_EQ(attributes.width, 270 * k);
        EXPECT_EQ(attributes.height, 330 * k);
        const e2e::frame f = wait_for_frame(
            [&](const e2e::frame& shown) { return pixels_unlike_blocks(shown, frame_1x, k) == 0; });
        EXPECT_EQ(pixels_unlike_blocks(f, frame_1x, k), 0);
        close_game();
    }
}

TEST_F(ScaledWindow, WithoutARequestTheScaleIsTheDesktopsToTheNearestQuarter) {
    struct {
        const char* resources;
        std::vector<std::string> environment;
        int quarters;
    } cases[] = {{"Xft.dpi:\t96\n", {}, 4},
                 {"Xft.dpi:\t120\n", {}, 5},
                 {"Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", {}, 6},
                 {"Xft.dpi: 192\n", {}, 8},
                 {"Xft.dpi: 288\n", {}, 12},
                 // GDK_SCALE is the player's word, and GDK_DPI_SCALE multiplies it.
                 {"Xft.dpi: 288\n", {"GDK_SCALE=2", "GDK_DPI_SCALE=0.75"}, 6},
                 {"Xft.dpi: 192\n", {"GDK_DPI_SCALE=0.625"}, 5},
                 // A bad VELMORA_SCALE is said and left out: the desktop's scale is taken.
                 {"Xft.dpi: 144\n", {"VELMORA_SCALE=9"}, 6},
                 {"Xft.dpi: 192\n", {"VELMORA_SCALE=big"}, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.resources);
        set_root_resources(c.resources);
        set_game_environment(c.environment);
        // What the games before this one said stays in the log.
        const size_t said_before = game_stderr().size();
        const e2e::frame f = start_and_wait();
        EXPECT_EQ(f.width, px(270, c.quarters)) << game_stderr();
        EXPECT_EQ(f.height, px(330, c.quarters));
        const std::string said = game_stderr().substr(said_before);
        if (!c.environment.empty() && c.environment[0].starts_with("VELMORA_SCALE="))
            EXPECT_EQ(said, "velmora: " + c.environment[0] +
                                ": the scale must be a number from 1 to 8 in steps of 0.25; the "
                                "desktop's scale is taken\n");
        else
            EXPECT_EQ(said, "");
        close_game();
    }
}

// Ctrl+plus and Ctrl+minus step the scale by a quarter, 1x at the least, and Ctrl+0 goes back to
// the scale the game started with: each time the window takes the scale's size and shows the
// first frame drawn afresh at it.
TEST_F(ScaledWindow, CtrlPlusMinusAndZeroStepTheScale) {
    set_root_resources("Xft.dpi:\t120\n");  // the desktop's 1.25x
    const e2e::frame first = start_and_wait();
    ASSERT_EQ(first.width, px(270, 5)) << game_stderr();
    const struct {
        const char* keys;
        int quarters;
    } steps[] = {
        {"ctrl+plus", 6}, {"ctrl+equal", 7}, {"ctrl+KP_Add", 8},      {"ctrl+minus", 7},
        {"ctrl+0", 5},    {"ctrl+minus", 4}, {"ctrl+KP_Subtract", 4}, {"ctrl+plus", 5},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.keys);
        ASSERT_TRUE(xdotool({"key", "--window", std::to_string(game_window()), step.keys}));
        const e2e::frame f = wait_for_frame([&](const e2e::frame& shown) {
            return shown.width == px(270, step.quarters) &&
                   shown.height == px(330, step.quarters) &&
                   e2e::first_frame_shown(shown, step.quarters);
        });
        XWindowAttributes attributes;
        ASSERT_TRUE(XGetWindowAttributes(display(), game_window(), &attributes));
        EXPECT_EQ(attributes.width, px(270, step.quarters));
        EXPECT_EQ(attributes.height, px(330, step.quarters));
    }
    close_game();
}

// A scale larger than the screen's room is lowered until the window fits, and the player is told.
TEST_F(GameWindow, ARequestedScaleTooLargeForTheScreenIsLoweredToFit) {
    set_game_environment({"VELMORA_SCALE=8"});
    start_game();
    ASSERT_NE(find_game_window(), 0u) << game_stderr();
    // 1024 x 768: 2.25x (608 x 743) fits, 2.5x (675 x 825) does not.
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(display(), game_window(), &attributes));
    EXPECT_EQ(attributes.width, 608);
    EXPECT_EQ(attributes.height, 743);
    const std::string said = game_stderr();
    EXPECT_NE(said.find("scale 8 does not fit"), std::string::npos) << said;
    EXPECT_NE(said.find("at scale 2.25"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

}  // namespace
