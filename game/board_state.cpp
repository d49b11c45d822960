// board_state.cpp: the board in view as text, for a shell that tells it in words (the browser's
// page reads it to name the cells and say the status line).
#include <cstdio>

#include "game/game.h"
#include "view/view.h"

namespace {

// A cell as one character, tested in the board's own order: an opened mine '*', an opened safe
// cell its count '0'..'8', a flag 'F', a covered cell '.'.
char cell_letter(const cell& shown) {
    if (shown.revealed)
        return shown.mine ? '*' : static_cast<char>('0' + shown.neighbour_count % 10);
    return shown.flagged ? 'F' : '.';
}

}  // namespace

std::string board_state() {
    // The map cell at the view's top-left, as the coordinates box computes it.
    const int64_t map_x = 9 * centre_block.x + view_origin.x - 9;
    const int64_t map_y = 9 * centre_block.y + view_origin.y - 9;
    char numbers[80];
    std::snprintf(numbers, sizeof numbers, "%lld %lld %lld %d\n", static_cast<long long>(map_x),
                  static_cast<long long>(map_y), static_cast<long long>(score),
                  saves_failing_now() ? 1 : 0);
    std::string text = numbers;
    for (int row = 0; row < view_cells; ++row)
        for (int column = 0; column < view_cells; ++column)
            text += cell_letter(cell_window[view_origin.x + column][view_origin.y + row]);
    text += '\n';
    text += status_message;
    return text;
}

extern "C" const char* velmora_board_state() {
    static std::string text;
    text = board_state();
    return text.c_str();
}
