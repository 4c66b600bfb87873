/*
 * Encodes the capture's ticks into a file through FFmpeg. Each tick brings an RGB565 picture and
 * its 16 ms of interleaved 16-bit sound. The constructor makes the container, opens the video and
 * audio encoders and writes the header. WriteTick converts the picture (or reuses it when
 * repeated) and encodes it with the tick count as its timestamp; it also queues sound until a
 * whole encoder frame is ready. Finish sends the remaining sound, flushes both encoders and writes
 * the trailer. Share makes MP4 with scaled YUV 4:2:0 H.264 and AAC; the other formats make
 * Matroska with lossless BGR0 video (libx264rgb at quantiser 0, or FFV1) and FLAC.
 */
#include "Encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "Rgb565.h"

namespace capture {

namespace {

// A tick is 16 ms: 125/2 frames a second, exactly.
constexpr AVRational kTickTime{2, 125};
// The inverse of kTickTime: 1000 / 16 = 62.5 frames a second.
constexpr AVRational kFrameRate{125, 2};

// Turns a negative FFmpeg code into its message; the buffer starts zeroed.
std::string Describe(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Negative codes are FFmpeg failures and become an EncodeError prefixed with `what`; zero and
// positive results pass.
void Check(int code, const char* what) {
    if (code < 0) throw EncodeError{std::string(what) + ": " + Describe(code)};
}

// Deleters for the unique_ptrs. FFmpeg's free functions take a pointer to the pointer, so each one
// frees a local copy.
struct CodecContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
// Closes the file only if it is still open. Finish's avio_closep sets pb to null, so the file is
// never closed twice.
struct FormatFree {
    void operator()(AVFormatContext* f) const {
        if (f->pb) avio_closep(&f->pb);
        avformat_free_context(f);
    }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;

// Throws when the linked FFmpeg was built without that encoder.
const AVCodec* FindEncoder(const char* name) {
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec) throw EncodeError{std::string("FFmpeg has no ") + name + " encoder"};
    return codec;
}

FramePtr NewFrame() {
    FramePtr f(av_frame_alloc());
    if (!f) throw EncodeError{"out of memory"};
    return f;
}

// The only Encoder made by Open. The constructor must succeed first, then WriteTick runs once per
// tick; after Finish, no more ticks are taken.
class FfmpegEncoder final : public Encoder {
  public:
    FfmpegEncoder(const std::string& path, const EncoderSettings& settings);
    void WriteTick(std::span<const uint16_t> picture, std::span<const int16_t> samples) override;
    void Finish() override;

  private:
    void OpenVideo();
    void OpenAudio();
    void EncodeVideo(const AVFrame* frame);
    void EncodeAudio(const AVFrame* frame);
    // Takes every packet the encoder has ready and hands it to the muxer.
    void Drain(AVCodecContext* codec, AVStream* stream, bool keepLast);
    void Write(AVPacket* packet, AVCodecContext* codec, AVStream* stream);
    void SendAudio(int frames);
    void FillPicture(std::span<const uint16_t> picture);

    EncoderSettings settings_;
    std::unique_ptr<AVFormatContext, FormatFree> format_;
    bool finished_ = false;

    CodecPtr video_, audio_;
    AVStream* videoStream_ = nullptr;
    AVStream* audioStream_ = nullptr;
    FramePtr picture_;  // what the video encoder takes
    FramePtr sound_;    // one audio frame of the encoder's size
    PacketPtr packet_;
    // Share: every RGB565 colour's Y, Cb and Cr, and each picture pixel's
    // chroma of the frame under way.
    std::vector<std::array<uint8_t, 3>> yuv_;
    std::vector<uint8_t> cb_, cr_;
    // For each chroma column and row: the two picture columns (rows) its
    // samples fall in.
    std::vector<int> chromaX0_, chromaX1_, chromaY0_, chromaY1_;
    // Ticks written so far, used as the video pts in kTickTime units: tick n is at n × 16 ms.
    int64_t ticks_ = 0;

    // Repeated pictures (FFV1): the picture before, and its packet.
    std::vector<uint16_t> previous_;
    PacketPtr lastPacket_;
    // Stays false until the first FFV1 packet has been drained, so the repeat path needs one real
    // encode first.
    bool lastPacketValid_ = false;

    // Sound waiting for a whole frame of the encoder's size.
    std::vector<int16_t> pending_;
    // The audio pts in frames, because the audio time base is 1/sampleRate.
    int64_t samplesSent_ = 0;
};

FfmpegEncoder::FfmpegEncoder(const std::string& path, const EncoderSettings& settings)
    : settings_(settings) {
    // The streams must exist before avio_open and the header. avformat_write_header needs every
    // stream and its parameters.
    const char* container = settings.format == Format::Share ? "mp4" : "matroska";
    AVFormatContext* made = nullptr;
    Check(avformat_alloc_output_context2(&made, nullptr, container, path.c_str()),
          "cannot make the container");
    format_.reset(made);
    packet_.reset(av_packet_alloc());
    lastPacket_.reset(av_packet_alloc());
    if (!packet_ || !lastPacket_) throw EncodeError{"out of memory"};
    // The same capture makes the same bytes: no date, no random identifiers,
    // no library versions in the file.
    format_->flags |= AVFMT_FLAG_BITEXACT;
    // Metadata is set only when given, so an empty title writes no tag.
    if (!settings.title.empty())
        av_dict_set(&format_->metadata, "title", settings.title.c_str(), 0);
    if (!settings.comment.empty())
        av_dict_set(&format_->metadata, "comment", settings.comment.c_str(), 0);
    OpenVideo();
    OpenAudio();
    Check(avio_open(&format_->pb, path.c_str(), AVIO_FLAG_WRITE), "cannot open the file");
    AVDictionary* options = nullptr;
    // The index at the front: a player on the web starts before the whole file is in.
    if (settings.format == Format::Share) av_dict_set(&options, "movflags", "+faststart", 0);
    // The options are freed after the call, whether or not the muxer used them.
    const int result = avformat_write_header(format_.get(), &options);
    av_dict_free(&options);
    Check(result, "cannot write the file's header");
}

void FfmpegEncoder::OpenVideo() {
    const Format f = settings_.format;
    const AVCodec* codec = FindEncoder(f == Format::Archive ? "libx264rgb"
                                       : f == Format::Ffv1  ? "ffv1"
                                                            : "libx264");
    video_.reset(avcodec_alloc_context3(codec));
    if (!video_) throw EncodeError{"out of memory"};
    AVCodecContext* c = video_.get();
    // Only Share is enlarged: at scale 4 its 320 × 240 picture becomes 1280 × 960. The lossless
    // formats keep the native size.
    const int scale = f == Format::Share ? settings_.scale : 1;
    c->width = settings_.width * scale;
    c->height = settings_.height * scale;
    c->time_base = kTickTime;
    c->framerate = kFrameRate;
    c->sample_aspect_ratio = {1, 1};
    // Zero lets the codec pick its thread count.
    c->thread_count = 0;  // as many as the machine has
    switch (f) {
        case Format::Archive:
            // bgr0 holds every RGB565 colour widened; quantiser 0 keeps it.
            c->pix_fmt = AV_PIX_FMT_BGR0;
            // A key frame at least every 250 ticks, which is 4 s at 62.5 frames a second.
            c->gop_size = 250;
            av_opt_set(c->priv_data, "preset", "ultrafast", 0);
            av_opt_set(c->priv_data, "qp", "0", 0);
            break;
        case Format::Ffv1:
            c->pix_fmt = AV_PIX_FMT_BGR0;
            c->level = 3;
            c->gop_size = 1;  // every frame a key frame
            av_opt_set(c->priv_data, "slicecrc", "1", 0);
            break;
        case Format::Share:
            c->pix_fmt = AV_PIX_FMT_YUV420P;
            c->color_range = AVCOL_RANGE_MPEG;
            c->colorspace = AVCOL_SPC_SMPTE170M;
            c->color_primaries = AVCOL_PRI_SMPTE170M;
            c->color_trc = AVCOL_TRC_SMPTE170M;
            // A key frame at least every 125 ticks, which is 2 s.
            c->gop_size = 125;
            av_opt_set(c->priv_data, "preset", "ultrafast", 0);
            av_opt_set(c->priv_data, "crf", "16", 0);
            break;
    }
    // Containers that want codec headers out of band, such as MP4 and Matroska, get them in
    // extradata instead of in the stream.
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    Check(avcodec_open2(c, codec, nullptr), "cannot open the video encoder");
    videoStream_ = avformat_new_stream(format_.get(), nullptr);
    if (!videoStream_) throw EncodeError{"out of memory"};
    videoStream_->time_base = kTickTime;
    videoStream_->avg_frame_rate = kFrameRate;
    videoStream_->r_frame_rate = kFrameRate;
    Check(avcodec_parameters_from_context(videoStream_->codecpar, c), "video stream");

    picture_ = NewFrame();
    picture_->format = c->pix_fmt;
    picture_->width = c->width;
    picture_->height = c->height;
    Check(av_frame_get_buffer(picture_.get(), 0), "video frame");
    if (f == Format::Share) {
        // BT.601 in the limited range, as the stream says; the colours are
        // those the presentation core shows (RGB565 widened to 8 bits).
        yuv_.resize(65536);
        // Integer BT.601 limited range over all 65536 RGB565 values. For white (255, 255, 255), Y
        // is ((66+129+25) × 255 + 128) >> 8 = 219, plus 16 = 235; Cb is (0 + 128) >> 8 plus 128 =
        // 128. Black gives Y = 16.
        for (unsigned v = 0; v < 65536; ++v) {
            const present::Rgb888 p = present::WidenRgb565(static_cast<uint16_t>(v));
            const int r = p.r, g = p.g, b = p.b;
            yuv_[v] = {static_cast<uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16),
                       static_cast<uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128),
                       static_cast<uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128)};
        }
        cb_.resize(size_t(settings_.width) * settings_.height);
        cr_.resize(cb_.size());
        const int s = settings_.scale;
        // Chroma sample cx covers luma columns 2cx and 2cx+1, and dividing by the scale gives
        // their picture columns. At scale 3, cx = 1 covers luma 2 and 3, which are picture columns
        // 0 and 1, so the two are averaged. At scale 2 both columns give cx. The min keeps an odd
        // last column inside the picture.
        for (int cx = 0; cx < (c->width + 1) / 2; ++cx) {
            chromaX0_.push_back(std::min(2 * cx / s, settings_.width - 1));
            chromaX1_.push_back(std::min((2 * cx + 1) / s, settings_.width - 1));
        }
        for (int cy = 0; cy < (c->height + 1) / 2; ++cy) {
            chromaY0_.push_back(std::min(2 * cy / s, settings_.height - 1));
            chromaY1_.push_back(std::min((2 * cy + 1) / s, settings_.height - 1));
        }
    }
}

void FfmpegEncoder::OpenAudio() {
    const bool share = settings_.format == Format::Share;
    // AAC takes planar float, which SendAudio converts to. FLAC takes interleaved S16, which is
    // the capture's own layout and is copied as it is.
    const AVCodec* codec = FindEncoder(share ? "aac" : "flac");
    audio_.reset(avcodec_alloc_context3(codec));
    if (!audio_) throw EncodeError{"out of memory"};
    AVCodecContext* c = audio_.get();
    c->sample_rate = settings_.sampleRate;
    av_channel_layout_default(&c->ch_layout, settings_.channels);
    c->sample_fmt = share ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
    c->time_base = {1, settings_.sampleRate};
    if (share) c->bit_rate = 192000;
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    Check(avcodec_open2(c, codec, nullptr), "cannot open the audio encoder");
    audioStream_ = avformat_new_stream(format_.get(), nullptr);
    if (!audioStream_) throw EncodeError{"out of memory"};
    audioStream_->time_base = c->time_base;
    Check(avcodec_parameters_from_context(audioStream_->codecpar, c), "audio stream");

    sound_ = NewFrame();
    sound_->format = c->sample_fmt;
    sound_->sample_rate = c->sample_rate;
    Check(av_channel_layout_copy(&sound_->ch_layout, &c->ch_layout), "audio frame");
    // When the encoder reports no fixed frame size, sound is sent 4096 frames at a time.
    sound_->nb_samples = c->frame_size > 0 ? c->frame_size : 4096;
    Check(av_frame_get_buffer(sound_.get(), 0), "audio frame");
}

void FfmpegEncoder::FillPicture(std::span<const uint16_t> picture) {
    // The encoder may still hold a reference to the last buffer. Making the frame writable first
    // keeps that buffer from being overwritten while it is in use.
    Check(av_frame_make_writable(picture_.get()), "video frame");
    const int w = settings_.width, h = settings_.height;
    if (settings_.format != Format::Share) {
        for (int y = 0; y < h; ++y) {
            uint8_t* row = picture_->data[0] + ptrdiff_t(y) * picture_->linesize[0];
            const uint16_t* src = picture.data() + size_t(y) * w;
            for (int x = 0; x < w; ++x) {
                const present::Rgb888 c = present::WidenRgb565(src[x]);
                // BGR0 is bytes B, G, R and an unused zero byte per pixel.
                row[4 * x] = c.b;
                row[4 * x + 1] = c.g;
                row[4 * x + 2] = c.r;
                row[4 * x + 3] = 0;
            }
        }
        return;
    }
    // Nearest neighbour: each picture pixel a square block of scale x scale
    // luma samples. A chroma sample covers 2 x 2 of them: with an even scale
    // they lie in one picture pixel and take its chroma exactly; with an odd
    // one, the average of the pixels they fall in.
    const int s = settings_.scale;
    for (int y = 0; y < h; ++y) {
        const uint16_t* src = picture.data() + size_t(y) * w;
        // Each picture row fills the first of its s luma rows. The loop below copies that row to
        // the other s−1 rows.
        uint8_t* luma = picture_->data[0] + ptrdiff_t(y) * s * picture_->linesize[0];
        for (int x = 0; x < w; ++x) {
            const auto& c = yuv_[src[x]];
            for (int k = 0; k < s; ++k) luma[x * s + k] = c[0];
            cb_[size_t(y) * w + x] = c[1];
            cr_[size_t(y) * w + x] = c[2];
        }
        for (int k = 1; k < s; ++k)
            std::memcpy(luma + ptrdiff_t(k) * picture_->linesize[0], luma, size_t(w) * s);
    }
    const int chromaW = static_cast<int>(chromaX0_.size());
    for (size_t cy = 0; cy < chromaY0_.size(); ++cy) {
        uint8_t* u = picture_->data[1] + ptrdiff_t(cy) * picture_->linesize[1];
        uint8_t* v = picture_->data[2] + ptrdiff_t(cy) * picture_->linesize[2];
        const size_t row0 = size_t(chromaY0_[cy]) * w, row1 = size_t(chromaY1_[cy]) * w;
        for (int cx = 0; cx < chromaW; ++cx) {
            const size_t x0 = size_t(chromaX0_[cx]), x1 = size_t(chromaX1_[cx]);
            // The +2 rounds the average of the four samples to nearest: 10, 10, 11 and 11 give (42
            // + 2) / 4 = 11.
            u[cx] = static_cast<uint8_t>(
                (cb_[row0 + x0] + cb_[row0 + x1] + cb_[row1 + x0] + cb_[row1 + x1] + 2) / 4);
            v[cx] = static_cast<uint8_t>(
                (cr_[row0 + x0] + cr_[row0 + x1] + cr_[row1 + x0] + cr_[row1 + x1] + 2) / 4);
        }
    }
}

// The picture must be exactly width × height pixels. The samples can be any whole number of
// frames; the capture's ticks alternate about 705 and 706.
void FfmpegEncoder::WriteTick(std::span<const uint16_t> picture, std::span<const int16_t> samples) {
    const size_t pixels = size_t(settings_.width) * settings_.height;
    if (picture.size() != pixels) throw EncodeError{"a picture of the wrong size"};
    // About four ticks in five repeat the picture before them.
    const bool same =
        previous_.size() == pixels && std::equal(picture.begin(), picture.end(), previous_.begin());
    // The repeat path is taken only for FFV1, and only once a packet has been kept.
    if (same && settings_.format == Format::Ffv1 && lastPacketValid_) {
        // Every FFV1 frame stands alone: the same picture is the same packet.
        Check(av_packet_ref(packet_.get(), lastPacket_.get()), "video packet");
        // The copied packet gets this tick's time and lasts one tick, so the timeline keeps no
        // gaps.
        packet_->pts = packet_->dts = ticks_;
        packet_->duration = 1;
        Write(packet_.get(), video_.get(), videoStream_);
    } else {
        // The frame keeps its contents, also when it had to be made
        // writable again: a repeated picture is not converted again.
        if (!same) FillPicture(picture);
        picture_->pts = ticks_;
        EncodeVideo(picture_.get());
        if (!same) previous_.assign(picture.begin(), picture.end());
    }
    ++ticks_;

    pending_.insert(pending_.end(), samples.begin(), samples.end());
    const int channels = settings_.channels;
    const size_t frameSamples = size_t(sound_->nb_samples) * channels;
    size_t used = 0;
    // Each whole encoder frame is sent and the remainder moves to the front. With AAC's 1024-frame
    // stereo frames (2048 samples), 2000 pending plus 1412 gives 3412; one frame is sent and 1364
    // are kept.
    while (pending_.size() - used >= frameSamples) {
        SendAudio(sound_->nb_samples);
        used += frameSamples;
        std::copy(pending_.begin() + used, pending_.end(), pending_.begin());
        pending_.resize(pending_.size() - used);
        used = 0;
    }
}

// Sends the first `frames` frames of the pending sound to the audio encoder.
void FfmpegEncoder::SendAudio(int frames) {
    // Reads the first `frames` frames of pending_; the caller removes them afterwards.
    AVFrame* f = sound_.get();
    Check(av_frame_make_writable(f), "audio frame");
    f->nb_samples = frames;
    const int channels = settings_.channels;
    if (audio_->sample_fmt == AV_SAMPLE_FMT_S16) {
        // S16 is interleaved like pending_, so one copy moves every channel.
        std::memcpy(f->data[0], pending_.data(), size_t(frames) * channels * sizeof(int16_t));
    } else {
        for (int c = 0; c < channels; ++c) {
            float* plane = reinterpret_cast<float*>(f->data[c]);
            for (int i = 0; i < frames; ++i)
                plane[i] = pending_[size_t(i) * channels + c] / 32768.0f;
        }
    }
    f->pts = samplesSent_;
    samplesSent_ += frames;
    EncodeAudio(f);
}

void FfmpegEncoder::EncodeVideo(const AVFrame* frame) {
    Check(avcodec_send_frame(video_.get(), frame), "video encoder");
    Drain(video_.get(), videoStream_, settings_.format == Format::Ffv1);
}

void FfmpegEncoder::EncodeAudio(const AVFrame* frame) {
    Check(avcodec_send_frame(audio_.get(), frame), "audio encoder");
    Drain(audio_.get(), audioStream_, false);
}

// EAGAIN means the encoder wants more input, and EOF comes after a flush; both end the loop
// normally.
void FfmpegEncoder::Drain(AVCodecContext* codec, AVStream* stream, bool keepLast) {
    for (;;) {
        const int r = avcodec_receive_packet(codec, packet_.get());
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
        Check(r, "encoder");
        // The reference is taken before Write, because the muxer takes packet_'s data and leaves
        // it empty.
        if (keepLast) {
            av_packet_unref(lastPacket_.get());
            Check(av_packet_ref(lastPacket_.get(), packet_.get()), "video packet");
            lastPacketValid_ = true;
        }
        Write(packet_.get(), codec, stream);
    }
}

void FfmpegEncoder::Write(AVPacket* packet, AVCodecContext* codec, AVStream* stream) {
    // Packets carry codec time; the muxer may have changed the stream's time base in write_header,
    // so timestamps are converted.
    av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    const int r = av_interleaved_write_frame(format_.get(), packet);  // takes the packet's data
    // Also checks the I/O context's error, so a failed buffered write is reported here as well.
    if (r < 0 || (format_->pb && format_->pb->error < 0))
        throw EncodeError{"cannot write the file: " + Describe(r < 0 ? r : format_->pb->error)};
}

void FfmpegEncoder::Finish() {
    // A second call does nothing.
    if (finished_) return;
    finished_ = true;
    // The rest of the sound: a last, shorter frame.
    const int channels = settings_.channels;
    // The remaining sound goes out in frames of at most nb_samples; the last one may be shorter.
    while (!pending_.empty()) {
        const int frames =
            std::min<int>(sound_->nb_samples, static_cast<int>(pending_.size() / channels));
        SendAudio(frames);
        pending_.erase(pending_.begin(), pending_.begin() + ptrdiff_t(frames) * channels);
    }
    // A null frame flushes each encoder, and Drain writes the packets still held back.
    EncodeVideo(nullptr);
    EncodeAudio(nullptr);
    Check(av_write_trailer(format_.get()), "cannot finish the file");
    // avio_closep sets pb to null, so FormatFree does not close the file again.
    const int closed = avio_closep(&format_->pb);
    Check(closed, "cannot write the file");
}

}  // namespace

// Construction errors reach the caller as EncodeError from the constructor.
std::unique_ptr<Encoder> Encoder::Open(const std::string& path, const EncoderSettings& settings) {
    return std::make_unique<FfmpegEncoder>(path, settings);
}

// These two functions follow the same Share test as the constructor's choice of container.
const char* ContainerName(Format format) { return format == Format::Share ? "MP4" : "Matroska"; }

const char* ContainerExtension(Format format) { return format == Format::Share ? ".mp4" : ".mkv"; }

}  // namespace capture
