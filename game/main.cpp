// main.cpp: Velmora, a minesweeper on a map without edges.
#include <cstdio>
#include <cstdlib>

#include "game/game.h"
#include "kit/system_files.h"

// Turns the command line into one action and returns that action's exit status: a request other
// than play is answered at once, and the game runs only when no map, export or import was named,
// tested in that order.
int main(int argc, char** argv) {
    const command_line line = read_command_line(argc, argv, std::getenv("VELMORA_SCALE"));
    if (line.request != command_line_request::play) return answer_command_line(line);
    if (!line.warning.empty()) std::fprintf(stderr, "velmora: %s\n", line.warning.c_str());
    player_language =
        choose_language(line.options.language, std::getenv("VELMORA_LANG"), kit::system_language());
    if (!line.options.map.empty()) return make_map(line.options);
    if (!line.options.export_zip.empty()) return export_world(line.options);
    if (!line.options.import_zip.empty()) return import_world(line.options);
    return run_game(line.options);
}
