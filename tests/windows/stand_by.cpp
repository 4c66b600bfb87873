// Prints its process id, then waits until the file it is given exists (at
// most three minutes): a Windows process of a known id, running or gone,
// for the Windows tests under Wine.
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: stand_by <stop-file>\n");
        return 2;
    }
    std::printf("%lu\n", GetCurrentProcessId());
    std::fflush(stdout);
    for (int i = 0; i < 1800 && GetFileAttributesA(argv[1]) == INVALID_FILE_ATTRIBUTES; ++i)
        Sleep(100);
    return 0;
}
