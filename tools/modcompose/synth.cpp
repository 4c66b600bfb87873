/*
 * Turns one instrument's parameters into signed 8-bit sample data, with one generator for each
 * synth type. Synthesize picks Additive or Drum by the instrument's synth word. Each generator
 * reads its settings through a Params reader, which records every key it is asked about. It then
 * calls CheckAllUsed before generating, so a parameter that no generator reads is reported. Both
 * generators fill a buffer of doubles and hand it to Quantize for scaling to 8 bits. Additive
 * measures time in sample positions, while Drum measures it in seconds at the rate of a chosen
 * note.
 */
#include "synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <set>

namespace modcompose {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kPalClock =
    7093789.2;  // the Amiga's clock; Paula steps once per period / (clock / 2)

// Indexed by note number with finetune 0, from C-1 at 856; each octave halves the period.
constexpr int kPeriods[kNoteCount] = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,  // octave 1
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,  // octave 2
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,  // octave 3
};

// Reads an instrument's parameters and remembers which ones were read, so that
// a misspelt parameter is an error instead of being silently ignored.
class Params {
  public:
    explicit Params(const Instrument& inst) : inst_(inst) {}

    // The key counts as used even when it is absent, so an optional parameter that was only asked
    // about does not fail CheckAllUsed.
    bool Has(const std::string& key) {
        used_.insert(key);
        return inst_.params.count(key) != 0;
    }

    // Falls back to the instrument's own line, so an error for a missing parameter points at the
    // instrument.
    int Line(const std::string& key) const {
        auto it = inst_.params.find(key);
        return it == inst_.params.end() ? inst_.line : it->second.line;
    }

    // Returns fallback when the key is missing or has too few values.
    std::string Word(const std::string& key, size_t index, const std::string& fallback) {
        used_.insert(key);
        auto it = inst_.params.find(key);
        if (it == inst_.params.end() || index >= it->second.values.size()) return fallback;
        return it->second.values[index];
    }

    // Without a fallback, a missing value throws. For index 1 the message asks for the key "with 2
    // values". The range lo..hi is inclusive at both ends.
    double Number(const std::string& key, size_t index, double lo, double hi,
                  std::optional<double> fallback = std::nullopt) {
        used_.insert(key);
        auto it = inst_.params.find(key);
        if (it == inst_.params.end() || index >= it->second.values.size()) {
            if (fallback) return *fallback;
            throw ScoreError(Line(key),
                             "instrument '" + inst_.id + "' needs '" + key + "'" +
                                 (index ? " with " + std::to_string(index + 1) + " values" : ""));
        }
        const std::string& s = it->second.values[index];
        size_t used = 0;
        double value = 0;
        try {
            value = std::stod(s, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        // The whole word must parse, so "3x" is rejected even though stod reads the 3. A stod
        // exception sets used to 0, which also fails this test.
        if (used != s.size())
            throw ScoreError(Line(key), "'" + key + "': '" + s + "' is not a number");
        if (value < lo || value > hi)
            throw ScoreError(Line(key), "'" + key + "': " + s + " is outside " +
                                            std::to_string(lo) + ".." + std::to_string(hi));
        return value;
    }

    // Returns 0 when the key is absent.
    size_t Count(const std::string& key) {
        used_.insert(key);
        auto it = inst_.params.find(key);
        return it == inst_.params.end() ? 0 : it->second.values.size();
    }

    // Must run after every parameter has been read. Keys are visited in the map's sorted order, so
    // only the first unread key in that order is reported.
    void CheckAllUsed() const {
        for (const auto& [key, param] : inst_.params)
            if (!used_.count(key))
                throw ScoreError(param.line, "instrument '" + inst_.id + "' (" + inst_.synth +
                                                 ") has no parameter '" + key + "'");
    }

  private:
    const Instrument& inst_;
    std::set<std::string> used_;
};

// A second-order filter after the well-known audio cookbook formulas.
class Biquad {
  public:
    static Biquad Lowpass(double freq, double rate, double q) { return Make(freq, rate, q, false); }
    static Biquad Highpass(double freq, double rate, double q) { return Make(freq, rate, q, true); }

    // Direct form I, keeping the last two inputs and outputs. The coefficients are already divided
    // by a0. A default-constructed filter passes input unchanged, because b0 is 1.
    double Process(double x) {
        double y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
        x2_ = x1_;
        x1_ = x;
        y2_ = y1_;
        y1_ = y;
        return y;
    }

  private:
    static Biquad Make(double freq, double rate, double q, bool high) {
        Biquad f;
        // Caps the frequency at 0.49 of the rate, so w stays below pi. Drum's low-pass asks for
        // the full rate when no lowpass is given, and this cap limits it.
        double w = 2 * kPi * std::min(freq, rate * 0.49) / rate;
        double alpha = std::sin(w) / (2 * q), c = std::cos(w);
        double a0 = 1 + alpha;
        if (high) {
            f.b0_ = (1 + c) / 2 / a0;
            f.b1_ = -(1 + c) / a0;
        } else {
            f.b0_ = (1 - c) / 2 / a0;
            f.b1_ = (1 - c) / a0;
        }
        f.b2_ = f.b0_;
        f.a1_ = -2 * c / a0;
        f.a2_ = (1 - alpha) / a0;
        return f;
    }
    double b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
    double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

// A small deterministic noise source, so the same score always gives the same bytes.
class Noise {
  public:
    // An xorshift state of zero would stay zero forever, so seed 0 becomes 1.
    explicit Noise(uint32_t seed) : state_(seed ? seed : 1) {}
    double Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        // Maps the 32-bit state onto roughly -1..1.
        return static_cast<double>(state_) / 2147483648.0 - 1.0;
    }

  private:
    uint32_t state_;
};

// Accepts 4..131068 bytes. A value such as 1001 or 1000.5 is rejected.
int LengthOf(Params& p) {
    double length = p.Number("length", 0, 4, 65534 * 2);
    if (static_cast<int>(length) != length || static_cast<int>(length) % 2)
        throw ScoreError(p.Line("length"), "length must be a whole, even number of bytes");
    return static_cast<int>(length);
}

// Scales to the full 8-bit range and fades the very end of a one-shot sample,
// so that neither a quiet sample wastes resolution nor a cut-off one clicks.
std::vector<int8_t> Quantize(std::vector<double> wave, double peak, bool looped) {
    if (!looped) {
        // Fades over the last eighth of the sample, at most 64 bytes. For example, a 100-byte
        // sample fades its last 12 bytes, and the final byte is multiplied by 0.
        size_t fade = std::min<size_t>(wave.size() / 8, 64);
        for (size_t i = 0; i < fade; ++i)
            wave[wave.size() - 1 - i] *= static_cast<double>(i) / fade;
    }
    double max = 0;
    for (double v : wave) max = std::max(max, std::abs(v));
    // The loudest point becomes 127 * peak; with peak 0.5 and max 2, the gain is 31.75. An
    // all-zero wave stays zero.
    double gain = max > 0 ? 127.0 * peak / max : 0;
    std::vector<int8_t> out(wave.size());
    for (size_t i = 0; i < wave.size(); ++i)
        out[i] = static_cast<int8_t>(std::clamp(std::lround(wave[i] * gain), -127L, 127L));
    // A player that keeps repeating the first word after a one-shot sample has
    // ended (as the Amiga's Paula does) then plays silence.
    if (!looped) out[0] = out[1] = 0;
    return out;
}

// Band-limited periodic waves built from harmonics, optionally several tones
// in whole-number ratios (a chord) sharing one cycle. The brightness is a
// resonant low-pass response applied to each harmonic's amplitude, swept over
// time. Because every harmonic repeats exactly within the cycle and all
// parameters freeze at the loop start, the loop repeats without a seam.
SampleData Additive(const Instrument& inst) {
    Params p(inst);
    const int length = LengthOf(p);
    // The cycle is the number of sample bytes in one period of the root tone.
    const int cycle = static_cast<int>(p.Number("cycle", 0, 2, 4096));
    SampleData out;
    if (p.Has("loop")) {
        out.loopStart = static_cast<int>(p.Number("loop", 0, 0, length));
        out.loopLength = static_cast<int>(p.Number("loop", 1, 2, length));
        // For example, length 1024 with cycle 64 accepts loop 512 512, but rejects loop 500 524.
        if (out.loopStart % cycle || out.loopLength % cycle)
            throw ScoreError(p.Line("loop"), "loop start and length must be whole cycles of " +
                                                 std::to_string(cycle));
        if (out.loopStart + out.loopLength != length)
            throw ScoreError(p.Line("loop"), "the loop must end where the sample ends");
    }
    const bool looped = out.loopLength > 0;

    const std::string wave = p.Word("wave", 0, "saw");
    const double width = p.Number("width", 0, 0.01, 0.99, 0.5);
    std::vector<int> ratios;
    // At least one ratio is always present, defaulting to 1, and levels gets one entry per ratio.
    // The first ratio is the root that relative frequencies are measured against.
    for (size_t i = 0, n = std::max<size_t>(p.Count("partials"), 1); i < n; ++i)
        ratios.push_back(static_cast<int>(p.Number("partials", i, 1, 64, 1.0)));
    std::vector<double> levels;
    for (size_t i = 0; i < ratios.size(); ++i) levels.push_back(p.Number("levels", i, 0, 4, 1.0));
    const int root = ratios[0];

    struct Harmonic {
        int index;  // repeats per cycle
        double amp, phase;
        double relative;  // frequency relative to the root tone
        int k;            // harmonic number within its tone
        double level;     // of its tone
    };
    std::vector<Harmonic> harmonics;
    for (size_t j = 0; j < ratios.size(); ++j) {
        // Keeps each harmonic's repeats per cycle below cycle / 2. With cycle 64, ratio 1 keeps k
        // up to 31, while ratio 3 stops at k = 10, because 33 is not below 32.
        for (int k = 1; k * ratios[j] < cycle / 2; ++k) {
            double amp = 0, phase = 0;
            if (wave == "saw") {
                amp = 1.0 / k;
            } else if (wave == "square") {
                amp = k % 2 ? 1.0 / k : 0;
            } else if (wave == "triangle") {
                amp = k % 2 ? 1.0 / (k * k) : 0;
                // The phase is 0, pi, 0 for k = 1, 3, 5, which alternates the sign of the odd
                // harmonics.
                phase = (k / 2) % 2 ? kPi : 0;
            } else if (wave == "sine") {
                amp = k == 1 ? 1.0 : 0;
            } else if (wave == "pulse") {
                // A cosine series for the pulse. At width 0.5 the even harmonics come out 0, but
                // they are still kept.
                amp = std::sin(kPi * k * width) / k;
                phase = kPi / 2;
            } else {
                throw ScoreError(p.Line("wave"), "unknown wave '" + wave + "'");
            }
            if (amp != 0 || wave == "pulse")  // a modulated pulse may need any harmonic
                harmonics.push_back({k * ratios[j], amp * levels[j], phase,
                                     static_cast<double>(k * ratios[j]) / root, k, levels[j]});
        }
    }
    const bool filtered = p.Has("cutoff");
    // The cutoff is in multiples of the root frequency. It moves from cut0 toward cut1 with a time
    // constant of cutTime samples; with no cutTime it stays at cut0.
    const double cut0 = p.Number("cutoff", 0, 0.1, 1000, 1000.0);
    const double cut1 = p.Number("cutoff", 1, 0.1, 1000, cut0);
    const double cutTime = p.Number("cutoff", 2, 0, 1e6, 0.0);
    const double q = p.Number("resonance", 0, 0.3, 20, 0.707);
    const double attack = p.Number("attack", 0, 0, length, 0.0);
    const double decay = p.Number("decay", 0, 0, 1e6, 0.0);
    // When decay is given, sustain defaults to 0 so the note dies away; otherwise the level holds
    // at 1.
    const double sustain = p.Number("sustain", 0, 0, 1, decay > 0 ? 0.0 : 1.0);
    const double peak = p.Number("peak", 0, 0.05, 1, 1.0);
    // Pulse-width modulation: the width swings by this much around its value,
    // once per loop (or per sample when there is none), so a long loop keeps
    // moving and still joins without a seam.
    const double pwm = p.Number("pwm", 0, 0, 0.49, 0.0);
    if (pwm > 0 && wave != "pulse") throw ScoreError(p.Line("pwm"), "pwm needs 'wave pulse'");
    if (pwm > 0 && (width - pwm < 0.01 || width + pwm > 0.99))
        throw ScoreError(p.Line("pwm"), "width +- pwm must stay inside 0.01..0.99");
    p.CheckAllUsed();
    const int pwmStart = looped ? out.loopStart : 0;
    const int pwmPeriod = looped ? out.loopLength : length;

    std::vector<double> samples(length);
    std::vector<double> weights(harmonics.size(), 1.0);
    // Weights are recomputed only when t changes. Past loopStart, t is frozen, so the weights are
    // computed once more at most.
    double weightsAt = -1;
    for (int i = 0; i < length; ++i) {
        // Freezing time at loopStart keeps the envelope and filter constant through the loop. The
        // PWM and the phase still use i.
        const double t = looped ? std::min(i, out.loopStart) : i;
        if (t != weightsAt && filtered) {
            double fc = cutTime > 0 ? cut1 + (cut0 - cut1) * std::exp(-t / cutTime) : cut0;
            for (size_t h = 0; h < harmonics.size(); ++h) {
                double x = harmonics[h].relative / fc;
                // A resonant low-pass magnitude, with x as the harmonic's frequency over the
                // cutoff. At x = 1 the gain equals q, so the default q gives about 0.707.
                weights[h] = 1.0 / std::sqrt((1 - x * x) * (1 - x * x) + (x / q) * (x / q));
            }
            weightsAt = t;
        }
        double env = 1;
        // A linear attack over attack samples, then an exponential fall toward sustain, timed from
        // the end of the attack. With attack but no decay, the level stays at 1 afterwards.
        if (attack > 0 && t < attack) {
            env = t / attack;
        } else if (decay > 0) {
            env = sustain + (1 - sustain) * std::exp(-(t - attack) / decay);
        }
        double w = 0;
        if (pwm > 0) {
            // Wraps to 0..pwmPeriod-1 even before the loop starts. With start 512 and period 512,
            // i = 100 gives -412 % 512 = -412, and adding 512 gives 100.
            const long at = ((i - pwmStart) % pwmPeriod + pwmPeriod) % pwmPeriod;
            w = width + pwm * std::sin(2 * kPi * static_cast<double>(at) / pwmPeriod);
        }
        double sum = 0;
        for (size_t h = 0; h < harmonics.size(); ++h) {
            // Reducing index * i modulo cycle in integers makes every harmonic repeat exactly
            // every cycle samples, however long the sample is.
            double angle =
                2 * kPi * static_cast<double>((static_cast<long>(harmonics[h].index) * i) % cycle) /
                cycle;
            double amp = harmonics[h].amp;
            if (pwm > 0)
                amp = harmonics[h].level * std::sin(kPi * harmonics[h].k * w) / harmonics[h].k;
            sum += weights[h] * amp * std::sin(angle + harmonics[h].phase);
        }
        samples[i] = env * sum;
    }
    out.data = Quantize(std::move(samples), peak, looped);
    return out;
}

// Percussion: a pitch-swept tone, filtered noise, a click and a metallic
// cluster of square waves, each with its own exponential decay, designed for
// the rate of the note it is played at.
SampleData Drum(const Instrument& inst) {
    Params p(inst);
    const int length = LengthOf(p);
    // The drum is designed at the rate of this note; the default C-3 gives about 16574 Hz.
    const std::string rateNote = p.Word("rate", 0, "C-3");
    const int note = ParseNote(rateNote);
    if (note < 0) throw ScoreError(p.Line("rate"), "bad note '" + rateNote + "'");
    const double rate = NoteRate(note);

    const double toneLevel = p.Number("tone", 0, 0, 4, 0.0);
    // The tone's words are level, start frequency, end frequency and sweep time constant in
    // seconds. With no sweep, it stays at the start frequency.
    const double f0 = p.Number("tone", 1, 10, 10000, 100.0);
    const double f1 = p.Number("tone", 2, 10, 10000, f0);
    const double sweep = p.Number("tone", 3, 0, 10, 0.0);
    const double toneDecay = p.Number("tonedecay", 0, 0.001, 10, 0.2);
    const double noiseLevel = p.Number("noise", 0, 0, 4, 0.0);
    const double noiseDecay = p.Number("noise", 1, 0.001, 10, 0.1);
    const double hp = p.Number("highpass", 0, 0, 20000, 0.0);
    const double lp = p.Number("lowpass", 0, 0, 20000, 0.0);
    const double click = p.Number("click", 0, 0, 4, 0.0);
    const double metalLevel = p.Number("metal", 0, 0, 4, 0.0);
    const double metalDecay = p.Number("metal", 1, 0.001, 10, 0.05);
    const double drive = p.Number("drive", 0, 1, 20, 1.0);
    const double peak = p.Number("peak", 0, 0.05, 1, 1.0);
    const uint32_t seed = static_cast<uint32_t>(p.Number("seed", 0, 0, 1e9, 1.0));
    p.CheckAllUsed();

    Noise noise(seed);
    // These filters are built even when unused; the noise passes through them only when hp or lp
    // is above 0.
    Biquad high = Biquad::Highpass(std::max(hp, 1.0), rate, 0.707);
    Biquad low = Biquad::Lowpass(lp > 0 ? lp : rate, rate, 0.707);
    // The classic analogue hi-hat's six detuned square oscillators.
    static constexpr double kMetal[6] = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
    double metalPhase[6] = {0, 0, 0, 0, 0, 0};
    // The metal layer gets its own high-pass, so its filter history is kept apart from the noise
    // layer's.
    Biquad metalHigh = Biquad::Highpass(std::max(hp, 1.0), rate, 0.707);
    double phase = 0;
    std::vector<double> samples(length);
    for (int i = 0; i < length; ++i) {
        const double t = i / rate;
        double f = sweep > 0 ? f1 + (f0 - f1) * std::exp(-t / sweep) : f0;
        phase += 2 * kPi * f / rate;
        double s = toneLevel * std::sin(phase) * std::exp(-t / toneDecay);
        double n = noise.Next();
        double shaped = n;
        if (hp > 0) shaped = high.Process(shaped);
        if (lp > 0) shaped = low.Process(shaped);
        s += noiseLevel * shaped * std::exp(-t / noiseDecay);
        // The click reuses this sample's noise value, with a 1.5 ms time constant.
        s += click * n * std::exp(-t / 0.0015);
        if (metalLevel > 0) {
            double m = 0;
            for (int k = 0; k < 6; ++k) {
                // Each oscillator runs at 2.5 times its table frequency. It gives +1 for the first
                // half of its cycle and -1 for the second, so m lies in -6..6 before the division
                // by 6.
                metalPhase[k] += kMetal[k] * 2.5 / rate;
                m += metalPhase[k] - std::floor(metalPhase[k]) < 0.5 ? 1 : -1;
            }
            if (hp > 0) m = metalHigh.Process(m);
            s += metalLevel * m / 6 * std::exp(-t / metalDecay);
        }
        // The tanh soft clip is divided by tanh(drive), so an input of 1 still comes out as 1.
        if (drive > 1) s = std::tanh(drive * s) / std::tanh(drive);
        samples[i] = s;
    }
    SampleData out;
    out.data = Quantize(std::move(samples), peak, false);
    return out;
}

}  // namespace

// The note must be 0..35, an index into kPeriods.
int NotePeriod(int note) { return kPeriods[note]; }

// Paula steps once every 2 * period clock ticks. For C-3, with period 214, that is 7093789.2 /
// 428, or about 16574 Hz.
double NoteRate(int note) { return kPalClock / (2.0 * kPeriods[note]); }

// Any synth word other than these two throws at the instrument's line.
SampleData Synthesize(const Instrument& instrument) {
    if (instrument.synth == "additive") return Additive(instrument);
    if (instrument.synth == "drum") return Drum(instrument);
    throw ScoreError(instrument.line,
                     "instrument '" + instrument.id + "' needs 'synth additive' or 'synth drum'");
}

}  // namespace modcompose
