// print_generator.cpp: prints the map generator's draws after world_srand(seed), one line per
// seed: "seed: r1 r2 ...". Usage: print_generator <count> <seed>...
#include <cstdio>
#include <cstdlib>

#include "world/world.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: print_generator <count> <seed>...\n");
        return 2;
    }
    const long count = std::strtol(argv[1], nullptr, 10);
    for (int i = 2; i < argc; ++i) {
        const auto seed = static_cast<uint32_t>(std::strtoul(argv[i], nullptr, 10));
        world_srand(seed);
        std::printf("%u:", seed);
        for (long n = 0; n < count; ++n) {
            std::printf(" %d", world_rand());
        }
        std::printf("\n");
    }
    return 0;
}
