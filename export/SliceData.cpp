/*
 * Builds the text of slices.json by appending to one string, with a fixed key order and layout.
 * SliceDataJson formats the numbers itself and passes every text value through JsonString, which
 * supplies the quotes. JsonString walks its input from the front, asking Utf8Length how many bytes
 * to take next. No state is kept between calls.
 */
#include "SliceData.h"

#include <cstdint>
#include <cstdio>

namespace vardolin {

namespace {

// the length of the valid UTF-8 sequence at the start of `s`, 0 if there is none (overlong forms,
// surrogates and code points above U+10FFFF are not valid)
size_t Utf8Length(std::string_view s)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    // Read without a size check, so `s` must not be empty; JsonString calls this only while bytes
    // remain.
    const unsigned char b = byte(0);
    if (b < 0x80)
        return 1;
    size_t n = 0;
    // `lowest` is the smallest code point that needs `n` bytes, which exposes overlong forms: C0
    // AF decodes to 0x2F, below 0x80, and gives 0.
    uint32_t lowest = 0, cp = 0;
    if ((b & 0xE0) == 0xC0) {
        n = 2, lowest = 0x80, cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        n = 3, lowest = 0x800, cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        n = 4, lowest = 0x10000, cp = b & 0x07;
    } else {
        return 0;
    }
    // Checked before the loop, so that a sequence cut off by the end of `s` is not read past it.
    if (s.size() < n)
        return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (byte(i) & 0x3F);
    }
    if (cp < lowest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

}  // namespace

std::string JsonString(std::string_view bytes)
{
    std::string out = "\"";
    while (!bytes.empty()) {
        const unsigned char c = static_cast<unsigned char>(bytes[0]);
        const size_t n = Utf8Length(bytes);
        if (n == 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD for the byte that starts no valid sequence
            // One byte only, so that decoding resumes at the very next one: E2 82 41 gives two
            // U+FFFD and then "A".
            bytes.remove_prefix(1);
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out.append(bytes.substr(0, n));
        }
        bytes.remove_prefix(n);
    }
    return out + "\"";
}

std::string SliceDataJson(std::string_view source, int width, int height, const TSliceParams& params,
                          const std::vector<TSlicedPiece>& pieces)
{
    const auto number = [](int v) { return std::to_string(v); };
    std::string j = "{\n";
    j += "  \"source\": " + JsonString(source) + ",\n";
    j += "  \"width\": " + number(width) + ",\n";
    j += "  \"height\": " + number(height) + ",\n";
    j += "  \"values\": {\"top_size\": " + number(params.TopSize) + ", \"bottom_size\": " +
         number(params.BottomSize) + ", \"left_size\": " + number(params.LeftSize) +
         ", \"right_size\": " + number(params.RightSize) + ", \"top_len\": " + number(params.TopLen) +
         ", \"bottom_len\": " + number(params.BottomLen) + ", \"left_len\": " + number(params.LeftLen) +
         ", \"right_len\": " + number(params.RightLen) + "},\n";
    j += "  \"margins\": {\"left\": " + number(params.LeftSize) + ", \"top\": " + number(params.TopSize) +
         ", \"right\": " + number(params.RightSize) + ", \"bottom\": " + number(params.BottomSize) + "},\n";
    j += "  \"pieces\": [";
    for (size_t i = 0; i < pieces.size(); ++i) {
        const TSlicedPiece& p = pieces[i];
        // The comma goes before each piece but the first, as JSON allows none after the last.
        j += i ? ",\n    " : "\n    ";
        j += "{\"name\": " + JsonString(PieceName(p.kind)) + ", \"file\": " + JsonString(p.file) +
             ", \"rect\": {\"x\": " + number(p.rect.Left) + ", \"y\": " + number(p.rect.Top) +
             ", \"width\": " + number(p.rect.Width()) + ", \"height\": " + number(p.rect.Height()) + "}}";
    }
    // Without pieces the brackets close on the same line, as "[]".
    j += pieces.empty() ? "]\n" : "\n  ]\n";
    return j + "}\n";
}

}  // namespace vardolin
