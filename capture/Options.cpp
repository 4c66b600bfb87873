/*
 * Turns the arguments after the program's name into an Options value and checks the output name's
 * extension against the chosen format. Each argument is a name, "--" (which makes every later
 * argument a name), or an option whose value comes after "=" (long forms only) or in the next
 * argument. Options fill in fields as they come. Conflicts are counted and judged only after the
 * whole list, so the order of options does not matter. The first error found ends parsing and is
 * returned as one line for the user.
 */
#include "Options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace capture {

namespace {

// Whole numbers only, in decimal, nothing after them.
bool ParseInteger(const std::string& text, int64_t low, int64_t high, int64_t& value) {
    // strtoll would itself skip leading blanks and take a sign, so these are refused here first. A
    // value such as "-3" is therefore rejected, not read as negative.
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // errno catches values beyond long long, and the end check refuses trailing text: "12s" stops
    // at 's' and fails.
    if (errno != 0 || *end != '\0' || v < low || v > high) return false;
    value = v;
    return true;
}

bool ParseSeconds(const std::string& text, double& value) {
    // Same guards as for integers. isfinite below refuses "inf" and "nan", which strtod accepts.
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // A day of video is more than any archive wants; beyond it is a typing error.
    if (errno != 0 || *end != '\0' || !std::isfinite(v) || v <= 0 || v > 86400) return false;
    value = v;
    return true;
}

// Lowers only the characters of `s`, so `tail` must be written in lower case: "Clip.MKV" matches
// ".mkv".
bool EndsWith(const std::string& s, const std::string& tail) {
    if (s.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i) {
        const char c = s[s.size() - tail.size() + i];
        if ((c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) != tail[i]) return false;
    }
    return true;
}

}  // namespace

// 2 seconds gives 125, and ceil keeps it 125 even if the product comes out a trifle above. 1
// second gives 62.5, which rounds up to 63.
int64_t TicksForSeconds(double seconds) {
    // 62.5 ticks a second; a hair of rounding error must not add a tick.
    return static_cast<int64_t>(std::ceil(seconds * 62.5 - 1e-9));
}

std::optional<std::string> ParseOptions(const std::vector<std::string>& args, Options& options) {
    int formats = 0, lengths = 0;
    bool scaleGiven = false, endOfOptions = false;
    std::vector<std::string> names;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        // A lone "-" is shorter than two characters, so it is taken as a name, like anything not
        // starting with '-'.
        if (endOfOptions || arg.size() < 2 || arg[0] != '-') {
            names.push_back(arg);
            continue;
        }
        if (arg == "--") {
            endOfOptions = true;
            continue;
        }
        std::string value;
        bool hasValue = false;
        // Only arguments starting with "--" are split at '='. "-f=x" stays whole and falls through
        // to the unknown option error.
        if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasValue = true;
        }
        // Consumes the next argument whatever it looks like, advancing i past it. With "--scale
        // -2", "-2" becomes the value and the parser then refuses it.
        auto takeValue = [&]() -> std::optional<std::string> {
            if (hasValue) return std::nullopt;
            if (i + 1 >= args.size()) return arg + " needs a value";
            value = args[++i];
            hasValue = true;
            return std::nullopt;
        };
        auto flag = [&]() -> std::optional<std::string> {
            if (hasValue) return arg + " takes no value";
            return std::nullopt;
        };
        std::optional<std::string> error;
        if (arg == "-h" || arg == "--help") {
            error = flag();
            options.help = true;
        } else if (arg == "-V" || arg == "--version") {
            error = flag();
            options.version = true;
        } else if (arg == "-f" || arg == "--force") {
            error = flag();
            options.force = true;
        } else if (arg == "-q" || arg == "--quiet") {
            error = flag();
            options.quiet = true;
        } else if (arg == "--archive" || arg == "--ffv1" || arg == "--share") {
            error = flag();
            ++formats;
            options.format = arg == "--archive" ? Format::Archive
                             : arg == "--ffv1"  ? Format::Ffv1
                                                : Format::Share;
        } else if (arg == "--scale") {
            int64_t v = 0;
            // When takeValue fails, ParseInteger is skipped and v stays 0. The zero is stored, but
            // the error returned below ends parsing before anyone reads it.
            if (!(error = takeValue()) && !ParseInteger(value, 1, 8, v))
                error = "--scale takes a whole number from 1 to 8, not '" + value + "'";
            options.scale = static_cast<int>(v);
            scaleGiven = true;
        } else if (arg == "--ticks") {
            int64_t v = 0;
            // The cap, 86400 * 125 / 2 = 5400000 ticks, is one day at 62.5 ticks a second, the
            // same limit --seconds keeps.
            if (!(error = takeValue()) && !ParseInteger(value, 1, 86400 * 125 / 2, v))
                error = "--ticks takes a whole number of ticks from 1 on, not '" + value + "'";
            options.ticks = v;
            ++lengths;
        } else if (arg == "--seconds") {
            double v = 0;
            if (!(error = takeValue()) && !ParseSeconds(value, v))
                error = "--seconds takes a number of seconds above 0, not '" + value + "'";
            // A failed parse leaves v at 0, and TicksForSeconds(0) is 0, but the error still
            // returns first.
            options.ticks = TicksForSeconds(v);
            ++lengths;
        } else if (arg == "--loops") {
            int64_t v = 0;
            if (!(error = takeValue()) && !ParseInteger(value, 1, 1000, v))
                error = "--loops takes a whole number from 1 to 1000, not '" + value + "'";
            options.loops = static_cast<int>(v);
            ++lengths;
        } else {
            error = "unknown option '" + args[i] + "'";
        }
        if (error) return error;
    }
    // Help and version succeed before any conflict or name check, so "--help --archive --ffv1"
    // with no output still prints the help.
    if (options.help || options.version) return std::nullopt;
    if (formats > 1) return std::string("choose one format: --archive, --ffv1 or --share");
    if (lengths > 1) return std::string("choose one length: --seconds, --ticks or --loops");
    // Judged against the format after the whole list, so "--scale 2 --share" is accepted in either
    // order.
    if (scaleGiven && options.format != Format::Share)
        return std::string("--scale is for --share only: the archive formats keep 320x240");
    if (names.empty()) return std::string("no output file named");
    if (names.size() > 1) return "one output file only, not also '" + names[1] + "'";
    options.output = names[0];
    return CheckExtension(options);
}

std::optional<std::string> CheckExtension(const Options& options) {
    const std::string& name = options.output;
    static const char* const kMatroska[] = {".mkv", ".mka", ".webm"};
    static const char* const kMp4[] = {".mp4", ".m4v", ".mov"};
    const bool share = options.format == Format::Share;
    // Searches the other container's names. --share refuses Matroska extensions, and the other two
    // formats refuse MP4 ones.
    for (const char* ext : share ? kMatroska : kMp4) {
        if (EndsWith(name, ext))
            return "'" + name + "' is a " + (share ? "Matroska" : "MP4") + " name, but " +
                   (share ? "--share makes MP4: name it .mp4"
                          : std::string("--") +
                                (options.format == Format::Ffv1 ? "ffv1" : "archive") +
                                " makes Matroska: name it .mkv, or use --share for MP4");
    }
    return std::nullopt;
}

std::string HelpText() {
    return R"(Usage: korvane-capture [OPTIONS] OUTPUT

Runs the Korvane intro without a screen or a sound device and writes it into
a video file: one frame for every 16 ms tick (62.5 frames a second), every
frame exactly as the intro draws it, and the music sample for sample as the
player library renders it. Faster than real time.

Format (the option chooses it, not the file name's extension):
      --archive      Matroska, lossless H.264 in RGB and FLAC (the default)
      --ffv1         Matroska, FFV1 (level 3, every frame a key frame, slice
                     checksums) and FLAC, for archives that require FFV1
      --share        MP4 that plays everywhere: H.264 (yuv420p) and AAC, the
                     picture scaled up with sharp square pixels
      --scale N      the share format's scale, 1 to 8 (default 4: 1280x960)

Length (default: the lead-in and one pass of the music, faded out at the end):
      --loops K      the lead-in and K passes of the music
      --seconds S    S seconds, rounded up to a whole tick of 16 ms
      --ticks N      N ticks of 16 ms

  -f, --force        replace OUTPUT if it exists
  -q, --quiet        no progress and no summary; errors only
  -h, --help         this text
  -V, --version      the program's version

The file is written under a temporary name beside OUTPUT and renamed when it
is complete. Ctrl-C ends the capture early with a complete, playable file and
a non-zero exit status; a second Ctrl-C stops at once, with nothing at OUTPUT.
)";
}

}  // namespace capture
