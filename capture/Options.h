// The command line of korvane-capture, parsed into what to make.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Encoder.h"

namespace capture {

struct Options {
    Format format = Format::Archive;
    int scale = 4;
    // The length: a number of ticks, or passes of the music after the
    // lead-in (ticks == 0).
    int64_t ticks = 0;
    int loops = 1;
    bool force = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
    std::string output;
};

// Parses the arguments after the program's name. Returns the error as one
// line for the user, or nothing when `options` holds the result.
std::optional<std::string> ParseOptions(const std::vector<std::string>& args, Options& options);

// A name whose extension belongs to the other container: the error to
// show, or nothing. A name with any other extension is taken as it is.
std::optional<std::string> CheckExtension(const Options& options);

// Ticks of 16 ms that cover `seconds`, rounded up to a whole tick.
int64_t TicksForSeconds(double seconds);

// What --help prints.
std::string HelpText();

}  // namespace capture
