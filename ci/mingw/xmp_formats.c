/* The module formats the Windows build of libxmp loads: the four tracker
 * formats the player library is for. It takes the place of libxmp's own
 * table of 53 formats, so that the player library's DLL keeps within its
 * budget; the player itself is libxmp's, unchanged. Compiled into libxmp by
 * ci/mingw-deps.sh. */
#include "format.h"

extern const struct format_loader libxmp_loader_xm;
extern const struct format_loader libxmp_loader_mod;
extern const struct format_loader libxmp_loader_it;
extern const struct format_loader libxmp_loader_s3m;

/* In libxmp's own order of trial. */
const struct format_loader* const format_loaders[] = {&libxmp_loader_xm, &libxmp_loader_mod,
                                                      &libxmp_loader_it, &libxmp_loader_s3m, NULL};

static const char* names[sizeof format_loaders / sizeof format_loaders[0]];

const char* const* format_list(void) {
    int i;

    for (i = 0; format_loaders[i] != NULL; i++) names[i] = format_loaders[i]->name;
    names[i] = NULL;
    return names;
}
