// --center and --json: the ninth piece as a file, and slices.json read back by an independent
// parser (Qt's) and held against the files the same run wrote.
#include "ByteOrder.h"
#include "Cut.h"
#include "Picture.h"
#include "SliceCommand.h"
#include "InProcess.h"
#include "SliceData.h"

#include "Bmp.h"
#include "Files.h"
#include "Png.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

namespace vardolin {
namespace {

namespace fs = std::filesystem;

using TempDir = testkit::TTempFolder;

using test::RunSlice;
using test::TRun;

// Parses the file and hands back its top-level object. The checks are EXPECT, as gtest's ASSERT
// needs a function returning void; after a parse error the document is null and object() is empty,
// so the caller's checks go on and fail rather than crash.
QJsonObject ReadJson(const std::string& path)
{
    const std::vector<uint8_t> bytes = testkit::ReadFile(path);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(
        QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << path << ": " << error.errorString().toStdString();
    EXPECT_TRUE(doc.isObject()) << path;
    return doc.object();
}

// slices.json of `dir` against the values, the picture and the files beside it: every piece it
// names is there with its rectangle's size, holding the source's pixels of that rectangle, and no
// piece file is there that it does not name
void ExpectSliceData(const std::string& dir, const std::string& source, const TSliceParams& params)
{
    // Puts the directory into every failure message below, since one test calls this for several
    // outputs.
    SCOPED_TRACE(dir);
    TPicture picture;
    picture.LoadFromFile(source);
    TBitmap sourceBitmap;
    // The pixels to hold the pieces against come from the source file itself, decoded once here
    // and read by its own coordinates in the loop further down.
    picture.Graphic()->AssignTo(sourceBitmap);
    const int W = picture.Width(), H = picture.Height();

    const QJsonObject json = ReadJson(dir + "/slices.json");
    EXPECT_EQ(json["source"].toString().toStdString(), source);
    // The fallback of -1 tells a missing key from a real size; no picture is -1 wide.
    EXPECT_EQ(json["width"].toInt(-1), W);
    EXPECT_EQ(json["height"].toInt(-1), H);
    const QJsonObject values = json["values"].toObject();
    // A missing key below would read as 0, so the count backs up the eight value checks and also
    // catches a key too many.
    EXPECT_EQ(values.size(), 8);
    EXPECT_EQ(values["top_size"].toInt(), params.TopSize);
    EXPECT_EQ(values["bottom_size"].toInt(), params.BottomSize);
    EXPECT_EQ(values["left_size"].toInt(), params.LeftSize);
    EXPECT_EQ(values["right_size"].toInt(), params.RightSize);
    EXPECT_EQ(values["top_len"].toInt(), params.TopLen);
    EXPECT_EQ(values["bottom_len"].toInt(), params.BottomLen);
    EXPECT_EQ(values["left_len"].toInt(), params.LeftLen);
    EXPECT_EQ(values["right_len"].toInt(), params.RightLen);
    const QJsonObject margins = json["margins"].toObject();
    // The margins repeat the four band sizes, not the lengths: left is LeftSize, top is TopSize
    // and so on.
    EXPECT_EQ(margins.size(), 4);
    EXPECT_EQ(margins["left"].toInt(), params.LeftSize);
    EXPECT_EQ(margins["top"].toInt(), params.TopSize);
    EXPECT_EQ(margins["right"].toInt(), params.RightSize);
    EXPECT_EQ(margins["bottom"].toInt(), params.BottomSize);

    const QJsonArray pieces = json["pieces"].toArray();
    const auto kinds = CutPieceKinds(params);
    // Fatal, because the loop indexes both lists with the same i. The order counts too: piece i of
    // the JSON must be kind i of CutPieceKinds.
    ASSERT_EQ(size_t(pieces.size()), kinds.size());
    std::set<std::string> named;
    for (size_t i = 0; i < kinds.size(); ++i) {
        const QJsonObject piece = pieces[qsizetype(i)].toObject();
        const std::string name = piece["name"].toString().toStdString();
        const std::string file = piece["file"].toString().toStdString();
        SCOPED_TRACE(file);
        EXPECT_EQ(name, PieceName(kinds[i]));
        EXPECT_EQ(file, name + ".bmp");
        named.insert(file);
        const QJsonObject rect = piece["rect"].toObject();
        const TRect expected = PieceRect(kinds[i], params, W, H);
        const int x = rect["x"].toInt(), y = rect["y"].toInt();
        const int w = rect["width"].toInt(), h = rect["height"].toInt();
        // The JSON holds a corner and a size, TRect holds edges: x 10 and width 20 give a right
        // edge of 30, one past the last column.
        EXPECT_EQ(TRect({x, y, x + w, y + h}), expected);

        const std::vector<uint8_t> bytes = testkit::ReadFile(dir + "/" + file);
        // A rectangle without area still has its entry and its file. Existence is checked apart
        // from the size, as a file that is absent and one that is empty are different results.
        if (w == 0 || h == 0) {
            EXPECT_TRUE(fs::exists(dir + "/" + file));
            EXPECT_EQ(bytes.size(), 0u) << "an empty piece, an empty file";
            continue;
        }
        // 54 bytes are the BMP file header of 14 and the info header of 40; the reads at 18 and 22
        // need them to be there.
        ASSERT_GE(bytes.size(), 54u);
        // Width and height as the header stores them, read as signed numbers. A negative height
        // would mean rows stored top-down, so equality with h also demands the usual bottom-up
        // file.
        EXPECT_EQ(int32_t(LittleEndian32(bytes.data() + 18)), w);
        EXPECT_EQ(int32_t(LittleEndian32(bytes.data() + 22)), h);
        TPicture written;
        written.LoadFromFile(dir + "/" + file);
        TBitmap pixels;
        written.Graphic()->AssignTo(pixels);
        for (int py = 0; py < h; ++py)
            for (int px = 0; px < w; ++px) {
                const int sx = x + px, sy = y + py;
                // Where a piece reaches past the picture it must be white. The range tests come
                // first, so that Pixel is asked only for coordinates inside the source.
                const uint32_t want = sx >= 0 && sx < W && sy >= 0 && sy < H ? sourceBitmap.Pixel(sx, sy) : clWhite;
                // Fatal, so a wrong piece reports its first differing pixel and not thousands of
                // them.
                ASSERT_EQ(pixels.Pixel(px, py), want) << "at " << px << ", " << py;
            }
    }
    // Compared as sets, so a file without an entry fails as surely as an entry without a file.
    // Only .bmp files are gathered, which leaves slices.json itself out.
    std::set<std::string> onDisk;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".bmp")
            onDisk.insert(entry.path().filename().string());
    EXPECT_EQ(onDisk, named);
}

// One set of command line options with the parameters they must come to; the name becomes part of
// the test's name.
struct TCase {
    const char* name;
    std::vector<std::string> options;
    TSliceParams params;  // what the options say
};

// gtest finds this by the argument's namespace, so it must stay beside TCase; it makes failures
// show the case's name.
void PrintTo(const TCase& c, std::ostream* os) { *os << c.name; }

class CenterAndJson : public testing::TestWithParam<TCase> {};

// Two sources in one run, so each gets a folder of its own under out. "frame.v2.png" gives
// "frame.v2": only the last extension is dropped. The sizes differ so that rectangles of one
// picture cannot pass for the other's.
TEST_P(CenterAndJson, SliceDataDescribesTheFilesWritten)
{
    const TCase& c = GetParam();
    TempDir tmp;
    testkit::png::WritePngRgb(tmp / "frame.v2.png", 100, 80, testkit::PlasmaRows(100, 3));
    testkit::bmp::WriteBmp24(tmp / "wide.bmp", 150, 40, testkit::PlasmaRows(150, 4));
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {tmp / "frame.v2.png", tmp / "wide.bmp", tmp / "out"});
    const TRun run = RunSlice(args);
    ASSERT_EQ(run.status, 0) << run.err;
    ExpectSliceData(tmp / "out/frame.v2", tmp / "frame.v2.png", c.params);
    ExpectSliceData(tmp / "out/wide", tmp / "wide.bmp", c.params);
}

// Takes a copy, so the eight numbers can be written as a braced list and Center set afterwards.
TSliceParams Centered(TSliceParams p, bool center = true)
{
    p.Center = center;
    return p;
}

// The numbers run top, bottom, left, right size, then the lengths in the same order. UnevenBands
// mixes "--top-size=5" with "--bottom-size 15" and leaves out the bottom and right lengths, which
// stay 20.
INSTANTIATE_TEST_SUITE_P(Options, CenterAndJson, testing::Values(
    TCase{"JsonOfTheEight", {"--json"}, TSliceParams{}},
    TCase{"Defaults", {"--center", "--json"}, Centered({})},
    TCase{"UnevenBands", {"--json", "--center", "--top-size=5", "--bottom-size", "15", "--left-size", "10",
                          "--right-size", "30", "--top-len", "60", "--left-len=33"},
          Centered({5, 15, 10, 30, 60, 20, 33, 20})},
    // 40 + 45 of the 80 rows (and 60 + 60 of the 100 columns) in bands: no middle, an empty file
    TCase{"BandsLeaveNoMiddle", {"--center", "--json", "--top-size", "40", "--bottom-size", "45",
                                 "--left-size", "60", "--right-size", "60"},
          Centered({40, 45, 60, 60, 20, 20, 20, 20})},
    TCase{"PiecesReachingOutside", {"--center", "--json", "--top-len", "500", "--right-len", "90"},
          Centered({20, 20, 20, 20, 500, 20, 20, 90})}),
    [](const auto& info) { return std::string(info.param.name); });

// With a single source there is no subfolder: the pieces and slices.json lie in out, not in
// out/one.
TEST(SliceData, OneSourceWritesIntoTheDirectoryItself)
{
    TempDir tmp;
    testkit::bmp::WriteBmp24(tmp / "one.bmp", 64, 64, testkit::PlasmaRows(64, 5));
    const TRun run = RunSlice({"--center", "--json", tmp / "one.bmp", tmp / "out"});
    ASSERT_EQ(run.status, 0) << run.err;
    ExpectSliceData(tmp / "out", tmp / "one.bmp", Centered({}));
}

TEST(SliceData, WithoutJsonThereIsNone)
{
    TempDir tmp;
    testkit::bmp::WriteBmp24(tmp / "one.bmp", 64, 64, testkit::PlasmaRows(64, 5));
    ASSERT_EQ(RunSlice({"--center", tmp / "one.bmp", tmp / "out"}).status, 0);
    // The ninth piece shows that the run did write, so the missing slices.json below means
    // something.
    EXPECT_TRUE(fs::exists(tmp / "out/center.bmp"));
    EXPECT_FALSE(fs::exists(tmp / "out/slices.json"));
}

// names are bytes: quotes, backslashes and control characters escaped, UTF-8 kept, bytes that are
// not UTF-8 replaced, and the whole a valid JSON text every time
TEST(SliceData, SourceNamesOfAnyBytesGiveValidJson)
{
    TempDir tmp;
    // Each name as bytes on disk, and the text Qt must read back. In the Latin-1 name \xE9 would
    // open a three-byte sequence, but "t" and "." cannot continue it, so each \xE9 alone becomes
    // U+FFFD and the letter after it is kept.
    const std::vector<std::pair<std::string, QString>> names = {
        {"рамка.bmp", QString::fromUtf8("рамка.bmp")},
#ifndef _WIN32
        // names that Windows refuses: quotes, backslashes inside a name, control characters, and
        // bytes that are not UTF-8 (its names are UTF-16)
        {"quote\"and\\back.bmp", QString::fromUtf8("quote\"and\\back.bmp")},
        {"tab\tand\x01.bmp", QString::fromUtf8("tab\tand\x01.bmp")},
        {"latin1-\xE9t\xE9.bmp", QString::fromUtf8("latin1-\xEF\xBF\xBDt\xEF\xBF\xBD.bmp")},
#endif
    };
    for (const auto& [name, expected] : names) {
        SCOPED_TRACE(name);
        testkit::bmp::WriteBmp24(tmp / name, 50, 50, testkit::PlasmaRows(50, 6));
        const std::string dir = tmp / ("out-" + std::to_string(&name - &names[0].first));
        const TRun run = RunSlice({"--json", tmp / name, dir});
        ASSERT_EQ(run.status, 0) << run.err;
        const QJsonObject json = ReadJson(dir + "/slices.json");
        // The source is the whole path as given on the command line, so the test folder with its
        // separator goes in front of the expected name.
        EXPECT_EQ(json["source"].toString(), QString::fromUtf8(tmp / "") + expected);
    }
}

// The input is a std::string so that it can hold a zero byte; the expected text includes the
// surrounding quotes.
struct TStringCase {
    const char* name;
    std::string bytes;
    std::string json;
};

void PrintTo(const TStringCase& c, std::ostream* os) { *os << c.name; }

class JsonStrings : public testing::TestWithParam<TStringCase> {};

TEST_P(JsonStrings, AreEscapedAndValid)
{
    EXPECT_EQ(JsonString(GetParam().bytes), GetParam().json);
}

// Malformed input gives one U+FFFD per byte, not per sequence: the surrogate's three bytes give
// three, the two left of a cut sequence give two. ControlCharacters passes its length of 4, as the
// literal would otherwise end at its zero byte; 0x7F is escaped too.
INSTANTIATE_TEST_SUITE_P(Bytes, JsonStrings, testing::Values(
    TStringCase{"Plain", "top.bmp", "\"top.bmp\""},
    TStringCase{"QuoteAndBackslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
    TStringCase{"ControlCharacters", std::string("\n\x1F\x7F\0", 4), "\"\\u000a\\u001f\\u007f\\u0000\""},
    TStringCase{"TwoThreeAndFourByteUtf8", "\xD1\x8F\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xD1\x8F\xE2\x82\xAC\xF0\x9F\x98\x80\""},
    TStringCase{"LoneContinuationByte", "a\x80z", "\"a\xEF\xBF\xBDz\""},
    TStringCase{"OverlongSlash", "\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
    TStringCase{"Surrogate", "\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    TStringCase{"BeyondUnicode", "\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    TStringCase{"CutShortAtTheEnd", "x\xE2\x82", "\"x\xEF\xBF\xBD\xEF\xBF\xBD\""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vardolin
