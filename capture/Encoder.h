// Writes ticks of the intro (a 320 x 240 RGB565 picture and the sound that
// belongs to its 16 ms) into a video file through FFmpeg's libraries, in
// one of the capture's formats. One frame a tick: the video runs at 125/2
// frames a second.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

namespace capture {

enum class Format {
    Archive,  // Matroska: lossless H.264 in RGB, FLAC
    Ffv1,     // Matroska: FFV1 level 3 in bgr0, every frame a key frame, FLAC
    Share,    // MP4: H.264 in yuv420p, the picture scaled by a whole factor, AAC
};

struct EncoderSettings {
    Format format = Format::Archive;
    int scale = 4;  // Share only: output pixels a picture pixel, each way
    int width = 320, height = 240;
    int sampleRate = 44100;
    int channels = 2;
    // The file's title and comment tags.
    std::string title, comment;
};

// A failure of the libraries, as one line for the user.
struct EncodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Encoder {
  public:
    // Opens `path` (created or truncated) and writes the file's header.
    // Throws EncodeError.
    static std::unique_ptr<Encoder> Open(const std::string& path, const EncoderSettings& settings);
    virtual ~Encoder() = default;
    // One tick: its picture (width x height RGB565, rows packed) and its
    // sound, interleaved 16-bit samples.
    virtual void WriteTick(std::span<const uint16_t> picture, std::span<const int16_t> samples) = 0;
    // Drains the encoders and writes the file's index and trailer; the file
    // is then complete. Throws EncodeError.
    virtual void Finish() = 0;
};

// The container of a format, for messages and names: "Matroska" or "MP4".
const char* ContainerName(Format format);
// The usual file name extension of a format's container, with the dot.
const char* ContainerExtension(Format format);

}  // namespace capture
