// Every file of the BMP Suite (Jason Summers, version 2.8), read from the shared corpora: good files
// load with the pixels of their reference renderings; questionable and bad ones load or fail with a
// message as our rules say, and none crashes or reads out of bounds.
//
// Our rules, where they part from the suite's renderings:
// - the file header's pixel offset is not used: the rows follow the colour table directly, so a
//   file with a gap before its pixels (pal8offs) or a core header with a short table (pal8os2sp)
//   loads with its rows shifted;
// - a colour table counts 2, 16 or 256 entries when the header says 0, up to 256 are kept;
// - pixels that no run of an RLE file reaches are black; the alpha channel, colour profiles and
//   header fields beyond the masks are not used;
// - the sizes in the file header and the image size are not checked against the file: what the file
//   lacks is 0, what it has more is not read;
// - indices beyond the colour table are black;
// - the 5-5-5 layout widens its channels by repeating their high bits, the renderings by rounding:
//   at most 1 apart.

#include "Corpora.h"

#include "Bitmap.h"
#include "BmpReader.h"
#include "system/Errors.h"
#include "PixelFormat.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <ostream>
#include <set>
#include <vector>

using namespace vardolin;

namespace {

const std::string kSuite = testkit::Corpus("bmpsuite");
const std::string kNotValid = "Bitmap image is not valid";
const std::string kStreamRead = "Stream read error";
const std::string kEinval = "System Error.  Code: 22.\r\n" + SysErrorMessage(EINVAL);
const std::string kEnomem = "System Error.  Code: 12.\r\n" + SysErrorMessage(ENOMEM);

struct TSuiteFile {
    std::string file;       // below bmpsuite/
    std::string message;    // "" when it loads
    std::string reference;  // below bmpsuite/html/, "" for none
    int tolerance = 0;      // per channel
    friend void PrintTo(const TSuiteFile& f, std::ostream* os) { *os << f.file; }
};

TSuiteFile Loads(std::string file, std::string reference = "", int tolerance = 0)
{
    return {std::move(file), "", std::move(reference), tolerance};
}
TSuiteFile Fails(std::string file, std::string message) { return {std::move(file), std::move(message), "", 0}; }

std::string RowName(const ::testing::TestParamInfo<TSuiteFile>& info)
{
    std::string n = info.param.file;
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return n;
}

class BmpSuite : public ::testing::TestWithParam<TSuiteFile> {};

TEST_P(BmpSuite, LoadsOrFailsAsOurRulesSay)
{
    const TSuiteFile& f = GetParam();
    VARDOLIN_REQUIRE_CORPUS(kSuite);
    TBitmap bitmap;
    try {
        TBmpReader::LoadFromFile(kSuite + "/" + f.file, bitmap);
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), f.message);
        return;
    }
    ASSERT_EQ(f.message, "") << "loaded";
    if (f.reference.empty())
        return;
    QImage reference(QString::fromStdString(kSuite + "/html/" + f.reference));
    ASSERT_FALSE(reference.isNull()) << f.reference;
    reference = reference.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(bitmap.Width(), reference.width());
    ASSERT_EQ(bitmap.Height(), reference.height());
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) {
            uint32_t ours = bitmap.Pixel(x, y), theirs = reference.pixel(x, y) & 0xFFFFFF;
            for (int shift = 0; shift < 24; shift += 8)
                ASSERT_LE(std::abs(int((ours >> shift) & 255) - int((theirs >> shift) & 255)), f.tolerance)
                    << "pixel (" << x << ", " << y << "): " << std::hex << ours << " vs " << theirs;
        }
}

const std::vector<TSuiteFile> kGood = {
    Loads("g/pal1.bmp", "pal1.png"), Loads("g/pal1bg.bmp", "pal1bg.png"),
    Loads("g/pal1wb.bmp", "pal1.png"), Loads("g/pal4.bmp", "pal4.png"),
    Loads("g/pal4gs.bmp", "pal4gs.png"), Loads("g/pal4rle.bmp", "pal4.png"),
    Loads("g/pal8-0.bmp", "pal8.png"), Loads("g/pal8.bmp", "pal8.png"),
    Loads("g/pal8gs.bmp", "pal8gs.png"),
    // the rendering without the stretch its density asks for
    Loads("g/pal8nonsquare.bmp", "pal8nonsquare-e.png"),
    Loads("g/pal8os2.bmp", "pal8.png"), Loads("g/pal8rle.bmp", "pal8.png"),
    Loads("g/pal8topdown.bmp", "pal8.png"), Loads("g/pal8v4.bmp", "pal8.png"),
    Loads("g/pal8v5.bmp", "pal8.png"), Loads("g/pal8w124.bmp", "pal8w124.png"),
    Loads("g/pal8w125.bmp", "pal8w125.png"), Loads("g/pal8w126.bmp", "pal8w126.png"),
    Loads("g/rgb16-565.bmp", "rgb16-565.png"), Loads("g/rgb16-565pal.bmp", "rgb16-565.png"),
    Loads("g/rgb16.bmp", "rgb16.png", 1), Loads("g/rgb16bfdef.bmp", "rgb16.png", 1),
    Loads("g/rgb24.bmp", "rgb24.png"), Loads("g/rgb24pal.bmp", "rgb24.png"),
    Loads("g/rgb32.bmp", "rgb24.png"), Loads("g/rgb32bf.bmp", "rgb24.png"),
    Loads("g/rgb32bfdef.bmp", "rgb24.png")
};
INSTANTIATE_TEST_SUITE_P(Good, BmpSuite, ::testing::ValuesIn(kGood), RowName);

const std::vector<TSuiteFile> kQuestionable = {
    Fails("q/pal1huffmsb.bmp", kNotValid),  // Huffman 1D compression
    Loads("q/pal1p1.bmp", "pal1p1.png"),     // a table of one colour
    Fails("q/pal2.bmp", kNotValid),          // 2 bits a pixel
    Fails("q/pal2color.bmp", kNotValid),
    Loads("q/pal4rlecut.bmp"),  // runs end early: the rest black
    Loads("q/pal4rletrns.bmp"),  // deltas skip pixels: black
    Loads("q/pal8offs.bmp"),     // pixel offset not used: rows shifted
    Loads("q/pal8os2-hs.bmp", "pal8.png"), Loads("q/pal8os2-sz.bmp", "pal8.png"),
    Loads("q/pal8os2sp.bmp"),               // core header, short table: rows shifted
    Fails("q/pal8os2v2-16.bmp", kNotValid),  // a 16-byte header
    Loads("q/pal8os2v2-40sz.bmp", "pal8.png"), Loads("q/pal8os2v2-sz.bmp", "pal8.png"),
    Loads("q/pal8os2v2.bmp", "pal8.png"), Loads("q/pal8oversizepal.bmp", "pal8.png"),
    Loads("q/pal8rlecut.bmp"), Loads("q/pal8rletrns.bmp"),
    Loads("q/rgb16-231.bmp", "rgb16-231.png"), Loads("q/rgb16-3103.bmp", "rgb16-3103.png"),
    Loads("q/rgb16faketrns.bmp"),  // the unused bit is not transparency
    Fails("q/rgb24jpeg.bmp", kNotValid), Loads("q/rgb24largepal.bmp", "rgb24.png"),
    Loads("q/rgb24lprof.bmp", "rgb24.png"), Fails("q/rgb24png.bmp", kNotValid),
    Loads("q/rgb24prof.bmp", "rgb24.png"),
    Loads("q/rgb24prof2.bmp"),  // its profile is not applied
    Fails("q/rgb24rle24.bmp", kNotValid), Loads("q/rgb32-111110.bmp", "rgb24.png", 1),
    Loads("q/rgb32-7187.bmp", "rgb32-7187.png"), Loads("q/rgb32-xbgr.bmp", "rgb24.png"),
    Loads("q/rgb32fakealpha.bmp"),  // alpha not used
    Loads("q/rgb32h52.bmp", "rgb24.png"), Loads("q/rgba16-1924.bmp"), Loads("q/rgba16-4444.bmp"),
    Loads("q/rgba16-5551.bmp"), Loads("q/rgba32-1.bmp"), Loads("q/rgba32-1010102.bmp"),
    Loads("q/rgba32-2.bmp"), Loads("q/rgba32-61754.bmp", "rgba32-61754.png"),
    Loads("q/rgba32-81284.bmp", "rgba32-81284.png"),
    Fails("q/rgba32abf.bmp", kNotValid),  // compression 6, alpha bit fields
    Loads("q/rgba32h56.bmp"),
    Fails("q/rgba64.bmp", kNotValid)  // 64 bits a pixel
};
INSTANTIATE_TEST_SUITE_P(Questionable, BmpSuite, ::testing::ValuesIn(kQuestionable), RowName);

const std::vector<TSuiteFile> kBad = {
    Fails("b/badbitcount.bmp", kNotValid), Loads("b/badbitssize.bmp", "pal1.png"),
    Loads("b/baddens1.bmp"), Loads("b/baddens2.bmp"),  // densities are not used
    Loads("b/badfilesize.bmp", "pal1.png"),           // the file size field is not used
    Loads("b/badheadersize.bmp"),                      // a header of 66 bytes, read whole
    Fails("b/badpalettesize.bmp", kStreamRead),        // a table past the end of the file
    Fails("b/badplanes.bmp", kNotValid),
    // runs past the edges: clipped; the rest black
    Loads("b/badrle.bmp"), Loads("b/badrle4.bmp"), Loads("b/badrle4bis.bmp"), Loads("b/badrle4ter.bmp"),
    Loads("b/badrlebis.bmp"), Loads("b/badrleter.bmp"),
    Fails("b/badwidth.bmp", kEinval),       // negative width
    Loads("b/pal8badindex.bmp"),            // indices beyond the table: black
    // 6 * 10^12 pixels: refused from the header by the pixel limit (without one, by the memory)
    Fails("b/reallybig.bmp", "The picture is 3000000 x 2000000 pixels, larger than the largest that is opened, "
                             "16384 x 16384 pixels"),
    Loads("b/rgb16-880.bmp"),               // masks 8-8-0
    Fails("b/rletopdown.bmp", kNotValid),   // run-length data cannot be top-down
    Loads("b/shortfile.bmp"),               // the rows that are missing are 0
    Fails("x/ba-bm.bmp", kNotValid)       // an OS/2 bitmap array
};
INSTANTIATE_TEST_SUITE_P(Bad, BmpSuite, ::testing::ValuesIn(kBad), RowName);

// every file of the suite has its row
TEST(BmpSuiteTable, NamesEveryFileOfTheSuite)
{
    VARDOLIN_REQUIRE_CORPUS(kSuite);
    std::set<std::string> listed;
    for (const auto* rows : {&kGood, &kQuestionable, &kBad})
        for (const TSuiteFile& f : *rows)
            listed.insert(f.file);
    for (const char* dir : {"g", "q", "b", "x"})
        for (const auto& entry : std::filesystem::directory_iterator(kSuite + "/" + dir))
            EXPECT_TRUE(listed.count(std::string(dir) + "/" + entry.path().filename().string()))
                << entry.path() << " has no row";
}

}  // namespace
