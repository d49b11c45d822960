// compose.cpp: the frame in the window image — the board over the cleared window, lit by the glow
// around the pointer.
#include <algorithm>
#include <cstdint>
#include <span>

#include "view/view.h"

namespace {

constexpr kit::colour glow_colour = 0x0AFFFFFF;  // white at alpha 10 of 255
constexpr int glow_radius = 50;                  // the largest disc's
constexpr kit::colour key_colour = 0xFFFFFFFF;   // pure white board pixels let the glow through

// The window's drawing coordinates the glow around the centre can light (a margin of two
// coordinates over the largest disc, for a centre at a fractional scale); empty when the centre
// is far off the window.
kit::region glow_reach(pixel_point centre) {
    constexpr int64_t reach = glow_radius + 2;
    const auto cut = [](int64_t v, int length) {
        return static_cast<int>(std::clamp<int64_t>(v, 0, length));
    };
    return {cut(int64_t{centre.x} - reach, board_width),
            cut(int64_t{centre.y} - reach, board_height),
            cut(int64_t{centre.x} + reach + 1, board_width),
            cut(int64_t{centre.y} + reach + 1, board_height)};
}

// The glow: ten discs around the pointer, radii 50 (glow_radius) down to 5, each white at alpha
// 10 over those before.
constexpr kit::filled_disc glow_discs[] = {
    {50, glow_colour}, {45, glow_colour}, {40, glow_colour}, {35, glow_colour}, {30, glow_colour},
    {25, glow_colour}, {20, glow_colour}, {15, glow_colour}, {10, glow_colour}, {5, glow_colour}};

// The board over the background within the area of the window, lit by the glow around the
// centre: the area's pixels outside the glow as well, or only those under it (the others show
// the unlit board already). A lit area holds the glow's reach, or the discs would be cut short.
void compose_within(kit::IMAGE& window, const kit::IMAGE& board_image, pixel_point centre,
                    kit::region area, std::span<const kit::filled_disc> discs,
                    kit::outside_discs outside = kit::outside_discs::background) {
    kit::putimage_transparent_over_discs(window, board_image, key_colour, area,
                                         static_cast<float>(centre.x), static_cast<float>(centre.y),
                                         discs, outside);
}

}  // namespace

void compose_frame(kit::IMAGE& window, const kit::IMAGE& board_image, pixel_point glow_centre) {
    compose_within(window, board_image, glow_centre, {0, 0, board_width, board_height}, glow_discs);
}

void move_glow(kit::IMAGE& window, const kit::IMAGE& board_image, pixel_point from,
               pixel_point to) {
    if (from == to) return;
    const kit::region old_place = glow_reach(from);
    const kit::region new_place = glow_reach(to);
    // Places apart (a fast mouse): the pixels the old glow lit lose it and those the new one
    // lights gain it. The rest of both places, and the board between them, which neither glow
    // reaches, show the unlit board already and are left as they are.
    const bool apart = old_place.right <= new_place.left || new_place.right <= old_place.left ||
                       old_place.bottom <= new_place.top || new_place.bottom <= old_place.top;
    if (apart) {
        // The old glow's largest disc, lighting nothing now.
        constexpr kit::filled_disc unlit[] = {{static_cast<float>(glow_radius), 0x00FFFFFF}};
        compose_within(window, board_image, from, old_place, unlit, kit::outside_discs::kept);
        compose_within(window, board_image, to, new_place, glow_discs, kit::outside_discs::kept);
        return;
    }
    compose_within(window, board_image, to, kit::merged(old_place, new_place), glow_discs);
}
