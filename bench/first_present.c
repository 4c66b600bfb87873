/* Preloaded into a program under measurement: on its first
 * SDL_UpdateWindowSurface, appends the wall clock (ns) and the peak resident
 * size (KiB) to the file named by FIRST_PRESENT_FILE, then presents. With
 * PRESENT_TIMES_FILE set, every present also rewrites that file with the
 * number of presents so far and the monotonic time (ns) of the last one, so
 * that two readings give the mean time between frames. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

typedef int (*UpdateFn)(void*);

static void Presented(void);

int SDL_UpdateWindowSurface(void* window) {
    static UpdateFn next;
    if (!next) next = (UpdateFn)dlsym(RTLD_NEXT, "SDL_UpdateWindowSurface");
    int rc = next ? next(window) : -1;
    Presented();
    return rc;
}

/* The path through a renderer (a GPU) presents here instead. */
void SDL_RenderPresent(void* renderer) {
    static void (*next)(void*);
    if (!next) next = (void (*)(void*))dlsym(RTLD_NEXT, "SDL_RenderPresent");
    if (next) next(renderer);
    Presented();
}

static void Presented(void) {
    static int done;
    static long long presents;
    const char* times = getenv("PRESENT_TIMES_FILE");
    if (times) {
        struct timespec m;
        clock_gettime(CLOCK_MONOTONIC, &m);
        ++presents;
        /* Written beside and renamed, so that a reader never sees half a file. */
        char scratch[4096];
        snprintf(scratch, sizeof scratch, "%s.new", times);
        FILE* out = fopen(scratch, "w");
        if (out) {
            fprintf(out, "%lld %lld\n", presents, (long long)m.tv_sec * 1000000000LL + m.tv_nsec);
            fclose(out);
            rename(scratch, times);
        }
    }
    if (!done) {
        done = 1;
        struct timespec t;
        clock_gettime(CLOCK_REALTIME, &t);
        long hwm = 0;
        FILE* status = fopen("/proc/self/status", "r");
        if (status) {
            char line[256];
            while (fgets(line, sizeof line, status))
                if (strncmp(line, "VmHWM:", 6) == 0) hwm = strtol(line + 6, NULL, 10);
            fclose(status);
        }
        const char* path = getenv("FIRST_PRESENT_FILE");
        FILE* out = path ? fopen(path, "a") : NULL;
        if (out) {
            fprintf(out, "%lld %ld\n", (long long)t.tv_sec * 1000000000LL + t.tv_nsec, hwm);
            fclose(out);
        }
    }
}
