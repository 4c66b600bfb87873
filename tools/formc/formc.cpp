// The form compiler: turns a readable form definition into the binary form
// stream that the program carries as a resource ("TPF0" first).
//
//   object frmMain: TfrmMain          a component: name and class
//     Caption = 'Korvane'              string
//     ClientWidth = 320                integer
//     OldCreateOrder = False           boolean
//     BorderStyle = bsSingle           identifier (enumeration, reference, handler)
//     BorderIcons = [biSystemMenu]     set
//     Items = <                        collection of items
//       item
//         Picture.Data = @picture('kvnLogo.bmp')   a 24-bit BMP beside the
//       end>                                       definition, as a stored picture
//     DIB.Data = @dib('FontSheet.bmp') the same as bare bitmap data
//     Data = {0A0B0C}                  binary, in hex
//     object child: TClass ... end     owned components
//   end
//
// usage: formc <definition> <output>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "../../platform/vcl/StreamFormat.h"

namespace {

struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads the whole file as raw bytes. A file that opens but is empty gives an empty vector rather
// than an error.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error("cannot open " + path);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The top byte is widened to uint32_t before its shift so that bit 7 cannot land in the sign bit
// of int. Callers must keep at + 3 inside d; DibFromBmp reads offsets up to 33 only after checking
// for 54 bytes.
uint32_t Le32(const std::vector<uint8_t>& d, size_t at) {
    return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (uint32_t(d[at + 3]) << 24);
}
// Least significant byte first; for example, 40 is written as 28 00 00 00.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

// A 24-bit BMP file as bitmap data without the file header: a clean
// 40-byte header, then the rows bottom-up, each padded to four bytes.
std::vector<uint8_t> DibFromBmp(const std::string& path) {
    const auto file = ReadFile(path);
    // 54 bytes is a 14-byte file header plus a 40-byte info header, which makes the fixed reads
    // below stay in range.
    if (file.size() < 54 || file[0] != 'B' || file[1] != 'M')
        throw Error(path + ": not a BMP file");
    const uint32_t offBits = Le32(file, 10);
    const int32_t width = int32_t(Le32(file, 18));
    const int32_t height = int32_t(Le32(file, 22));
    const uint16_t bits = uint16_t(file[28] | (file[29] << 8));
    const uint32_t compression = Le32(file, 30);
    // A negative height marks rows stored top-down and is accepted. A zero height or a
    // non-positive width is refused.
    if (bits != 24 || compression != 0 || width <= 0 || height == 0)
        throw Error(path + ": must be an uncompressed 24-bit BMP");
    const int rows = height < 0 ? -height : height;
    // Each row is rounded up to a multiple of four bytes; width 10 gives 30 bytes, padded to 32,
    // while width 296 gives 888, already a multiple.
    const size_t stride = (size_t(width) * 3 + 3) / 4 * 4;
    // Dividing instead of multiplying stride by rows avoids overflow. An offBits equal to the file
    // size leaves 0 whole rows and so fails here.
    if (offBits > file.size() || (file.size() - offBits) / stride < size_t(rows))
        throw Error(path + ": pixel data cut short");
    std::vector<uint8_t> dib;
    // The new header holds, in order: size 40, width, a positive row count (so the rows read
    // bottom-up), 1 plane, 24 bits, no compression, the pixel byte count, and four zero fields.
    Put32(dib, 40);
    Put32(dib, uint32_t(width));
    Put32(dib, uint32_t(rows));
    Put16(dib, 1);
    Put16(dib, 24);
    Put32(dib, 0);
    Put32(dib, uint32_t(stride * rows));
    for (int i = 0; i < 4; ++i) Put32(dib, 0);
    for (int r = 0; r < rows; ++r) {
        // Stored bottom-up whatever order the file has.
        const int fileRow = height > 0 ? r : rows - 1 - r;
        // Each row is copied with its padding bytes exactly as the file stores them.
        const uint8_t* src = file.data() + offBits + size_t(fileRow) * stride;
        dib.insert(dib.end(), src, src + stride);
    }
    return dib;
}

// A recursive-descent parser with a single cursor pos_ into text_; it appends the stream bytes to
// out_ as it reads, so the output order is the order of the text.
class Compiler {
  public:
    // folder_ is the directory against which @picture and @dib file names are resolved.
    Compiler(std::string text, std::string folder)
        : text_(std::move(text)), folder_(std::move(folder)) {}

    // The output is the signature followed by exactly one top-level object. Anything after its end
    // except whitespace or // comments fails.
    std::vector<uint8_t> Compile() {
        out_.assign(std::begin(kFormSignature), std::end(kFormSignature));
        Expect("object");
        Object();
        Skip();
        if (pos_ < text_.size()) Fail("text after the last 'end'");
        return out_;
    }

  private:
    // The line number counts the newlines before pos_, starting at 1. Callers that want the start
    // of a token reported rewind pos_ first, as Expect does.
    [[noreturn]] void Fail(const std::string& what) {
        int line = 1;
        for (size_t i = 0; i < pos_ && i < text_.size(); ++i) line += text_[i] == '\n';
        throw Error("line " + std::to_string(line) + ": " + what);
    }
    // Comments are recognised only between tokens; QuotedString reads characters directly and
    // never calls Skip.
    void Skip() {
        while (pos_ < text_.size()) {
            if (std::isspace(static_cast<unsigned char>(text_[pos_])))
                ++pos_;
            else if (text_.compare(pos_, 2, "//") == 0)
                while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
            else
                break;
        }
    }
    // At the end of the text this returns '\0', which matches no token, so the callers' checks
    // fail there instead of reading past the end.
    char Peek() {
        Skip();
        return pos_ < text_.size() ? text_[pos_] : '\0';
    }
    // Letters, digits, '_' and '.' form one word, so a dotted property path such as Picture.Data
    // is a single name. Keywords, True/False and identifiers are read through this too.
    std::string Word() {
        Skip();
        size_t start = pos_;
        while (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) ||
                                       text_[pos_] == '_' || text_[pos_] == '.'))
            ++pos_;
        if (start == pos_) Fail("a name was expected");
        return text_.substr(start, pos_ - start);
    }
    void Expect(const std::string& word) {
        const size_t at = pos_;
        // Word itself fails if no name starts here, which also gives a line number.
        if (Word() != word) {
            // Rewinding makes the error point at where the wrong word began.
            pos_ = at;
            Fail("'" + word + "' was expected");
        }
    }
    void ExpectChar(char c) {
        if (Peek() != c) Fail(std::string("'") + c + "' was expected");
        ++pos_;
    }
    // One length byte, then the raw bytes with no terminator, hence the 255 limit.
    void ShortString(const std::string& s) {
        if (s.size() > 255) Fail("name or string longer than 255 characters");
        out_.push_back(uint8_t(s.size()));
        out_.insert(out_.end(), s.begin(), s.end());
    }
    std::string QuotedString() {
        ExpectChar('\'');
        std::string s;
        for (;;) {
            if (pos_ >= text_.size()) Fail("unterminated string");
            char c = text_[pos_++];
            // A doubled quote stands for one quote, so 'it''s' gives it's. There are no other
            // escapes, and newlines are kept as they are.
            if (c == '\'') {
                if (pos_ < text_.size() && text_[pos_] == '\'') {
                    s += '\'';
                    ++pos_;
                    continue;
                }
                break;
            }
            s += c;
        }
        return s;
    }
    void Binary(const std::vector<uint8_t>& bytes) {
        out_.push_back(vaBinary);
        Put32(out_, uint32_t(bytes.size()));
        out_.insert(out_.end(), bytes.begin(), bytes.end());
    }

    // The stream holds the class name first, then the component name, the reverse of the text's
    // "name: Class". Then come the properties as name and value pairs, a vaNull, the child objects
    // recursively, and another vaNull.
    void Object() {
        const std::string name = Word();
        ExpectChar(':');
        const std::string className = Word();
        ShortString(className);
        ShortString(name);
        bool ended = false;
        for (;;) {
            // at is kept so that a word "object" can be given back for the children loop, which
            // reads it again.
            const size_t at = pos_;
            const std::string word = Word();
            if (word == "end") {
                ended = true;
                break;
            }
            if (word == "object") {
                // Children follow the properties in the stream.
                pos_ = at;
                break;
            }
            ShortString(word);
            ExpectChar('=');
            Value();
        }
        out_.push_back(vaNull);  // end of properties
        // ended is already true when the property loop met 'end' directly; then there are no
        // children and this loop is skipped.
        while (!ended) {
            const std::string word = Word();
            if (word == "end") {
                ended = true;
                break;
            }
            if (word != "object") Fail("'object' or 'end' was expected");
            Object();
        }
        out_.push_back(vaNull);  // end of children
    }

    // The first non-space character chooses the encoding: a quote, a digit or '-', '[', '<', '{',
    // '@', or else a word.
    void Value() {
        const char c = Peek();
        if (c == '\'') {
            const std::string s = QuotedString();
            // A string of up to 255 bytes takes the short form. A longer one takes vaLString with
            // a 32-bit length; 300 characters give 2C 01 00 00.
            if (s.size() <= 255) {
                out_.push_back(vaString);
                ShortString(s);
            } else {
                out_.push_back(vaLString);
                Put32(out_, uint32_t(s.size()));
                out_.insert(out_.end(), s.begin(), s.end());
            }
        } else if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
            size_t used = 0;
            long long v = 0;
            try {
                // At most 24 characters are parsed in base 10, and used says how many were taken.
                // A lone '-' or a value beyond long long throws and becomes "bad number".
                v = std::stoll(text_.substr(pos_, 24), &used, 10);
            } catch (const std::exception&) {
                Fail("bad number");
            }
            pos_ += used;
            // The smallest form that holds the value is chosen: -1 is vaInt8 FF, and 320 is
            // vaInt16 40 01.
            if (v >= -128 && v <= 127) {
                out_.push_back(vaInt8);
                out_.push_back(uint8_t(int8_t(v)));
            } else if (v >= -32768 && v <= 32767) {
                out_.push_back(vaInt16);
                Put16(out_, uint16_t(int16_t(v)));
            } else if (v >= INT32_MIN && v <= INT32_MAX) {
                out_.push_back(vaInt32);
                Put32(out_, uint32_t(int32_t(v)));
            } else {
                Fail("number out of range");
            }
        } else if (c == '[') {
            ++pos_;
            out_.push_back(vaSet);
            // An empty [] writes only the tag and the closing zero. Otherwise the elements are
            // comma-separated words, each written as a short string.
            if (Peek() != ']') {
                for (;;) {
                    ShortString(Word());
                    if (Peek() == ',') {
                        ++pos_;
                        continue;
                    }
                    break;
                }
            }
            ExpectChar(']');
            out_.push_back(0);
        } else if (c == '<') {
            ++pos_;
            out_.push_back(vaCollection);
            // Each item is a vaList marker, its name and value pairs up to 'end', and a vaNull.
            // Values may nest because Value recurses.
            while (Peek() != '>') {
                Expect("item");
                out_.push_back(vaList);
                for (;;) {
                    const std::string word = Word();
                    if (word == "end") break;
                    ShortString(word);
                    ExpectChar('=');
                    Value();
                }
                out_.push_back(vaNull);
            }
            // This steps over the '>' that Peek stopped on; the vaNull after it closes the
            // collection.
            ++pos_;
            out_.push_back(vaNull);
        } else if (c == '{') {
            ++pos_;
            std::vector<uint8_t> bytes;
            std::string hex;
            // Peek skips whitespace, so the hex digits may be spread over spaces and lines. Only
            // the characters that are not whitespace are collected.
            while (Peek() != '}') {
                if (pos_ >= text_.size()) Fail("unterminated binary value");
                hex += text_[pos_++];
            }
            ++pos_;
            if (hex.size() % 2) Fail("odd number of hex digits");
            for (size_t i = 0; i < hex.size(); i += 2)
                bytes.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
            Binary(bytes);
        } else if (c == '@') {
            ++pos_;
            const std::string kind = Word();
            ExpectChar('(');
            // The file name is taken relative to the definition's directory, joined with '/'.
            const std::string file = folder_ + "/" + QuotedString();
            ExpectChar(')');
            // The BMP is read and checked before kind is looked at.
            std::vector<uint8_t> dib = DibFromBmp(file);
            if (kind == "picture") {
                // A stored picture names its graphic class first.
                std::vector<uint8_t> data{4, 'T', 'D', 'I', 'B'};
                data.insert(data.end(), dib.begin(), dib.end());
                Binary(data);
            } else if (kind == "dib") {
                Binary(dib);
            } else {
                Fail("unknown file kind @" + kind);
            }
        } else {
            const std::string word = Word();
            // Only these exact spellings count as booleans; any other spelling becomes an
            // identifier.
            if (word == "True" || word == "true")
                out_.push_back(vaTrue);
            else if (word == "False" || word == "false")
                out_.push_back(vaFalse);
            else {
                out_.push_back(vaIdent);
                ShortString(word);
            }
        }
    }

    std::string text_, folder_;
    // pos_ only moves forward, except where a token is deliberately given back.
    size_t pos_ = 0;
    std::vector<uint8_t> out_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: formc <definition> <output>\n");
        return 2;
    }
    try {
        const auto bytes = ReadFile(argv[1]);
        std::string path = argv[1];
        // Only '/' counts as a separator; with none, the files are looked for in the current
        // directory.
        const auto slash = path.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
        Compiler compiler(std::string(bytes.begin(), bytes.end()), folder);
        const auto stream = compiler.Compile();
        // The output is opened only after the compile succeeds, so a definition with errors leaves
        // the output path untouched.
        std::ofstream out(argv[2], std::ios::binary);
        out.write(reinterpret_cast<const char*>(stream.data()), std::streamsize(stream.size()));
        // The stream state is checked after the write, so both a failed open and a failed write
        // are reported.
        if (!out) throw Error(std::string("cannot write ") + argv[2]);
    } catch (const std::exception& e) {
        // Errors go to stderr prefixed with the definition path and give exit code 1; wrong usage
        // gives 2.
        std::fprintf(stderr, "formc: %s: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}
