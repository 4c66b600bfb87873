// The peer of the intro's start-up and memory under Wine: a minimal SDL2
// program that opens the same full-screen 320 x 240 window, presents one
// black frame and waits to be closed (Escape), so that its window can be
// seen and its memory read at the moment the intro's would be.
#include <SDL.h>

int main(int, char**) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Window* window = SDL_CreateWindow("Korvane", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          320, 240, SDL_WINDOW_FULLSCREEN | SDL_WINDOW_BORDERLESS);
    if (!window) return 1;
    if (SDL_Surface* surface = SDL_GetWindowSurface(window)) {
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
        SDL_UpdateWindowSurface(window);
    }
    for (SDL_Event e; SDL_WaitEvent(&e);)
        if (e.type == SDL_QUIT || (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE)) break;
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
