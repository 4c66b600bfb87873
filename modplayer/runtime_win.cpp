// The C++ runtime's own termination handler prints the type of an uncaught
// exception, demangled: it links in a demangler as large as the whole mixer.
// The library lets no exception out of an entry point, so this one, used in
// its place when linked in, only ends the process as std::abort does.
#include <cstdlib>

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
