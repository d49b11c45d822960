// main.cpp: Velmora, a minesweeper on a map without edges. Takes no arguments.
#include "game/game.h"

int main() {
    return run_game();
}
