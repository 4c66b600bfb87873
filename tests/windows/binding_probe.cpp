// The intro's own music start (intro/Quelmarn_Functions: StartMusic over the
// binding in player/BASSMOD_Dynamic), built for Windows, against a library
// in a folder:
//   binding_probe <folder with its trailing backslash> <file name> <module file>
// prints "plays" or "silent"; then, once the binding is released, whether
// the library's file could be deleted: Windows refuses to delete a loaded
// DLL, so a refused library that stays loaded shows as "held".
#include <cstdio>
#include <string>

#include "BASSMOD_Dynamic.h"

// From the intro's procedures unit, whose header reaches the display
// driver's, whose CreateWindow <windows.h> would turn into its own macro.
bool StartMusic(const std::string& Dir, const std::string& DllName, const std::string& ModFile);

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: binding_probe <folder> <file name> <module file>\n");
        return 2;
    }
    std::printf("%s\n", StartMusic(argv[1], argv[2], argv[3]) ? "plays" : "silent");
    UnloadBassModDll();
    const std::string file = std::string(argv[1]) + argv[2];
    std::printf("%s\n", DeleteFileA(file.c_str()) ? "deleted" : "held");
    return 0;
}
