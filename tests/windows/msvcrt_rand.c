/* msvcrt_rand.c: prints the C runtime's rand() sequence after srand(seed), one line per seed:
 * "seed: r1 r2 ...". Usage: msvcrt_rand <count> <seed>... */
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: msvcrt_rand <count> <seed>...\n");
        return 2;
    }
    const int count = atoi(argv[1]);
    for (int i = 2; i < argc; ++i) {
        const unsigned seed = (unsigned)strtoul(argv[i], NULL, 10);
        srand(seed);
        printf("%u:", seed);
        for (int n = 0; n < count; ++n) {
            printf(" %d", rand());
        }
        printf("\n");
    }
    return 0;
}
