/* text_window.c: opens a 270 x 330 window named "Velmora", draws a line of Chinese text with
 * SDL2_ttf, prints how many of the text's pixels lit up, and ends with status 0 when the window
 * is asked to close. Usage: text_window <font file> */
#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <SDL_ttf.h>
#include <stdio.h>

/* Returns 1 so that main can report and exit in one statement; SDL_ttf reports through the same
   error string, so this serves its failures too. */
static int fail(const char* what) {
    fprintf(stderr, "text_window: %s: %s\n", what, SDL_GetError());
    return 1;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: text_window <font file>\n");
        return 2;
    }
    /* Needed before SDL_Init because SDL_MAIN_HANDLED leaves main as the program's own entry
       point. */
    SDL_SetMainReady();
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0 || TTF_Init() != 0) {
        return fail("init");
    }
    SDL_Window* window = SDL_CreateWindow("Velmora", SDL_WINDOWPOS_UNDEFINED,
                                          SDL_WINDOWPOS_UNDEFINED, 270, 330, SDL_WINDOW_SHOWN);
    /* A failed window gives a null screen, so one check covers both calls. The surface belongs to
       the window and is not freed separately. */
    SDL_Surface* screen = window ? SDL_GetWindowSurface(window) : NULL;
    if (!screen) {
        return fail("window");
    }
    TTF_Font* font = TTF_OpenFont(argv[1], 17);
    if (!font) {
        return fail(argv[1]);
    }
    const SDL_Color white = {255, 255, 255, 255};
    SDL_Surface* text = TTF_RenderUTF8_Solid(font, "\xe5\x88\x86\xe6\x95\xb0: 50", white);
    if (!text) {
        return fail("render");
    }
    SDL_FillRect(screen, NULL, SDL_MapRGB(screen->format, 0, 0, 0));
    /* The blit takes only the position from this rectangle; its zero size does not clip the text. */
    SDL_Rect at = {10, 10, 0, 0};
    SDL_BlitSurface(text, NULL, screen, &at);

    const Uint32 black = SDL_MapRGB(screen->format, 0, 0, 0);
    int lit = 0;
    SDL_LockSurface(screen);
    for (int y = 0; y < screen->h; ++y) {
        /* Rows lie pitch bytes apart, which can exceed the visible width, so the step is made in
           bytes before the cast. */
        const Uint32* row = (const Uint32*)((const Uint8*)screen->pixels + y * screen->pitch);
        for (int x = 0; x < screen->w; ++x) {
            lit += row[x] != black;
        }
    }
    SDL_UnlockSurface(screen);
    printf("text %dx%d, %d lit pixels\n", text->w, text->h, lit);
    /* Piped output would otherwise stay buffered while the window is open. */
    fflush(stdout);
    SDL_UpdateWindowSurface(window);

    SDL_Event event;
    /* An error in waiting returns 0 and also ends the loop. */
    while (SDL_WaitEvent(&event) && event.type != SDL_QUIT) {
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED) {
            SDL_UpdateWindowSurface(window);
        }
    }
    SDL_FreeSurface(text);
    TTF_CloseFont(font);
    TTF_Quit();
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
