// world_transfer_page.cpp: the browser's page exports and imports the world in its own script
// (site/world.js); the game there is never given a command line.
#include <cstdio>

#include "game/game.h"

int export_world(const game_options&) {
    std::fputs("velmora: the page exports the world itself (Export world)\n", stderr);
    return 2;
}

int import_world(const game_options&) {
    std::fputs("velmora: the page imports a world itself (Import world)\n", stderr);
    return 2;
}
