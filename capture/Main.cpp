// korvane-capture: the intro as a frame-exact video file, faster than real
// time. The file is written under a temporary name beside the output and
// renamed once complete; a signal ends the capture early with a complete
// file.
extern "C" {
#include <libavutil/log.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Capture.h"
#include "Encoder.h"
#include "Options.h"
#include "Pipeline.h"

namespace {

constexpr const char* kProgram = "korvane-capture";

volatile std::sig_atomic_t g_stop = 0;
volatile std::sig_atomic_t g_signal = 0;

// The first signal ends the capture after the tick under way, with a
// complete file; a second one ends the program at once (the file under its
// temporary name stays behind, never under the final name).
void OnSignal(int signal) {
    if (g_stop) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    g_signal = signal;
    g_stop = 1;
}

void Say(const std::string& line) { std::fprintf(stderr, "%s: %s\n", kProgram, line.c_str()); }

std::string Folder(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string Leaf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A new, empty file of ours beside the output, under a name no one else has.
// Its name starts with a dot: a half-written file is never taken for a
// finished one.
bool MakeTemporary(const std::string& output, std::string& name, std::string& error) {
    name = Folder(output) + "/." + Leaf(output) + ".XXXXXX.part";
    const int fd = mkstemps(name.data(), 5);
    if (fd < 0) {
        error = "cannot write into " + Folder(output) + ": " + std::strerror(errno);
        return false;
    }
    ::close(fd);
    return true;
}

// Puts the finished file at the output's name: over an existing one only
// when forced, and never over one that appeared while we worked.
bool PutInPlace(const std::string& temporary, const std::string& output, bool force,
                std::string& error) {
    // mkstemps makes the file for its owner only; a video is an ordinary file.
    const mode_t mask = umask(0);
    umask(mask);
    chmod(temporary.c_str(), 0666 & ~mask);
    if (force) {
        if (std::rename(temporary.c_str(), output.c_str()) == 0) return true;
    } else {
        // A hard link fails when the name exists, where rename would replace it.
        if (::link(temporary.c_str(), output.c_str()) == 0) {
            ::unlink(temporary.c_str());
            return true;
        }
        if (errno == EEXIST) {
            error = output + " appeared meanwhile; --force replaces it";
            return false;
        }
        // A file system without hard links: check, then rename.
        struct stat st;
        if ((errno == EPERM || errno == EOPNOTSUPP) && lstat(output.c_str(), &st) != 0 &&
            std::rename(temporary.c_str(), output.c_str()) == 0)
            return true;
    }
    error = "cannot put the file at " + output + ": " + std::strerror(errno);
    return false;
}

class ProgressReport {
  public:
    explicit ProgressReport(bool quiet) : quiet_(quiet), terminal_(isatty(STDERR_FILENO)) {
        start_ = last_ = std::chrono::steady_clock::now();
    }
    double Elapsed() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }
    void Update(int64_t done, int64_t total) {
        if (quiet_) return;
        const auto now = std::chrono::steady_clock::now();
        const bool final = total > 0 && done >= total;
        // A terminal's line is redrawn ten times a second; a log gets a line every five.
        const auto every = terminal_ ? std::chrono::milliseconds(100) : std::chrono::seconds(5);
        if (!final && now - last_ < every) return;
        last_ = now;
        const double seconds = std::chrono::duration<double>(now - start_).count();
        const double video = done * capture::kTickMs / 1000.0;
        const double speed = seconds > 0 ? video / seconds : 0;
        char line[160];
        if (total > 0) {
            const double share = double(done) / total;
            const double left = speed > 0 ? (total - done) * capture::kTickMs / 1000.0 / speed : 0;
            if (terminal_) {
                char bar[31];
                const int filled = static_cast<int>(share * 30);
                for (int i = 0; i < 30; ++i) bar[i] = i < filled ? '#' : '.';
                bar[30] = '\0';
                std::snprintf(line, sizeof line, "[%s] %lld/%lld ticks %3d%% %5.1fx %3.0f s left",
                              bar, static_cast<long long>(done), static_cast<long long>(total),
                              static_cast<int>(share * 100), speed, left);
            } else {
                std::snprintf(line, sizeof line,
                              "%lld/%lld ticks, %d%%, %.1fx real time, %.0f s left",
                              static_cast<long long>(done), static_cast<long long>(total),
                              static_cast<int>(share * 100), speed, left);
            }
        } else {
            std::snprintf(line, sizeof line, "%lld ticks (lead-in), %.1fx real time",
                          static_cast<long long>(done), speed);
        }
        if (terminal_) {
            std::fprintf(stderr, "\r%s\033[K", line);
            drawn_ = true;
        } else {
            std::fprintf(stderr, "%s\n", line);
        }
    }
    // Ends the redrawn line before anything else is said.
    void Close() {
        if (drawn_) std::fputc('\n', stderr);
        drawn_ = false;
    }

  private:
    bool quiet_, terminal_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_, last_;
};

int Main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    capture::Options options;
    if (const auto error = capture::ParseOptions(args, options)) {
        // One line, the way to the options in it.
        Say(*error + " (" + kProgram + " --help lists the options)");
        return 2;
    }
    if (options.help) {
        std::fputs(capture::HelpText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("%s (Korvane) %s\n", kProgram, KORVANE_VERSION);
        return 0;
    }
    const std::string& output = options.output;
    struct stat st;
    if (stat(output.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            Say(output + " is a folder: name the file to write");
            return 1;
        }
        if (!options.force) {
            Say(output + " exists; --force replaces it");
            return 1;
        }
    }

    // The libraries' own chatter is for their developers; their errors reach
    // the user through ours.
    av_log_set_level(AV_LOG_QUIET);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    std::string temporary, error;
    if (!MakeTemporary(output, temporary, error)) {
        Say(error);
        return 1;
    }
    ProgressReport progress(options.quiet);
    capture::RunResult result;
    try {
        capture::EncoderSettings settings;
        settings.format = options.format;
        settings.scale = options.scale;
        settings.width = capture::kWidth;
        settings.height = capture::kHeight;
        settings.sampleRate = capture::kSampleRate;
        settings.channels = capture::kChannels;
        settings.title = "Korvane";
        settings.comment = std::string("made by korvane-capture ") + KORVANE_VERSION +
                           ": every 16 ms tick of the intro one frame (62.5 a second), the music "
                           "as its player library renders it";
        capture::Pipeline pipeline(capture::Encoder::Open(temporary, settings));
        capture::RunRequest request;
        request.ticks = options.ticks;
        request.loops = options.loops;
        request.stop = &g_stop;
        request.onTick = [&](std::span<const uint16_t> picture, std::span<const int16_t> samples) {
            pipeline.Push(picture, samples);
        };
        request.onProgress = [&](int64_t done, int64_t total) { progress.Update(done, total); };
        result = capture::RunIntro(request);
        if (result.error.empty()) pipeline.Finish();
    } catch (const std::exception& e) {
        result.error = e.what();
    }
    progress.Close();
    if (result.error.empty() && !PutInPlace(temporary, output, options.force, error))
        result.error = error;
    if (!result.error.empty()) {
        ::unlink(temporary.c_str());
        Say(output + ": " + result.error);
        return 1;
    }
    const double video = result.ticks * capture::kTickMs / 1000.0;
    char length[64];
    std::snprintf(length, sizeof length, "%lld %s, %.2f s", static_cast<long long>(result.ticks),
                  result.ticks == 1 ? "tick" : "ticks", video);
    if (result.interrupted) {
        // Said also with --quiet: the file is shorter than asked.
        Say(std::string("interrupted: ") + output + " holds the first " + length +
            " of video, complete");
        return 128 + (g_signal ? int(g_signal) : SIGINT);
    }
    if (!options.quiet) {
        struct stat written {};
        stat(output.c_str(), &written);
        const double took = progress.Elapsed();
        std::fprintf(stderr, "%s: wrote %s: %s of video, %.1f MB, in %.2f s (%.1fx real time)\n",
                     kProgram, output.c_str(), length, written.st_size / 1e6, took,
                     took > 0 ? video / took : 0.0);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return Main(argc, argv); }
