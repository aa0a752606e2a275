#include "CommandLine.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace vardolin {

namespace {

struct TNumberOption {
    std::string_view name;
    int TSliceParams::*field;
};

constexpr std::array<TNumberOption, 8> NumberOptions = {{
    {"--top-size", &TSliceParams::TopSize},
    {"--bottom-size", &TSliceParams::BottomSize},
    {"--left-size", &TSliceParams::LeftSize},
    {"--right-size", &TSliceParams::RightSize},
    {"--top-len", &TSliceParams::TopLen},
    {"--bottom-len", &TSliceParams::BottomLen},
    {"--left-len", &TSliceParams::LeftLen},
    {"--right-len", &TSliceParams::RightLen},
}};

bool IsPieceDepth(int depth)
{
    return depth == 32 || depth == 24 || depth == 16 || depth == 8 || depth == 4 || depth == 1;
}

// Reads the arguments one by one; an option's value is the text after "=" or the next argument
// (which may start with "-": "--top-size -5" is a negative size).
class TReader {
public:
    explicit TReader(const std::vector<std::string>& args) : args_(args) {}

    bool AtEnd() const { return next_ >= args_.size(); }
    const std::string& Take() { return args_[next_++]; }

    std::string ValueOf(const std::string& option, const std::string* inlineValue)
    {
        if (inlineValue)
            return *inlineValue;
        if (AtEnd())
            throw EUsageError("option '" + option + "' needs a value");
        return Take();
    }

private:
    const std::vector<std::string>& args_;
    size_t next_ = 0;
};

int NumberValue(const std::string& option, const std::string& text)
{
    int value = 0;
    if (!TCommandLine::ParseInt32(text, value))
        throw EUsageError("option '" + option + "' needs a whole number from -2147483648 to " +
                          "2147483647, not '" + text + "'");
    return value;
}

// an option as written: its name and, for "--opt=V" and "-jV", the value given with it
struct TOptionArg {
    std::string name;
    std::string inlineText;
    bool hasInline = false;

    const std::string* InlineValue() const { return hasInline ? &inlineText : nullptr; }
};

TOptionArg SplitOption(const std::string& arg)
{
    TOptionArg option{arg, "", false};
    if (arg.rfind("--", 0) == 0) {
        if (size_t eq = arg.find('='); eq != std::string::npos)
            option = {arg.substr(0, eq), arg.substr(eq + 1), true};
    } else if (arg.rfind("-j", 0) == 0 && arg.size() > 2) {
        option = {"-j", arg.substr(2), true};
    }
    return option;
}

// --help, --version, --center and --json, which take no value; false for any other option
bool ApplySwitch(TCommandLine& line, const TOptionArg& option)
{
    const std::string& name = option.name;
    const bool ends = name == "--help" || name == "--version";
    if (!ends && name != "--center" && name != "--json")
        return false;
    if (option.hasInline)
        throw EUsageError("option '" + name + "' takes no value");
    if (ends)
        (name == "--help" ? line.Help : line.Version) = true;
    else
        (name == "--center" ? line.Params.Center : line.Json) = true;
    return true;
}

// an option with a value, taken from the reader when it was not given with the option
void ApplyValueOption(TCommandLine& line, const TOptionArg& option, TReader& reader)
{
    const std::string& name = option.name;
    if (name == "--format") {
        const std::string format = reader.ValueOf(name, option.InlineValue());
        if (format != "bmp" && format != "png")
            throw EUsageError("option '--format' takes bmp or png, not '" + format + "'");
        line.Format = format == "png" ? pffPng : pffBmp;
    } else if (name == "--depth") {
        int depth = NumberValue(name, reader.ValueOf(name, option.InlineValue()));
        if (!IsPieceDepth(depth))
            throw EUsageError("option '--depth' takes 32, 24, 16, 8, 4 or 1, not '" +
                              std::to_string(depth) + "'");
        line.Depth = depth;
    } else if (name == "-j") {
        int jobs = NumberValue(name, reader.ValueOf(name, option.InlineValue()));
        if (jobs < 1)
            throw EUsageError("option '-j' needs at least 1, not '" + std::to_string(jobs) + "'");
        line.Jobs = jobs;
    } else {
        for (const TNumberOption& number : NumberOptions) {
            if (name == number.name) {
                line.Params.*number.field = NumberValue(name, reader.ValueOf(name, option.InlineValue()));
                return;
            }
        }
        throw EUsageError("unknown option '" + name + "'");
    }
}

// the operands: the sources, then the directory last
void TakeOperands(TCommandLine& line, std::vector<std::string> operands)
{
    if (operands.empty())
        throw EUsageError("no SOURCE and no DIRECTORY given");
    if (operands.size() == 1)
        throw EUsageError("missing DIRECTORY after '" + operands[0] + "'");
    line.Directory = operands.back();
    operands.pop_back();
    line.Sources = std::move(operands);
}

}  // namespace

bool TCommandLine::ParseInt32(const std::string& text, int& value)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i == text.size())
        return false;
    // magnitude up to 2^31, the one a negative number may reach; digits past that are refused
    // before they can overflow
    int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > int64_t(INT32_MAX) + 1)
            return false;
    }
    if (!negative && magnitude > INT32_MAX)
        return false;
    value = int(negative ? -magnitude : magnitude);
    return true;
}

TCommandLine TCommandLine::Parse(const std::vector<std::string>& args)
{
    TCommandLine line;
    std::vector<std::string> operands;
    TReader reader(args);
    bool optionsEnded = false;
    while (!reader.AtEnd()) {
        const std::string& arg = reader.Take();
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            operands.push_back(arg);  // "-" alone is a name too
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const TOptionArg option = SplitOption(arg);
        if (!ApplySwitch(line, option))
            ApplyValueOption(line, option, reader);
        if (line.Help || line.Version)
            return line;
    }
    TakeOperands(line, std::move(operands));
    return line;
}

const char* TCommandLine::VersionText()
{
    return "vardolin-slice 1.1\n";
}

const char* TCommandLine::UsageText()
{
    // every line under 80 columns, so that it does not wrap in a terminal of 80
    return "Usage: vardolin-slice [OPTIONS] SOURCE... DIRECTORY\n"
           "Cuts the border of each SOURCE picture (BMP, JPEG or PNG, chosen by the\n"
           "file's extension) into eight pieces and writes them as BMP files: topleft.bmp,\n"
           "top.bmp, topright.bmp, left.bmp, right.bmp, bottomleft.bmp, bottom.bmp,\n"
           "bottomright.bmp.\n"
           "\n"
           "  --top-size N     thickness of the top band, in pixels (20)\n"
           "  --bottom-size N  thickness of the bottom band (20)\n"
           "  --left-size N    thickness of the left band (20)\n"
           "  --right-size N   thickness of the right band (20)\n"
           "  --top-len N      length of the top edge piece, from the top-left corner (20)\n"
           "  --bottom-len N   length of the bottom edge piece, from the bottom-left\n"
           "                   corner (20)\n"
           "  --left-len N     length of the left edge piece, from the top-left corner (20)\n"
           "  --right-len N    length of the right edge piece, from the top-right\n"
           "                   corner (20)\n"
           "  --depth D        bits a pixel of the BMP pieces: 32, 24, 16, 8 (halftone\n"
           "                   palette), 4 (16 colours) or 1 (black and white) (32)\n"
           "  --format F       bmp (the default): the pieces as the window saves them;\n"
           "                   png: each piece a PNG file of the picture's own colours,\n"
           "                   8 bits a channel, RGBA with its alpha kept where it has\n"
           "                   transparency (pixels outside the picture transparent),\n"
           "                   else RGB (outside white)\n"
           "  --center         also the middle piece, center.bmp (or .png): from the left\n"
           "                   size to the width less the right size, from the top size\n"
           "                   to the height less the bottom size (an empty file when the\n"
           "                   bands leave no middle)\n"
           "  --json           also slices.json beside the pieces: the source, its width\n"
           "                   and height, the eight values, the margins, and each\n"
           "                   piece's file and rectangle {x, y, width, height} in source\n"
           "                   pixels\n"
           "  -j N             sources cut at once (one per core)\n"
           "  --help           show this text\n"
           "  --version        show the version\n"
           "\n"
           "N is a whole decimal number, optionally signed; \"--opt N\" and \"--opt=N\" are\n"
           "the same. Values are used as given: a piece reaching outside the picture is\n"
           "white there, a 0 gives an empty file, and a size no bitmap can have fails\n"
           "that source.\n"
           "Each of the four lengths is taken as given: where the window keeps the top\n"
           "and bottom lengths equal, and the left and right ones, --top-len here leaves\n"
           "--bottom-len alone.\n"
           "DIRECTORY and its missing parents are created. With one SOURCE the pieces go\n"
           "into DIRECTORY; with several, each into DIRECTORY/NAME, NAME being the\n"
           "source's file name without its extension. When two sources have the same\n"
           "NAME, the first one given is cut and the later ones are reported as failed,\n"
           "so no pieces are overwritten.\n"
           "Existing piece files are replaced whole: each is written to a hidden\n"
           "temporary file beside it, then renamed over it. Where renaming would lose\n"
           "what was there (the file has other hard links, belongs to another owner, or\n"
           "lies in a folder that takes no new file while the file itself is writable),\n"
           "the new content is written into the existing file instead. SIGINT, SIGTERM\n"
           "and SIGHUP remove the temporary files; a later run into the folder removes\n"
           "those of a killed run. Runs into the same folder take turns (an advisory\n"
           "lock on it), so it holds the pieces and slices.json of one run.\n"
           "\n"
           "The margins of slices.json {left, top, right, bottom} are the four border\n"
           "sizes, the nine-slice border that engines and style sheets take:\n"
           "  Godot NinePatchRect  patch_margin_left, _top, _right, _bottom\n"
           "                       = left, top, right, bottom\n"
           "  Unity sprite         spriteBorder = (left, bottom, right, top)\n"
           "  CSS                  border-image-slice: top right bottom left\n"
           "\n"
           "A source that cannot be loaded, cut or written is reported on standard error\n"
           "as \"vardolin-slice: SOURCE: MESSAGE\", and the others go on. While several\n"
           "sources are cut and standard error is a terminal, one line there shows how\n"
           "many are done of how many and the file being cut; it is cleared at the end.\n"
           "Exit status: 0 all pieces written, 1 some source failed, 2 the command line\n"
           "is wrong.\n"
           "\n"
           "Example:\n"
           "  vardolin-slice --top-size 12 --bottom-size 12 --left-size 8 \\\n"
           "      --right-size 8 --top-len 40 --bottom-len 40 --left-len 30 \\\n"
           "      --right-len 30 frame.png skins/blue.jpg out\n"
           "  writes out/frame/topleft.bmp ... out/frame/bottomright.bmp and the same\n"
           "  eight files in out/blue/.\n";
}

}  // namespace vardolin
