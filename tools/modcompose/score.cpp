/*
 * Turns a text score into a Song. Lines are split into words, and keywords open instrument, block,
 * pattern and order sections, with each following line routed by the open section. After every
 * line is read, patterns are built from blocks, the order is resolved to pattern indices and speed
 * and tempo are written into the first row. Instruments must be defined before a block uses them,
 * while blocks are looked up only when patterns are built, so a pattern may name a block defined
 * later. Every error is a ScoreError carrying the score line concerned.
 */
#include "score.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>

namespace modcompose {
namespace {

// Only lines with at least one word are kept, so tokens[0] always exists, and number counts every
// line of the text, blank or not.
struct Line {
    int number = 0;
    std::vector<std::string> tokens;
};

// Splits one line into words. ';' starts a comment; "quoted text" is one word
// (kept without its quotes) so instrument names may hold spaces.
std::vector<std::string> Tokenize(std::string_view text, int line) {
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        // A ';' ends the line only outside quotes, because the quoted branch jumps straight to the
        // closing quote.
        if (c == ';') break;
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        // A quote opens a word only at a word's start, so name "Bass one" gives the two words name
        // and Bass one, while a quote inside a bare word stays part of it.
        if (c == '"') {
            size_t end = text.find('"', i + 1);
            if (end == std::string_view::npos) throw ScoreError(line, "unterminated quoted text");
            tokens.emplace_back(text.substr(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        size_t end = i;
        // A bare word also stops at ';', so C-2;x yields C-2 and then the comment.
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) &&
               text[end] != ';')
            ++end;
        tokens.emplace_back(text.substr(i, end - i));
        i = end;
    }
    return tokens;
}

// Base 0 lets stoi read decimal, 0x hex and leading-0 octal, so "0x10" is 16 and "010" is 8.
// Trailing junk such as "12abc", non-numeric text and out-of-int values all report "not a number".
// Bounds are inclusive.
int ParseInt(const std::string& s, int line, int lo, int hi, const char* what) {
    size_t used = 0;
    int value = 0;
    try {
        value = std::stoi(s, &used, 0);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != s.size() || s.empty())
        throw ScoreError(line, std::string(what) + " is not a number: '" + s + "'");
    if (value < lo || value > hi)
        throw ScoreError(line, std::string(what) + " " + s + " is outside " + std::to_string(lo) +
                                   ".." + std::to_string(hi));
    return value;
}

// A name starts with a letter and continues with letters, digits or '_'.
bool IsName(const std::string& s) {
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    });
}

// Returns 0..15 for either case of a hex digit, and -1 otherwise.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One row of a block before it is placed: the note is still relative to the
// block's transposition and the instrument is still a name.
struct BlockRow {
    // -1 means the row has no note.
    int note = -1;
    bool keyHit = false;  // play the instrument at its own key, never transposed
    std::string instrument;
    // The pair holds the effect command and its 8-bit parameter.
    std::optional<std::pair<int, int>> effect;
};

struct Block {
    // When empty, every note in the block must name its instrument with NOTE@INSTRUMENT.
    std::string defaultInstrument;
    std::vector<BlockRow> rows;
    int line = 0;
};

struct PatternDef {
    std::string name;
    int line = 0;
    std::array<std::vector<Line>, kChannels> channels;  // the words after the channel number
    // A nonzero entry is the score line where that channel was given, which marks it as taken.
    std::array<int, kChannels> channelLine{};
};

class Parser {
  public:
    Song Parse(std::string_view text) {
        std::vector<Line> lines;
        int number = 0;
        size_t pos = 0;
        // Using <= gives a text without a trailing newline, and an empty text, one last pass.
        while (pos <= text.size()) {
            size_t end = text.find('\n', pos);
            if (end == std::string_view::npos) end = text.size();
            ++number;
            auto tokens = Tokenize(text.substr(pos, end - pos), number);
            if (!tokens.empty()) lines.push_back({number, std::move(tokens)});
            pos = end + 1;
        }

        enum class Section { None, Instrument, Block, Pattern, Order } section = Section::None;
        // Non-keyword lines go to the latest block or pattern. blocks_ is a map, whose element
        // addresses survive later insertions, and pattern is re-taken from back() after each push.
        Block* block = nullptr;
        PatternDef* pattern = nullptr;
        for (const Line& line : lines) {
            const std::string& word = line.tokens[0];
            const int n = line.number;
            if (word == "title") {
                ExpectCount(line, 2);
                song_.title = line.tokens[1];
                if (song_.title.size() > 20)
                    throw ScoreError(n, "title is longer than 20 characters");
                // Global settings close the open section, so the next non-keyword line is rejected
                // as unknown.
                section = Section::None;
            } else if (word == "speed") {
                ExpectCount(line, 2);
                song_.speed = ParseInt(line.tokens[1], n, 1, 31, "speed");
                section = Section::None;
            } else if (word == "tempo") {
                ExpectCount(line, 2);
                song_.tempo = ParseInt(line.tokens[1], n, 32, 255, "tempo");
                section = Section::None;
            } else if (word == "instrument") {
                ExpectCount(line, 2);
                const std::string& id = line.tokens[1];
                if (!IsName(id)) throw ScoreError(n, "bad instrument name '" + id + "'");
                if (FindInstrument(id) >= 0)
                    throw ScoreError(n, "instrument '" + id + "' defined twice");
                if (static_cast<int>(song_.instruments.size()) == kSampleSlots)
                    throw ScoreError(n, "more than 31 instruments");
                Instrument inst;
                inst.id = id;
                // The module title defaults to the id until a name line replaces it.
                inst.title = id;
                inst.line = n;
                song_.instruments.push_back(inst);
                section = Section::Instrument;
            } else if (word == "block") {
                if (line.tokens.size() < 2 || line.tokens.size() > 3)
                    throw ScoreError(n, "expected: block NAME [INSTRUMENT]");
                const std::string& id = line.tokens[1];
                if (!IsName(id)) throw ScoreError(n, "bad block name '" + id + "'");
                if (blocks_.count(id)) throw ScoreError(n, "block '" + id + "' defined twice");
                // operator[] creates the block, which stays empty until row lines follow.
                block = &blocks_[id];
                block->line = n;
                if (line.tokens.size() == 3) {
                    block->defaultInstrument = line.tokens[2];
                    RequireInstrument(block->defaultInstrument, n);
                }
                section = Section::Block;
            } else if (word == "pattern") {
                ExpectCount(line, 2);
                const std::string& id = line.tokens[1];
                if (!IsName(id)) throw ScoreError(n, "bad pattern name '" + id + "'");
                for (const auto& p : patterns_)
                    if (p.name == id) throw ScoreError(n, "pattern '" + id + "' defined twice");
                patterns_.push_back({});
                pattern = &patterns_.back();
                pattern->name = id;
                pattern->line = n;
                section = Section::Pattern;
            } else if (word == "order") {
                // Order words may continue on following lines, and several order lines append.
                // orderLine_ keeps the last one for error messages.
                orderWords_.insert(orderWords_.end(), line.tokens.begin() + 1, line.tokens.end());
                orderLine_ = n;
                section = Section::Order;
            } else {
                switch (section) {
                    case Section::Instrument:
                        // Attribute lines always belong to the most recently defined instrument.
                        InstrumentLine(song_.instruments.back(), line);
                        break;
                    case Section::Block:
                        BlockLine(*block, line);
                        break;
                    case Section::Pattern:
                        PatternLine(*pattern, line);
                        break;
                    case Section::Order:
                        for (const auto& t : line.tokens) orderWords_.push_back(t);
                        break;
                    case Section::None:
                        throw ScoreError(n, "unknown keyword '" + word + "'");
                }
            }
        }
        BuildPatterns();
        BuildOrder();
        SetSpeedAndTempo();
        // Moves the song out, so each Parser is used for one parse; ParseScore creates a fresh one
        // each time.
        return std::move(song_);
    }

  private:
    // count includes the keyword, so the message reports one value fewer.
    static void ExpectCount(const Line& line, size_t count) {
        if (line.tokens.size() != count)
            throw ScoreError(line.number, "'" + line.tokens[0] + "' takes " +
                                              std::to_string(count - 1) + " value(s)");
    }

    int FindInstrument(const std::string& id) const {
        for (size_t i = 0; i < song_.instruments.size(); ++i)
            if (song_.instruments[i].id == id) return static_cast<int>(i);
        return -1;
    }

    void RequireInstrument(const std::string& id, int line) const {
        if (FindInstrument(id) < 0) throw ScoreError(line, "unknown instrument '" + id + "'");
    }

    // name, synth, volume, finetune and key are parsed here, and repeating one of them keeps the
    // last. Any other key is stored once as its raw words with its line number.
    void InstrumentLine(Instrument& inst, const Line& line) {
        const std::string& key = line.tokens[0];
        const int n = line.number;
        if (line.tokens.size() < 2) throw ScoreError(n, "'" + key + "' needs a value");
        if (key == "name") {
            ExpectCount(line, 2);
            inst.title = line.tokens[1];
            if (inst.title.size() > 22) throw ScoreError(n, "name is longer than 22 characters");
        } else if (key == "synth") {
            ExpectCount(line, 2);
            inst.synth = line.tokens[1];
            if (inst.synth != "additive" && inst.synth != "drum")
                throw ScoreError(n, "synth must be 'additive' or 'drum'");
        } else if (key == "volume") {
            ExpectCount(line, 2);
            inst.volume = ParseInt(line.tokens[1], n, 0, 64, "volume");
        } else if (key == "finetune") {
            ExpectCount(line, 2);
            inst.finetune = ParseInt(line.tokens[1], n, -8, 7, "finetune");
        } else if (key == "key") {
            ExpectCount(line, 2);
            inst.key = ParseNote(line.tokens[1]);
            if (inst.key < 0) throw ScoreError(n, "bad note '" + line.tokens[1] + "'");
        } else {
            if (inst.params.count(key)) throw ScoreError(n, "'" + key + "' given twice");
            inst.params[key] = {{line.tokens.begin() + 1, line.tokens.end()}, n};
        }
    }

    // "A08" gives command 10 with parameter 8, and "F1F" gives 15 with 31.
    std::pair<int, int> ParseEffect(const std::string& s, int line) const {
        if (s.size() != 3) throw ScoreError(line, "effect '" + s + "' must be three hex digits");
        int d[3];
        for (int i = 0; i < 3; ++i) {
            d[i] = HexDigit(s[i]);
            if (d[i] < 0) throw ScoreError(line, "effect '" + s + "' must be three hex digits");
        }
        return {d[0], d[1] * 16 + d[2]};
    }

    // One line may hold many rows, and rows accumulate across all lines of the block.
    void BlockLine(Block& block, const Line& line) {
        const int n = line.number;
        for (const std::string& token : line.tokens) {
            if (token == ".") {
                block.rows.push_back({});
            } else if (token.size() > 1 && token[0] == '_') {
                // "_4" appends four empty rows. A lone "_" falls through to ParseHit and is
                // reported as neither a note nor an instrument.
                int count = ParseInt(token.substr(1), n, 1, kRows, "rest length");
                block.rows.insert(block.rows.end(), count, BlockRow{});
            } else if (token == "~") {
                if (block.rows.empty() || !block.rows.back().effect)
                    throw ScoreError(n, "'~' repeats an effect, but the row before has none");
                BlockRow row;
                row.effect = block.rows.back().effect;
                block.rows.push_back(row);
            } else if (token == "off") {
                BlockRow row;
                // "off" is effect C with parameter 0 and no note.
                row.effect = {0xC, 0};
                block.rows.push_back(row);
            } else {
                block.rows.push_back(ParseHit(block, token, n));
            }
        }
    }

    // Accepts NOTE, NOTE@INSTRUMENT or INSTRUMENT, each optionally followed by :EFFECT, or :EFFECT
    // alone. "C-2@bass:A04" gives note 12, instrument bass and effect (10, 4).
    BlockRow ParseHit(const Block& block, const std::string& token, int n) const {
        BlockRow row;
        std::string head = token;
        if (auto colon = token.find(':'); colon != std::string::npos) {
            row.effect = ParseEffect(token.substr(colon + 1), n);
            head = token.substr(0, colon);
        }
        // An effect-only token such as ":C20" leaves the row without a note.
        if (head.empty()) return row;
        std::string note = head, inst;
        if (auto at = head.find('@'); at != std::string::npos) {
            note = head.substr(0, at);
            inst = head.substr(at + 1);
        }
        row.note = ParseNote(note);
        if (row.note >= 0) {
            row.instrument = inst.empty() ? block.defaultInstrument : inst;
            if (row.instrument.empty())
                throw ScoreError(
                    n, "note '" + token +
                           "' has no instrument (give the block one, or NOTE@INSTRUMENT)");
            RequireInstrument(row.instrument, n);
            return row;
        }
        // With '@' present the head must be a note, so a bad note is named as such.
        if (!inst.empty()) throw ScoreError(n, "bad note '" + note + "'");
        if (FindInstrument(head) < 0)
            throw ScoreError(n, "'" + head + "' is neither a note nor an instrument");
        row.instrument = head;
        row.keyHit = true;
        // A bare instrument name plays that instrument's key and is flagged so that FillChannel
        // never transposes it.
        row.note = song_.instruments[FindInstrument(head)].key;
        return row;
    }

    // The first word picks a channel from 1 to kChannels, and each channel may appear once per
    // pattern. Its words stay unparsed until BuildPatterns, when every block is known.
    void PatternLine(PatternDef& pattern, const Line& line) {
        const int n = line.number;
        int channel = ParseInt(line.tokens[0], n, 1, kChannels, "channel");
        if (!pattern.channels[channel - 1].empty() || pattern.channelLine[channel - 1])
            throw ScoreError(
                n, "channel " + line.tokens[0] + " given twice in pattern '" + pattern.name + "'");
        pattern.channelLine[channel - 1] = n;
        pattern.channels[channel - 1].push_back({n, {line.tokens.begin() + 1, line.tokens.end()}});
    }

    // Places a channel's block references (NAME, NAME+3, NAME-5, NAME*2, _16)
    // into the pattern's column.
    void FillChannel(Pattern& out, int channel, const Line& words, const std::string& name) {
        // Row is the next row to write. It can pass the pattern's end, and place then ignores the
        // extra rows.
        int row = 0;
        auto place = [&](const BlockRow& src, int transpose) {
            if (row >= kRows) return;  // counted below, so the error names the whole line
            Cell& cell = out[row][channel];
            if (src.note >= 0) {
                // "C-2" in a block placed as NAME+3 lands on note 15 (D#2), while a key hit keeps
                // the instrument's key.
                int note = src.keyHit ? src.note : src.note + transpose;
                if (note < 0 || note >= kNoteCount)
                    throw ScoreError(
                        words.number,
                        "transposed note falls outside C-1..B-3 in pattern '" + name + "'");
                cell.note = note;
                // Sample numbers are 1-based, so 0 means no instrument.
                cell.sample = FindInstrument(src.instrument) + 1;
            }
            // Effects are placed even on rows without a note.
            if (src.effect) {
                cell.effect = src.effect->first;
                cell.param = src.effect->second;
            }
        };
        // rows counts every row the line asks for, including any past the end, so the final check
        // can report the true total.
        int rows = 0;
        for (const std::string& word : words.tokens) {
            if (word.size() > 1 && word[0] == '_') {
                int count = ParseInt(word.substr(1), words.number, 1, kRows, "rest length");
                row += count;
                rows += count;
                continue;
            }
            size_t i = 0;
            // The id is read first, then an optional signed transposition, then an optional
            // *repeat. "bass+3*2" plays block bass twice, three semitones up.
            while (i < word.size() &&
                   (std::isalnum(static_cast<unsigned char>(word[i])) || word[i] == '_'))
                ++i;
            std::string id = word.substr(0, i);
            int transpose = 0, repeat = 1;
            if (i < word.size() && (word[i] == '+' || word[i] == '-')) {
                size_t j = i + 1;
                while (j < word.size() && std::isdigit(static_cast<unsigned char>(word[j]))) ++j;
                transpose = ParseInt(word.substr(i, j - i), words.number, -35, 35, "transposition");
                i = j;
            }
            if (i < word.size() && word[i] == '*') {
                repeat = ParseInt(word.substr(i + 1), words.number, 1, kRows, "repeat count");
                i = word.size();
            }
            // Leftover characters, as in "bass+3x", report the whole word as an unknown block.
            if (i != word.size() || !blocks_.count(id))
                throw ScoreError(words.number, "unknown block '" + word + "'");
            const Block& block = blocks_.at(id);
            for (int r = 0; r < repeat; ++r) {
                for (const BlockRow& src : block.rows) {
                    place(src, transpose);
                    ++row;
                }
                rows += static_cast<int>(block.rows.size());
            }
        }
        // A channel must fill exactly kRows rows; a shorter or longer line is rejected.
        if (rows != kRows)
            throw ScoreError(words.number, "channel " + std::to_string(channel + 1) +
                                               " of pattern '" + name + "' has " +
                                               std::to_string(rows) + " rows, not 64");
    }

    // Pattern indices follow definition order, and patternNames stays parallel to patterns.
    // BuildOrder and the renderer's section lookup rely on that.
    void BuildPatterns() {
        for (const PatternDef& def : patterns_) {
            Pattern out{};
            for (int ch = 0; ch < kChannels; ++ch)
                for (const Line& words : def.channels[ch]) FillChannel(out, ch, words, def.name);
            song_.patternNames.push_back(def.name);
            song_.patterns.push_back(out);
        }
    }

    void BuildOrder() {
        // orderLine_ is still 0 here when the score has no order line.
        if (orderWords_.empty()) throw ScoreError(orderLine_, "the score has no order");
        if (orderWords_.size() > 128)
            throw ScoreError(orderLine_, "the order is longer than 128 positions");
        std::set<int> used;
        for (const std::string& word : orderWords_) {
            // Words resolve to pattern indices by name, and a pattern may appear at many
            // positions.
            auto it = std::find(song_.patternNames.begin(), song_.patternNames.end(), word);
            if (it == song_.patternNames.end())
                throw ScoreError(orderLine_, "unknown pattern '" + word + "' in order");
            int index = static_cast<int>(it - song_.patternNames.begin());
            song_.order.push_back(index);
            used.insert(index);
        }
        // Every stored pattern up to the highest one played takes 1,024 bytes, so
        // a pattern that never plays is only waste.
        for (size_t i = 0; i < patterns_.size(); ++i)
            if (!used.count(static_cast<int>(i)))
                throw ScoreError(patterns_[i].line,
                                 "pattern '" + patterns_[i].name + "' is not in the order");
    }

    // The first row of the first position sets speed and tempo, so that every
    // pass after the song wraps plays at the same pace as the first.
    void SetSpeedAndTempo() {
        // BuildOrder has already ensured that order[0] exists.
        Row& first = song_.patterns[song_.order[0]][0];
        int wanted[2] = {song_.speed, song_.tempo};
        int placed = 0;
        // Channels are scanned left to right. The first cell without an effect gets command F with
        // the speed, and the next one gets F with the tempo. If channel 1 already has an effect,
        // channels 2 and 3 take them.
        for (Cell& cell : first) {
            if (placed == 2) break;
            if (!cell.HasEffect()) {
                cell.effect = 0xF;
                cell.param = wanted[placed++];
            }
        }
        if (placed < 2)
            throw ScoreError(patterns_[song_.order[0]].line,
                             "the first row of the first pattern needs two channels without an "
                             "effect for speed and tempo");
    }

    Song song_;
    // Keyed by block name and looked up only while patterns are built.
    std::map<std::string, Block> blocks_;
    std::vector<PatternDef> patterns_;
    std::vector<std::string> orderWords_;
    int orderLine_ = 0;
};

}  // namespace

// Reads three characters, a note name from the table and an octave digit 1..3, giving 0..35: "C-1"
// is 0, "A-2" is 21 and "B-3" is 35. Lower-case names and any other length return -1.
int ParseNote(std::string_view text) {
    static constexpr const char* kNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                               "F#", "G-", "G#", "A-", "A#", "B-"};
    if (text.size() != 3) return -1;
    int octave = text[2] - '1';
    if (octave < 0 || octave > 2) return -1;
    for (int i = 0; i < 12; ++i)
        if (text.substr(0, 2) == kNames[i]) return octave * 12 + i;
    return -1;
}

// Builds a fresh Parser for each call, so no state carries over between scores.
Song ParseScore(std::string_view text) { return Parser().Parse(text); }

}  // namespace modcompose
