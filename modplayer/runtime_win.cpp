// Parts of the C++ runtime that the library replaces, each used in place of
// the runtime's own when linked in: they keep the runtime's larger pieces out
// of the DLL. No exception leaves an entry point; the library catches
// std::bad_alloc and, where a thread starts, std::exception.
#include <cstdlib>
#include <exception>
#include <new>

// The runtime's own termination handler prints the type of an uncaught
// exception, demangled: it links in a demangler as large as the whole mixer.
// This one only ends the process as std::abort does.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

// The runtime throws its exceptions from one unit that makes every kind of
// them, and the kinds that carry a message carry it in a string: on 32-bit
// Windows, where the linker cannot drop the unused functions of a unit it
// takes (its unwind table names them all), that brings two whole string
// implementations. Here a length beyond what can be allocated is a failed
// allocation, a failed system call (a thread that cannot start, a lock that
// cannot be taken) an exception of its own without a string, and a misused
// container a program error that ends the process.
namespace {
struct SystemError : std::exception {
    const char* what() const noexcept override { return "system call failed"; }
};
}  // namespace

namespace std {
void __throw_bad_alloc() { throw bad_alloc(); }
void __throw_bad_array_new_length() { throw bad_array_new_length(); }
void __throw_length_error(const char*) { throw bad_alloc(); }
void __throw_system_error(int) { throw SystemError(); }
void __throw_logic_error(const char*) { std::abort(); }
void __throw_out_of_range(const char*) { std::abort(); }
void __throw_out_of_range_fmt(const char*, ...) { std::abort(); }
void __throw_invalid_argument(const char*) { std::abort(); }
}  // namespace std
