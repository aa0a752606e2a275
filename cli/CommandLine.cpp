/*
 * Turns the arguments of vardolin-slice into a filled TCommandLine, or throws EUsageError with a
 * message that names the option at fault. Parse walks the arguments once through a TReader, splits
 * an option from a value written with it, and ApplyOption looks the name up in the Options table,
 * whose row says whether a value is taken and which function stores it. Because the functions
 * write straight into the line, a later option replaces what an earlier one set, except that
 * --files-from adds to its list. What depends on several options together is checked only at the
 * end, in TakeOperands.
 */
#include "CommandLine.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string_view>

namespace vardolin {

namespace {

// the fields of the eight values, in the order of ValueOptionNames
constexpr const auto& ValueFields = TSliceJob::ValueFields;
// Index of the first length among the eight values: the table gives the sizes 0 to 3 and the
// lengths 4 to 7, and ApplyValue lets an index from here on be "auto".
constexpr size_t FirstLength = TSliceJob::FirstLength;

bool IsPieceDepth(int depth)
{
    return depth == 32 || depth == 24 || depth == 16 || depth == 8 || depth == 4 || depth == 1;
}

// Reads the arguments one by one; an option's value is the text after "=" or the next argument
// (which may start with "-": "--top-size -5" is a negative size).
class TReader {
public:
    // Keeps a reference, not a copy, so the vector must outlive the reader and stay unchanged
    // while it is read.
    explicit TReader(const std::vector<std::string>& args) : args_(args) {}

    bool AtEnd() const { return next_ >= args_.size(); }
    // Has no bounds check of its own: call it only after AtEnd has returned false. The reference
    // returned points into the argument vector, so it stays good after further calls.
    const std::string& Take() { return args_[next_++]; }

    // An inline value leaves the position alone; otherwise the next argument is consumed, whatever
    // it looks like. So "--report --strict" reports into a file named "--strict" and does not set
    // the switch, and "--report --" does not end the options.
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

// Parses a value for the options that take a plain 32-bit number. Narrower ranges are the caller's
// to check afterwards, so "abc" gets the message here and an out-of-range 300 the option's own.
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
    // Kept apart from the text because an inline value may be empty: "--report=" has a value, the
    // empty one, and must not take the next argument instead.
    bool hasInline = false;

    // The pointer is into this object, so it is good only while the TOptionArg lives.
    const std::string* InlineValue() const { return hasInline ? &inlineText : nullptr; }
};

// Only cuts the text; whether the option exists and may have a value is decided in ApplyOption. An
// argument of no special form comes back whole as the name.
TOptionArg SplitOption(const std::string& arg)
{
    TOptionArg option{arg, "", false};
    if (arg.rfind("--", 0) == 0) {
        // The first "=" divides, so a value may hold more of them: "--report=a=b" gives the name
        // "--report" and the value "a=b".
        if (size_t eq = arg.find('='); eq != std::string::npos)
            option = {arg.substr(0, eq), arg.substr(eq + 1), true};
    } else if (arg.rfind("-j", 0) == 0 && arg.size() > 2) {
        // "-j4" becomes "-j" with the value "4". A bare "-j" fails the size test and keeps no
        // inline value, so its number comes from the next argument. "-j=4" gives the value "=4",
        // which ApplyJobs refuses.
        option = {"-j", arg.substr(2), true};
    } else if (arg == "-h") {
        // Renamed here so that the table and ApplyFlag need to know one spelling only.
        option.name = "--help";
    }
    return option;
}

// What each option does to the command line, given its name, its value (empty for a switch) and
// the `index` of its table row.
using TApply = void (*)(TCommandLine& line, const std::string& name, const std::string& value, size_t index);

struct TOption {
    // A view is enough because every row names a string literal, which lives as long as the
    // program.
    std::string_view name;
    bool takesValue;
    TApply apply;
    // Rows that leave it out get 0, which is harmless since ApplyValue is the only function that
    // reads it.
    size_t index = 0;  // the value's place in ValueOptionNames, for the eight values
};

// Stores one of the eight values and how it was given. Kinds is what tells a given number from a
// default, so both must be set together.
void ApplyValue(TCommandLine& line, const std::string& name, const std::string& value, size_t index)
{
    // For a size the word "auto" is no special case: it falls through to NumberValue and is
    // refused there as not a number. For a length only the kind changes and the number in Params
    // stays as it was, so after "--top-len 40 --top-len auto" readers must go by the kind.
    if (index >= FirstLength && value == "auto") {
        line.Kinds[index] = vkAuto;
        return;
    }
    // The index picks a member of Params through a pointer to member, so the table's indexes,
    // ValueFields, Kinds and ValueOptionNames must all keep one order. Negative numbers are
    // accepted here; NegativeValue finds them later.
    line.Params.*ValueFields[index] = NumberValue(name, value);
    line.Kinds[index] = vkGiven;
}

void ApplyDepth(TCommandLine& line, const std::string& name, const std::string& value, size_t)
{
    const int depth = NumberValue(name, value);
    if (!IsPieceDepth(depth))
        throw EUsageError("option '--depth' takes 32, 24, 16, 8, 4 or 1, not '" + std::to_string(depth) + "'");
    line.Depth = depth;
}

void ApplyJobs(TCommandLine& line, const std::string&, const std::string& value, size_t)
{
    int jobs = 0;
    // The parse comes first, so jobs is compared only once it holds the parsed number. 0 is
    // refused even though it is the field's default for one per core: that choice is made by
    // leaving the option out.
    if (!TCommandLine::ParseInt32(value, jobs) || jobs < 1)
        throw EUsageError("option '-j' needs a whole number of jobs, 1 or more, not '" + value + "'");
    line.Jobs = jobs;
}

// a count of pixels is 64 bits: a limit above 46341 x 46341 is past what 32 bits hold
void ApplyMaxPixels(TCommandLine& line, const std::string& name, const std::string& value, size_t)
{
    // whole decimal digits with an optional "+", as the other numbers; from_chars refuses a sign
    // of its own and tells a count past 64 bits
    const char* const end = value.data() + value.size();
    // Steps over one leading "+" only. For "+" alone digits equals end, and from_chars reports an
    // error because there is nothing to convert.
    const char* const digits = value.data() + (!value.empty() && value[0] == '+' ? 1 : 0);
    uint64_t pixels = 0;
    const auto [stop, error] = std::from_chars(digits, end, pixels);
    // from_chars stops without an error at the first character that is no digit, so "100x" is
    // refused only by the comparison of stop with end.
    if (error == std::errc() && stop == end) {
        line.MaxPixels = pixels;
        return;
    }
    // Reached only with a value already refused; this second parse just chooses the message. "-5"
    // is told that 0 or more is needed, while "abc", or a negative number past 32 bits, gets the
    // full range.
    int negative = 0;
    if (TCommandLine::ParseInt32(value, negative) && negative < 0)
        throw EUsageError("option '" + name + "' takes 0 or more, not '" + std::to_string(negative) + "'");
    throw EUsageError("option '" + name + "' needs a whole number from 0 to " + std::to_string(UINT64_MAX) +
                      ", not '" + value + "'");
}

void ApplyTolerance(TCommandLine& line, const std::string& name, const std::string& value, size_t)
{
    const int levels = NumberValue(name, value);
    // 0 is allowed and means that pixels must match exactly; 255 is the largest difference two
    // 8-bit levels can have.
    if (levels < 0 || levels > 255)
        throw EUsageError("option '--tolerance' takes 0 to 255, not '" + std::to_string(levels) + "'");
    line.Tolerance = levels;
}

// K/N with N at least 1 and K from 0 to N - 1
void ApplyShard(TCommandLine& line, const std::string&, const std::string& value, size_t)
{
    const size_t slash = value.find('/');
    int index = 0, count = 0;
    // The tests run left to right, so substr is not reached without a slash. For "3/4" the slash
    // is at 1 and the halves are "3" and "4". "3/" leaves an empty second half and "1/2/3" leaves
    // "2/3", both of which ParseInt32 refuses.
    if (slash == std::string::npos || !TCommandLine::ParseInt32(value.substr(0, slash), index) ||
        !TCommandLine::ParseInt32(value.substr(slash + 1), count) || count < 1 || index < 0 || index >= count)
        throw EUsageError("option '--shard' takes K/N, N 1 or more and K from 0 to N - 1 (0/4, 3/4), not '" +
                          value + "'");
    // Stored only after both numbers have passed, so the pair in the line always satisfies 0 <=
    // ShardIndex < ShardCount.
    line.ShardIndex = index;
    line.ShardCount = count;
}

// --files-from and --report: a file's name, "-" for the standard stream
void ApplyFile(TCommandLine& line, const std::string& name, const std::string& value, size_t)
{
    // An empty name comes from "--report=" or from an empty argument. It has to be refused because
    // an empty Report stands for no report at all.
    if (value.empty())
        throw EUsageError("option '" + name + "' needs a file name ('-' for the standard stream)");
    // The name tells the two options apart: a second --report replaces the first, while each
    // --files-from adds a list.
    if (name == "--report")
        line.Report = value;
    else
        line.FilesFrom.push_back(value);
}

void ApplyFormat(TCommandLine& line, const std::string&, const std::string& value, size_t)
{
    if (value != "bmp" && value != "png" && value != "9png")
        throw EUsageError("option '--format' takes bmp, png or 9png, not '" + value + "'");
    // Both fields are set for each of the three words, so the last --format wins whole: "png"
    // after "9png" also clears NinePatch. With "9png" the piece format is pffBmp.
    line.Format = value == "png" ? pffPng : pffBmp;
    line.NinePatch = value == "9png";
}

// four numbers of 0 or more, "L,T,R,B"
void ApplyPadding(TCommandLine& line, const std::string& name, const std::string& value, size_t)
{
    // Filled in the order written: left, top, right, bottom.
    std::array<int, 4> numbers{};
    size_t at = 0, count = 0;
    for (; count < numbers.size(); ++count) {
        // The first three numbers end at a comma, the fourth at the end of the text. So in
        // "1,2,3,4,5" the fourth piece is "4,5", which is no number, and a fifth value is refused
        // without a check of its own.
        const size_t comma = count + 1 < numbers.size() ? value.find(',', at) : value.size();
        if (comma == std::string::npos || !TCommandLine::ParseInt32(value.substr(at, comma - at), numbers[count]) ||
            numbers[count] < 0)
            break;
        // May equal the length of the text, as after the last comma of "1,2,3,"; substr accepts
        // that position and gives an empty string, which ParseInt32 refuses.
        at = comma + 1;
    }
    // The loop reaches 4 only when every number was good; a break leaves count at the index of the
    // first bad one.
    if (count < numbers.size())
        throw EUsageError("option '" + name + "' takes four whole numbers of 0 or more, L,T,R,B, not '" +
                          value + "'");
    line.Padding = TNinePatchPadding{numbers[0], numbers[1], numbers[2], numbers[3]};
}

// Serves every row of the table that takes no value. --nine also turns on Center, and its effect
// on the lengths is not worked out here. The final else stands for --json, so a new switch needs
// its own branch before it, or it would set Json.
void ApplyFlag(TCommandLine& line, const std::string& name, const std::string&, size_t)
{
    if (name == "--help")
        line.Help = true;
    else if (name == "--version")
        line.Version = true;
    else if (name == "--center")
        line.Params.Center = true;
    else if (name == "--nine")
        line.Nine = line.Params.Center = true;
    else if (name == "--auto")
        line.Suggest = true;
    else if (name == "-0")
        line.ListNul = true;
    else if (name == "--skip-existing")
        line.SkipExisting = true;
    else if (name == "--strict")
        line.Strict = true;
    else
        line.Json = true;
}

// every option; a new one is a row here and, where it needs one, a function above
// ("--", which ends the options, is Parse's own)
const std::array<TOption, 26> Options = {{
    {"--top-size", true, ApplyValue, 0},
    {"--bottom-size", true, ApplyValue, 1},
    {"--left-size", true, ApplyValue, 2},
    {"--right-size", true, ApplyValue, 3},
    {"--top-len", true, ApplyValue, 4},
    {"--bottom-len", true, ApplyValue, 5},
    {"--left-len", true, ApplyValue, 6},
    {"--right-len", true, ApplyValue, 7},
    {"--depth", true, ApplyDepth},
    {"-j", true, ApplyJobs},
    {"--max-pixels", true, ApplyMaxPixels},
    {"--format", true, ApplyFormat},
    {"--padding", true, ApplyPadding},
    {"--tolerance", true, ApplyTolerance},
    {"--center", false, ApplyFlag},
    {"--nine", false, ApplyFlag},
    {"--auto", false, ApplyFlag},
    {"--json", false, ApplyFlag},
    {"--files-from", true, ApplyFile},
    {"-0", false, ApplyFlag},
    {"--shard", true, ApplyShard},
    {"--report", true, ApplyFile},
    {"--skip-existing", false, ApplyFlag},
    {"--strict", false, ApplyFlag},
    {"--help", false, ApplyFlag},
    {"--version", false, ApplyFlag},
}};

void ApplyOption(TCommandLine& line, const TOptionArg& option, TReader& reader)
{
    // Names must match in full: a shortened "--top" is not taken for "--top-size" but ends in the
    // unknown option error.
    for (const TOption& o : Options) {
        if (option.name != o.name)
            continue;
        // Catches "--json=1"; without this the text after the "=" would be dropped silently.
        if (!o.takesValue && option.hasInline)
            throw EUsageError("option '" + option.name + "' takes no value");
        // A switch must not call the reader, or it would swallow the argument after it, often a
        // source or the directory.
        const std::string value = o.takesValue ? reader.ValueOf(option.name, option.InlineValue()) : "";
        o.apply(line, option.name, value, o.index);
        return;
    }
    throw EUsageError("unknown option '" + option.name + "'");
}

// the operands: the sources, then the directory last
void TakeOperands(TCommandLine& line, std::vector<std::string> operands)
{
    // Must come before the use of back() below, which needs at least one operand.
    if (operands.empty())
        throw EUsageError(line.FilesFrom.empty() ? "no SOURCE and no DIRECTORY given" : "no DIRECTORY given");
    // A single operand is enough only with --files-from. --shard does not change this: it divides
    // sources but brings none.
    if (operands.size() == 1 && line.FilesFrom.empty())
        throw EUsageError("missing DIRECTORY after '" + operands[0] + "'");
    if (line.ListNul && line.FilesFrom.empty())
        throw EUsageError("option '-0' reads the lists of '--files-from', and none is given");
    // Other lists may be named twice; only "-" is counted, since a second reading of the stream
    // would find it used up.
    if (std::count(line.FilesFrom.begin(), line.FilesFrom.end(), "-") > 1)
        throw EUsageError("'--files-from -' is given twice: standard input can be read once");
    // "a.png b.png out" gives the directory "out" and the sources "a.png" and "b.png". With a list
    // given, a lone "out" leaves Sources empty.
    line.Directory = operands.back();
    operands.pop_back();
    line.Sources = std::move(operands);
}

}  // namespace

// Returns false for anything but a number that fits, and writes value only on success, so the
// caller's variable keeps what it held on a failure.
bool TCommandLine::ParseInt32(const std::string& text, int& value)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Refuses the empty text as well as a sign alone, which the loop below would otherwise pass as
    // 0.
    if (i == text.size())
        return false;
    // magnitude up to 2^31, the one a negative number may reach; digits past that are refused
    // before they can overflow
    int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        magnitude = magnitude * 10 + (text[i] - '0');
        // Checked after every digit, so magnitude is at most 2^31 before it is multiplied by ten,
        // and the result stays far inside 64 bits however long the text is. Leading zeros do no
        // harm.
        if (magnitude > int64_t(INT32_MAX) + 1)
            return false;
    }
    // The loop lets 2147483648 through for the sake of "-2147483648"; without a minus it is one
    // too many.
    if (!negative && magnitude > INT32_MAX)
        return false;
    // The sign is applied in 64 bits before the cast, since 2147483648 itself does not fit an int.
    value = int(negative ? -magnitude : magnitude);
    return true;
}

// Options and operands may be mixed, so operands are gathered aside and sorted out when all is
// read. Errors leave as EUsageError at the first bad argument, and no partly filled line is
// returned.
TCommandLine TCommandLine::Parse(const std::vector<std::string>& args)
{
    TCommandLine line;
    std::vector<std::string> operands;
    TReader reader(args);
    bool optionsEnded = false;
    while (!reader.AtEnd()) {
        const std::string& arg = reader.Take();
        // The size test sends both "-" and an empty argument to the operands. After "--"
        // everything is an operand, so a file named "-x.png" can be given, and so is a second
        // "--".
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            operands.push_back(arg);  // "-" alone is a name too
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // The reader goes along because an option may consume the next argument too. The split
        // option is a temporary that lives until the call ends, which covers the pointer
        // InlineValue gives out.
        ApplyOption(line, SplitOption(arg), reader);
        // Returns before TakeOperands, so "--help" alone is not refused for want of a directory.
        // Whatever follows is not looked at, but a wrong option before it has already thrown.
        if (line.Help || line.Version)
            return line;
    }
    TakeOperands(line, std::move(operands));
    return line;
}

// For a 20000 x 20000 picture under the default limit: "The picture is 20000 x 20000 pixels, more
// than --max-pixels 268435456."
std::string TCommandLine::PixelLimitText(const EPixelLimit& refusal)
{
    return "The picture is " + std::to_string(refusal.Width()) + " x " + std::to_string(refusal.Height()) +
           " pixels, more than --max-pixels " + std::to_string(refusal.Limit()) + ".";
}

const char* TCommandLine::VersionText()
{
    return "vardolin-slice 1.1\n";
}

std::string TCommandLine::NegativeValue(const TSliceParams& params)
{
    // Goes in the order of ValueFields, not of the command line: with both "--left-size -1" and
    // "--top-size -5" given, the result is "--top-size -5". 0 does not count as negative.
    for (size_t i = 0; i < ValueFields.size(); ++i)
        if (params.*ValueFields[i] < 0)
            return std::string(ValueOptionNames[i]) + " " + std::to_string(params.*ValueFields[i]);
    return "";
}

// Adjacent literals join into one string, so each line needs its own "\n". The defaults, ranges
// and option names in it are typed by hand: a change to the table, to a check above or to a
// default in the header has to be repeated here.
const char* TCommandLine::UsageText()
{
    // every line under 80 columns, so that it does not wrap in a terminal of 80
    return "Usage: vardolin-slice [OPTIONS] SOURCE... DIRECTORY\n"
           "       vardolin-slice [OPTIONS] --files-from FILE [SOURCE...] DIRECTORY\n"
           "Cuts the border of each SOURCE picture (BMP, JPEG or PNG, chosen by the\n"
           "file's extension) into eight pieces and writes them as BMP files: topleft.bmp,\n"
           "top.bmp, topright.bmp, left.bmp, right.bmp, bottomleft.bmp, bottom.bmp,\n"
           "bottomright.bmp.\n"
           "\n"
           "  --top-size N     thickness of the top band, in pixels (20)\n"
           "  --bottom-size N  thickness of the bottom band (20)\n"
           "  --left-size N    thickness of the left band (20)\n"
           "  --right-size N   thickness of the right band (20)\n"
           "  --top-len L      length of the top edge piece, from the top-left corner (20)\n"
           "  --bottom-len L   length of the bottom edge piece, from the bottom-left\n"
           "                   corner (20)\n"
           "  --left-len L     length of the left edge piece, from the top-left corner (20)\n"
           "  --right-len L    length of the right edge piece, from the top-right\n"
           "                   corner (20)\n"
           "                   L is a number or auto: the whole middle, the width less\n"
           "                   the left and right sizes for the top and bottom edges,\n"
           "                   the height less the top and bottom sizes for the others\n"
           "                   (0 where the bands leave no middle)\n"
           "  --nine           a nine-slice: --center, and every length not given is auto\n"
           "  --auto           the suggested border of each picture: the bands that repeat\n"
           "                   along its edges, as the layout window suggests it, with\n"
           "                   the lengths auto; a value given beside it wins. A picture in\n"
           "                   which no border repeats fails, unless all four sizes are\n"
           "                   given\n"
           "  --tolerance T    how far two pixels may differ and still repeat for --auto,\n"
           "                   in levels of each of red, green and blue, 0 to 255 (0:\n"
           "                   exactly; a few levels for an antialiased or JPEG frame)\n"
           "  --depth D        bits a pixel of the BMP pieces: 32, 24, 16, 8 (halftone\n"
           "                   palette), 4 (16 colours) or 1 (black and white) (32)\n"
           "  --format F       bmp (the default): the pieces as the window saves them;\n"
           "                   png: each piece a PNG file, an exact crop of the file's\n"
           "                   own samples: a PNG's colour type and bit depth (16 bits\n"
           "                   stay 16, grey stays grey, a palette stays a palette),\n"
           "                   its PLTE and tRNS, alpha as it is, no gamma table, and\n"
           "                   its gAMA, cHRM, sRGB and iCCP chunks copied; a JPEG's\n"
           "                   decode without quantizer (8-bit grey or RGB); a BMP's\n"
           "                   8-bit RGB, RGBA where its header gives an alpha mask,\n"
           "                   grey where its table is the 256 greys; pixels outside\n"
           "                   the picture transparent where the piece can say so,\n"
           "                   else white; --depth does not apply;\n"
           "                   9png: instead of the pieces, NAME.9.png, the picture as an\n"
           "                   Android nine-patch (8-bit RGBA, one pixel larger on every\n"
           "                   side): black marks on its top and left border over the\n"
           "                   middle between the bands, which stretches, and on its\n"
           "                   bottom and right border over the content area\n"
           "  --padding L,T,R,B  the nine-patch's content area: the picture less L, T, R\n"
           "                   and B pixels at the left, top, right and bottom (the\n"
           "                   middle between the bands)\n"
           "  --center         also the middle piece, center.bmp (or .png): from the left\n"
           "                   size to the width less the right size, from the top size\n"
           "                   to the height less the bottom size (an empty file when the\n"
           "                   bands leave no middle)\n"
           "  --json           also slices.json beside the pieces: the source, its width\n"
           "                   and height, the eight values, the margins, and each\n"
           "                   piece's file and rectangle {x, y, width, height} in source\n"
           "                   pixels (with 9png: NAME.json, its pieces empty)\n"
           "  -j N             sources cut at once, 1 or more (one per core)\n"
           "  --max-pixels N   refuse a source of more than N pixels before it is\n"
           "                   decoded; 0 for no limit (268435456, 16384 x 16384)\n"
           "  --files-from F   also the sources named in the file F, one a line (- for\n"
           "                   standard input); several may be given\n"
           "  -0               the lists of --files-from are NUL-separated (find -print0)\n"
           "  --shard K/N      only every N-th source of the sorted whole list, from the\n"
           "                   K-th (K from 0 to N - 1): the share of one of N machines\n"
           "  --report F       one JSON object a line into the file F (- for standard\n"
           "                   output) for each source as it ends: source, status (ok,\n"
           "                   failed, skipped), message, directory, files, seconds\n"
           "  --skip-existing  skip a source whose directory holds its files and a\n"
           "                   slices.json newer than it with the same values (written\n"
           "                   with this option, as with --json); never with --auto\n"
           "  --strict         a warning of the reader (a JPEG cut short or corrupt,\n"
           "                   which libjpeg mends) fails its source: nothing written\n"
           "  --help           show this text (also -h)\n"
           "  --version        show the version\n"
           "\n"
           "N is a whole decimal number, optionally signed; \"--opt N\" and \"--opt=N\" are\n"
           "the same. Values are used as given: a piece reaching outside the picture is\n"
           "white there (and a value given so names its option in a warning), a 0 gives an\n"
           "empty file, and a size no bitmap can have fails that source. A nine-patch\n"
           "needs a middle and a content area of at least one pixel each way.\n"
           "Each of the four lengths is taken as given: where the window keeps the top\n"
           "and bottom lengths equal, and the left and right ones, --top-len here leaves\n"
           "--bottom-len alone.\n"
           "DIRECTORY and its missing parents are created. With one SOURCE the pieces go\n"
           "into DIRECTORY; with several, each into DIRECTORY/NAME, NAME being the\n"
           "source's file name without its extension. Nine-patches all go into DIRECTORY\n"
           "itself, as NAME.9.png (and NAME.json), as an Android resource folder holds\n"
           "them.\n"
           "With --files-from or --shard every source goes into DIRECTORY/NAME, however\n"
           "many there are, and the sources are sorted (byte by byte) first.\n"
           "When two sources have the same NAME, the first one given is cut and the\n"
           "later ones are reported as failed, so no pieces are overwritten.\n"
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
           "as \"vardolin-slice: SOURCE: MESSAGE\", and the others go on; a warning as\n"
           "\"vardolin-slice: SOURCE: warning: TEXT\" (libjpeg's own text for a JPEG it\n"
           "mended: \"Premature end of JPEG file\"), the pieces written. While several\n"
           "sources are cut and standard error is a terminal, one line there shows how\n"
           "many are done of how many and the file being cut; it is cleared at the end.\n"
           "Exit status: 0 all pieces written, 1 some source failed, 2 the command line\n"
           "is wrong (or a list or the report cannot be opened: nothing is done).\n"
           "\n"
           "Example:\n"
           "  vardolin-slice --top-size 12 --bottom-size 12 --left-size 8 \\\n"
           "      --right-size 8 --top-len 40 --bottom-len 40 --left-len 30 \\\n"
           "      --right-len 30 frame.png skins/blue.jpg out\n"
           "  writes out/frame/topleft.bmp ... out/frame/bottomright.bmp and the same\n"
           "  eight files in out/blue/.\n"
           "  vardolin-slice --auto --format 9png button.png res/drawable\n"
           "  writes res/drawable/button.9.png with the border that button.png repeats\n"
           "  (of several buttons, each beside the others).\n";
}

}  // namespace vardolin
