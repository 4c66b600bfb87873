// Reads the frames a headless run writes, one after another, into a named
// pipe (KORVANE_HEADLESS_FRAME pointed at it), and prints a digest of each
// frame on a line of its own, so that two runs compare frame for frame.
// Ends when no byte has come for a while after the first frame.
//
// usage: frame_digests <fifo> <bytes per frame>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: frame_digests <fifo> <bytes per frame>\n");
        return 2;
    }
    // Open for reading and writing: the writer opens and closes the pipe for
    // every frame, and a reader of its own would see an end there.
    const int fd = open(argv[1], O_RDWR);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    const size_t frameBytes = std::strtoul(argv[2], nullptr, 10);
    std::vector<unsigned char> frame(frameBytes);
    size_t have = 0;
    long frames = 0;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // A slow start (Wine's) before the first frame; then frames come
        // without pause until the run ends.
        if (poll(&p, 1, frames == 0 && have == 0 ? 60000 : 5000) <= 0) break;
        const ssize_t n = read(fd, frame.data() + have, frameBytes - have);
        if (n <= 0) break;
        have += static_cast<size_t>(n);
        if (have < frameBytes) continue;
        uint64_t h = 14695981039346656037ull;  // FNV-1a
        for (unsigned char c : frame) h = (h ^ c) * 1099511628211ull;
        std::printf("%016llx\n", static_cast<unsigned long long>(h));
        ++frames;
        have = 0;
    }
    if (have != 0) std::fprintf(stderr, "frame_digests: %zu bytes of an unfinished frame\n", have);
    return have == 0 ? 0 : 1;
}
