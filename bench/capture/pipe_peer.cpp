// The peer of korvane-capture's in-process encoding: the same intro run with
// the same clock, its frames (RGB565) and sound (16-bit PCM) written through
// two named pipes to the ffmpeg program, which encodes them into the same
// format. bench/capture.sh times both.
//
//   capture_pipe_peer archive|ffv1|share OUTPUT TICKS
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Capture.h"

extern char** environ;

namespace {

// Bytes for one pipe, written by a thread of its own: ffmpeg reads its two
// inputs at its own pace, and either may wait for the other.
class PipeWriter {
  public:
    explicit PipeWriter(std::string path) : path_(std::move(path)) {
        thread_ = std::thread([this] { Work(); });
    }
    void Push(const void* data, size_t bytes) {
        const auto* p = static_cast<const uint8_t*>(data);
        std::lock_guard<std::mutex> lk(lock_);
        queue_.emplace_back(p, p + bytes);
        changed_.notify_one();
    }
    // No more bytes: the pipe closes once the queue is written. Both pipes
    // are told before either is waited for, since ffmpeg may be reading the
    // other one.
    void Finish() {
        {
            std::lock_guard<std::mutex> lk(lock_);
            closing_ = true;
        }
        changed_.notify_one();
    }
    void Join() { thread_.join(); }

  private:
    void Work() {
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
        std::unique_lock<std::mutex> lk(lock_);
        for (;;) {
            changed_.wait(lk, [&] { return !queue_.empty() || closing_; });
            if (queue_.empty()) break;
            std::vector<uint8_t> chunk = std::move(queue_.front());
            queue_.pop_front();
            lk.unlock();
            for (size_t done = 0; fd >= 0 && done < chunk.size();) {
                const ssize_t n = ::write(fd, chunk.data() + done, chunk.size() - done);
                if (n <= 0) break;
                done += size_t(n);
            }
            lk.lock();
        }
        if (fd >= 0) ::close(fd);
    }
    std::string path_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::vector<uint8_t>> queue_;
    bool closing_ = false;
    std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s archive|ffv1|share OUTPUT TICKS\n", argv[0]);
        return 2;
    }
    const std::string format = argv[1], output = argv[2];
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/capture-peer-XXXXXX";
    if (!mkdtemp(folder.data())) return 1;
    const std::string video = folder + "/video", audio = folder + "/audio";
    mkfifo(video.c_str(), 0600);
    mkfifo(audio.c_str(), 0600);

    // An option and its value a pair, as on a command line.
    // clang-format off
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error", "-y",
                                     "-probesize", "32", "-analyzeduration", "0",
                                     "-f", "rawvideo", "-pix_fmt", "rgb565le", "-s", "320x240",
                                     "-framerate", "125/2", "-i", video,
                                     "-probesize", "32", "-analyzeduration", "0",
                                     "-f", "s16le", "-ar", "44100", "-ac", "2", "-i", audio};
    if (format == "archive")
        args.insert(args.end(), {"-c:v", "libx264rgb", "-preset", "ultrafast", "-qp", "0",
                                 "-pix_fmt", "bgr0", "-c:a", "flac", "-f", "matroska"});
    else if (format == "ffv1")
        args.insert(args.end(), {"-c:v", "ffv1", "-level", "3", "-g", "1", "-slicecrc", "1",
                                 "-pix_fmt", "bgr0", "-c:a", "flac", "-f", "matroska"});
    else
        args.insert(args.end(), {"-vf", "scale=iw*4:ih*4:flags=neighbor", "-c:v", "libx264",
                                 "-preset", "ultrafast", "-crf", "16", "-pix_fmt", "yuv420p",
                                 "-c:a", "aac", "-movflags", "+faststart", "-f", "mp4"});
    // clang-format on
    args.push_back(output);
    std::vector<char*> argvChild;
    for (auto& a : args) argvChild.push_back(a.data());
    argvChild.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, "ffmpeg", nullptr, nullptr, argvChild.data(), environ) != 0) {
        std::perror("ffmpeg");
        return 1;
    }

    PipeWriter frames(video), sound(audio);
    capture::RunRequest request;
    request.ticks = std::atoll(argv[3]);
    request.onTick = [&](std::span<const uint16_t> picture, std::span<const int16_t> samples) {
        frames.Push(picture.data(), picture.size_bytes());
        sound.Push(samples.data(), samples.size_bytes());
    };
    const capture::RunResult result = capture::RunIntro(request);
    frames.Finish();
    sound.Finish();
    frames.Join();
    sound.Join();
    int status = 0;
    waitpid(child, &status, 0);
    ::unlink(video.c_str());
    ::unlink(audio.c_str());
    ::rmdir(folder.c_str());
    if (!result.error.empty()) std::fprintf(stderr, "%s\n", result.error.c_str());
    return result.error.empty() && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
