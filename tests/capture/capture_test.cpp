// korvane-capture's files decoded frame by frame and sample by sample: every
// frame of a Matroska capture against the headless frame of its tick (the
// intro run here on the headless driver, as the other whole-intro tests run
// it), the sound against libxmp's own render of the module with the player
// library's settings, and a share capture's size, rate and PSNR.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <xmp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "MainUnit.h"
#include "Rgb565.h"
#include "intro_harness.h"

namespace fs = std::filesystem;

namespace {

constexpr int kW = 320, kH = 240;
constexpr int kRate = 44100;
// The player library's ramp: 256 frames from silence to full gain, in Q16.
constexpr int kRamp = 256;

int64_t FramesBefore(int64_t ticks) { return ticks * kRate * 16 / 1000; }

// A scratch folder for one capture and its TMPDIR, removed afterwards.
struct Scratch {
    fs::path dir;
    Scratch() {
        std::string tmpl = (fs::path(KORVANE_TEST_SCRATCH) / "capture-XXXXXX").string();
        fs::create_directories(KORVANE_TEST_SCRATCH);
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
        dir = tmpl;
        fs::create_directories(dir / "tmp");
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Runs the capture with these arguments; returns its exit status.
    int Capture(const std::string& args) const {
        const std::string command =
            "TMPDIR='" + (dir / "tmp").string() + "' '" + KORVANE_CAPTURE_PROGRAM + "' -q " + args;
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Files left in TMPDIR (the user's private folder may stay, empty).
    std::vector<std::string> LeftInTmp() const {
        std::vector<std::string> left;
        for (const auto& e : fs::recursive_directory_iterator(dir / "tmp"))
            if (!e.is_directory()) left.push_back(e.path().string());
        return left;
    }
};

// A file decoded: every video frame as 8-bit RGB, with its time in ms, and
// the sound as interleaved 16-bit samples (when it is 16-bit).
struct Decoded {
    int width = 0, height = 0;
    AVRational frameRate{0, 1};
    std::string videoCodec, audioCodec;
    int sampleRate = 0, channels = 0;
    std::vector<std::vector<uint8_t>> frames;  // rgb24
    std::vector<int64_t> frameMs;
    std::vector<int16_t> samples;
    std::vector<float> floatSamples;
    int errors = 0;
    int videoPackets = 0, keyPackets = 0;
    int videoExtradata = 0;  // bytes of the video stream's configuration
};

// Without `pictures`, video frames are only counted (a full-length capture
// has too many to keep).
Decoded Decode(const fs::path& path, bool pictures = true) {
    Decoded out;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
        ADD_FAILURE() << "cannot open " << path;
        return out;
    }
    avformat_find_stream_info(format, nullptr);
    const int vi = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int ai = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    std::map<int, AVCodecContext*> decoders;
    for (int i : {vi, ai}) {
        if (i < 0) continue;
        const AVCodecParameters* par = format->streams[i]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        AVCodecContext* c = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(c, par);
        c->err_recognition = AV_EF_CRCCHECK | AV_EF_EXPLODE;
        avcodec_open2(c, codec, nullptr);
        decoders[i] = c;
    }
    if (vi >= 0) {
        out.width = format->streams[vi]->codecpar->width;
        out.height = format->streams[vi]->codecpar->height;
        out.frameRate = format->streams[vi]->avg_frame_rate;
        out.videoCodec = avcodec_get_name(format->streams[vi]->codecpar->codec_id);
        out.videoExtradata = format->streams[vi]->codecpar->extradata_size;
    }
    if (ai >= 0) {
        out.audioCodec = avcodec_get_name(format->streams[ai]->codecpar->codec_id);
        out.sampleRate = format->streams[ai]->codecpar->sample_rate;
        out.channels = format->streams[ai]->codecpar->ch_layout.nb_channels;
    }
    SwsContext* toRgb = nullptr;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    auto take = [&](int index) {
        AVCodecContext* c = decoders[index];
        while (avcodec_receive_frame(c, frame) == 0) {
            if (index == vi && !pictures) {
                out.frames.emplace_back();
            } else if (index == vi) {
                toRgb = sws_getCachedContext(
                    toRgb, frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                    frame->height, AV_PIX_FMT_RGB24, SWS_POINT | SWS_ACCURATE_RND | SWS_BITEXACT,
                    nullptr, nullptr, nullptr);
                std::vector<uint8_t> rgb(size_t(frame->width) * frame->height * 3);
                uint8_t* planes[1] = {rgb.data()};
                const int strides[1] = {frame->width * 3};
                sws_scale(toRgb, frame->data, frame->linesize, 0, frame->height, planes, strides);
                out.frames.push_back(std::move(rgb));
                const AVRational tb = format->streams[vi]->time_base;
                out.frameMs.push_back(av_rescale_q(frame->best_effort_timestamp, tb, {1, 1000}));
            } else if (frame->format == AV_SAMPLE_FMT_S16) {
                const int16_t* s = reinterpret_cast<const int16_t*>(frame->data[0]);
                out.samples.insert(out.samples.end(), s, s + frame->nb_samples * out.channels);
            } else if (frame->format == AV_SAMPLE_FMT_FLTP) {
                for (int i = 0; i < frame->nb_samples; ++i)
                    for (int ch = 0; ch < out.channels; ++ch)
                        out.floatSamples.push_back(reinterpret_cast<float*>(frame->data[ch])[i]);
            }
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == vi) {
            ++out.videoPackets;
            if (packet->flags & AV_PKT_FLAG_KEY) ++out.keyPackets;
        }
        if (decoders.count(packet->stream_index)) {
            if (avcodec_send_packet(decoders[packet->stream_index], packet) < 0) ++out.errors;
            take(packet->stream_index);
        }
        av_packet_unref(packet);
    }
    for (auto& [index, c] : decoders) {
        avcodec_send_packet(c, nullptr);
        take(index);
    }
    for (auto& [index, c] : decoders) avcodec_free_context(&c);
    sws_freeContext(toRgb);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avformat_close_input(&format);
    return out;
}

std::vector<uint8_t> ToRgb(const std::vector<uint16_t>& frame, int scale = 1) {
    std::vector<uint8_t> rgb(size_t(kW) * scale * kH * scale * 3);
    for (int y = 0; y < kH * scale; ++y)
        for (int x = 0; x < kW * scale; ++x) {
            const present::Rgb888 c =
                present::WidenRgb565(frame[size_t(y / scale) * kW + x / scale]);
            uint8_t* p = &rgb[(size_t(y) * kW * scale + x) * 3];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
        }
    return rgb;
}

std::vector<uint16_t> Narrow(const std::vector<uint8_t>& rgb) {
    std::vector<uint16_t> out(rgb.size() / 3);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = test::Rgb565(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
    return out;
}

// libxmp on its own with the player library's settings: the channels
// panned as the module says, separated 50 % (soft panning), cubic spline.
std::vector<int16_t> LibxmpRender(size_t frames) {
    std::ifstream in(KORVANE_MODULE_PATH, std::ios::binary);
    std::vector<uint8_t> mod((std::istreambuf_iterator<char>(in)), {});
    xmp_context c = xmp_create_context();
    xmp_set_player(c, XMP_PLAYER_DEFPAN, 100);
    EXPECT_EQ(xmp_load_module_from_memory(c, mod.data(), long(mod.size())), 0);
    xmp_start_player(c, kRate, 0);
    xmp_set_player(c, XMP_PLAYER_INTERP, XMP_INTERP_SPLINE);
    xmp_set_player(c, XMP_PLAYER_MIX, 50);
    xmp_set_player(c, XMP_PLAYER_VOLUME, 100);
    std::vector<int16_t> out;
    while (out.size() < frames * 2 && xmp_play_frame(c) == 0) {
        xmp_frame_info fi;
        xmp_get_frame_info(c, &fi);
        const int16_t* b = static_cast<const int16_t*>(fi.buffer);
        out.insert(out.end(), b, b + fi.buffer_size / 2);
    }
    out.resize(frames * 2);
    xmp_end_player(c);
    xmp_release_module(c);
    xmp_free_context(c);
    return out;
}

int16_t Gained(int16_t v, int32_t gain) {
    return static_cast<int16_t>(
        std::clamp<int64_t>((int64_t{v} * gain) >> 16, INT16_MIN, INT16_MAX));
}

// The sound of a capture of `ticks` ticks: silence through the lead-in; the
// music from the tick that starts it, faded in and out over the library's
// ramp; in between, libxmp's own render sample for sample.
void ExpectTheLibrarysSound(const Decoded& d, int64_t ticks) {
    ASSERT_EQ(d.channels, 2);
    ASSERT_EQ(d.sampleRate, kRate);
    ASSERT_EQ(d.samples.size(), size_t(FramesBefore(ticks)) * 2);
    const size_t start = size_t(FramesBefore(LeadInTicks - 1));
    const size_t end = d.samples.size() / 2;
    const auto reference = LibxmpRender(end - start);
    for (size_t i = 0; i < start * 2; ++i) ASSERT_EQ(d.samples[i], 0) << "lead-in sample " << i;
    for (size_t f = start; f < end; ++f) {
        const size_t k = f - start;
        int32_t gain = 1 << 16;
        if (k < size_t(kRamp)) gain = int32_t(k + 1) * (65536 / kRamp);
        if (end - f <= size_t(kRamp)) {
            const size_t j = kRamp - (end - f);  // frames of the fade already rendered
            gain = 65536 - int32_t(j + 1) * (65536 / kRamp);
        }
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ(d.samples[f * 2 + ch], Gained(reference[k * 2 + ch], gain))
                << "frame " << f << " (music frame " << k << "), channel " << ch;
    }
}

// The length of one pass of the module, as libxmp plays it, in frames.
size_t PassFrames() {
    std::ifstream in(KORVANE_MODULE_PATH, std::ios::binary);
    std::vector<uint8_t> mod((std::istreambuf_iterator<char>(in)), {});
    xmp_context c = xmp_create_context();
    xmp_load_module_from_memory(c, mod.data(), long(mod.size()));
    xmp_start_player(c, kRate, 0);
    size_t frames = 0;
    xmp_frame_info fi;
    while (xmp_play_frame(c) == 0) {
        xmp_get_frame_info(c, &fi);
        if (fi.loop_count > 0) break;
        frames += size_t(fi.buffer_size) / 4;
    }
    xmp_end_player(c);
    xmp_release_module(c);
    xmp_free_context(c);
    return frames;
}

// The intro on the headless driver, as the whole-intro tests run it: the
// screen after each tick (black before the first picture), each distinct
// picture kept once.
class CaptureFile : public test::IntroRun {
  protected:
    void RecordTicks(int32_t ticks) {
        onTick = [this](const test::TickRecord&) {
            std::vector<uint16_t> screen = h->screen.size() == size_t(kW) * kH
                                               ? h->screen
                                               : std::vector<uint16_t>(size_t(kW) * kH, 0);
            if (pictures.empty() || pictures.back() != screen) pictures.push_back(screen);
            pictureOfTick.push_back(pictures.size() - 1);
        };
        Run(TicksThenEscape(ticks));
        ASSERT_GE(pictureOfTick.size(), size_t(ticks));
        pictureOfTick.resize(size_t(ticks));
    }
    std::vector<std::vector<uint16_t>> pictures;
    std::vector<size_t> pictureOfTick;
};

struct MatroskaCase {
    const char* option;
    const char* videoCodec;
};
void PrintTo(const MatroskaCase& c, std::ostream* os) { *os << c.option; }

class MatroskaCapture : public CaptureFile, public ::testing::WithParamInterface<MatroskaCase> {};

// The lead-in, the music's start, the logo and the first lines typed.
constexpr int kTicks = 420;

TEST_P(MatroskaCapture, EveryFrameIsTheHeadlessFrameOfItsTickAndTheSoundIsTheLibrarys) {
    Scratch scratch;
    const fs::path file = scratch.dir / "intro.mkv";
    ASSERT_EQ(scratch.Capture(std::string(GetParam().option) + " --ticks " +
                              std::to_string(kTicks) + " '" + file.string() + "'"),
              0);
    EXPECT_EQ(scratch.LeftInTmp(), std::vector<std::string>{});
    RecordTicks(kTicks);
    const Decoded d = Decode(file);
    EXPECT_EQ(d.errors, 0);
    EXPECT_EQ(d.videoCodec, GetParam().videoCodec);
    if (d.videoCodec == "ffv1") {
        // Level 3 keeps its configuration (and its checksum) in the stream's
        // header, which levels 0 and 1 do not have; every frame stands alone.
        EXPECT_GT(d.videoExtradata, 0);
        EXPECT_EQ(d.keyPackets, d.videoPackets) << "every FFV1 frame a key frame";
    }
    EXPECT_EQ(d.audioCodec, "flac");
    EXPECT_EQ(d.frameRate.num * 2, d.frameRate.den * 125) << "62.5 frames a second";
    ASSERT_EQ(d.frames.size(), size_t(kTicks)) << "one frame a tick, none dropped or doubled";
    for (size_t t = 0; t < d.frames.size(); ++t) {
        EXPECT_EQ(d.frameMs[t], int64_t(t) * 16) << "frame " << t;
        const auto& expected = pictures[pictureOfTick[t]];
        ASSERT_TRUE(test::SameImage(
            Narrow(d.frames[t]), expected, kW, kH,
            std::string("capture ") + GetParam().option + " tick " + std::to_string(t + 1)));
        // Widening is exact, so the 8-bit frame is the widened headless frame.
        ASSERT_EQ(d.frames[t], ToRgb(expected)) << "tick " << t + 1;
    }

    ExpectTheLibrarysSound(d, kTicks);

    // The first drawn frame is one tick, 16 ms, after the tick whose first
    // sample is the music's first (the sound above holds silence before it).
    const auto firstDrawn = std::find_if(pictureOfTick.begin(), pictureOfTick.end(),
                                         [&](size_t p) { return pictures[p] != pictures[0]; });
    ASSERT_NE(firstDrawn, pictureOfTick.end());
    const int64_t drawnTick = firstDrawn - pictureOfTick.begin();  // 0-based
    EXPECT_EQ(d.frameMs[drawnTick], 16 * drawnTick);
    EXPECT_EQ(FramesBefore(drawnTick - 1), FramesBefore(LeadInTicks - 1))
        << "the music starts on the tick before the first drawn frame";
}

INSTANTIATE_TEST_SUITE_P(Formats, MatroskaCapture,
                         ::testing::Values(MatroskaCase{"--archive", "h264"},
                                           MatroskaCase{"--ffv1", "ffv1"}),
                         [](const auto& info) { return std::string(info.param.option + 2); });

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - b[i];
        sum += d * d;
    }
    const double mse = sum / a.size();
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST_F(CaptureFile, AShareCaptureIsScaledSharplyAtTheTickRate) {
    constexpr int kShareTicks = 160;
    Scratch scratch;
    const fs::path file = scratch.dir / "intro.mp4";
    ASSERT_EQ(scratch.Capture("--share --ticks " + std::to_string(kShareTicks) + " '" +
                              file.string() + "'"),
              0);
    EXPECT_EQ(scratch.LeftInTmp(), std::vector<std::string>{});
    RecordTicks(kShareTicks);
    const Decoded d = Decode(file);
    EXPECT_EQ(d.errors, 0);
    EXPECT_EQ(d.videoCodec, "h264");
    EXPECT_EQ(d.audioCodec, "aac");
    EXPECT_EQ(d.sampleRate, kRate);
    EXPECT_EQ(d.width, 1280);
    EXPECT_EQ(d.height, 960);
    EXPECT_EQ(d.frameRate.num * 2, d.frameRate.den * 125) << "62.5 frames a second";
    ASSERT_EQ(d.frames.size(), size_t(kShareTicks));
    for (size_t t = 0; t < d.frames.size(); ++t) {
        const double psnr = Psnr(d.frames[t], ToRgb(pictures[pictureOfTick[t]], 4));
        EXPECT_GE(psnr, 40.0) << "tick " << t + 1;
    }
}

}  // namespace

namespace {

// Without a length: the lead-in and one pass of the music, the pass ending
// in the last tick, faded out to silence.
TEST(CaptureLength, IsTheLeadInAndOnePassOfTheMusic) {
    Scratch scratch;
    const fs::path file = scratch.dir / "intro.mkv";
    ASSERT_EQ(scratch.Capture("'" + file.string() + "'"), 0);
    EXPECT_EQ(scratch.LeftInTmp(), std::vector<std::string>{});
    const Decoded d = Decode(file, false);
    EXPECT_EQ(d.errors, 0);
    const int64_t ticks = int64_t(d.frames.size());
    const int64_t passEnd = FramesBefore(LeadInTicks - 1) + int64_t(PassFrames());
    EXPECT_LT(FramesBefore(ticks - 1), passEnd) << ticks << " ticks: a tick too many";
    EXPECT_GE(FramesBefore(ticks), passEnd) << ticks << " ticks: the pass is cut short";
    ExpectTheLibrarysSound(d, ticks);
    ASSERT_FALSE(d.samples.empty());
    EXPECT_EQ(d.samples.back(), 0) << "the capture ends on silence";
}

}  // namespace
