// Inputs that the fuzz targets (fuzz/) found to crash, hang or exhaust the program, kept as the
// bytes they were (shortened to what shows the fault), each with the outcome it must have now.

#include "CutInput.h"
#include "SystemText.h"
#include "Replay.h"
#include "Files.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using namespace vardolin;
using Bytes = std::vector<uint8_t>;

namespace {

// ---- fuzz_cut ----

struct TCutCase {
    const char* name;
    Bytes input;                       // fuzz_cut's layout (fuzz/CutInput.h)
    std::vector<TPieceKind> received;  // the pieces handed over, in order
    std::vector<std::pair<int, int>> sizes;  // their width and height
    const char* message;               // the error that ended the cut ("" for none)
};

void PrintTo(const TCutCase& c, std::ostream* os) { *os << c.name; }

// fuzz_cut's bytes: the eight values, the source's size, the two formats (2: 8 bits), then the
// source's first rows, their colours made up of the position so that neighbours differ
Bytes CutBytes(const std::array<int32_t, 8>& values, uint8_t width, uint8_t height, uint8_t sourceFormat,
               uint8_t pieceFormat, int colouredRows)
{
    Bytes bytes;
    for (int32_t v : values)
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(uint8_t(uint32_t(v) >> shift));
    bytes.insert(bytes.end(), {width, height, sourceFormat, pieceFormat});
    for (int y = 0; y < colouredRows; ++y)
        for (int x = 0; x < width; ++x)
            bytes.insert(bytes.end(), {uint8_t(x * 7), uint8_t(y * 25), uint8_t(x * y)});
    return bytes;
}

class CutFinding : public testing::TestWithParam<TCutCase> {};

TEST_P(CutFinding, EndsWithItsOutcome)
{
    const TCutCase& c = GetParam();
    TLoadOptions options = regress::TestOptions();
    fuzzinput::TCutInput cut;
    ASSERT_TRUE(fuzzinput::DecodeCutInput(c.input.data(), c.input.size(), cut));
    std::vector<TPieceKind> received;
    std::vector<std::pair<int, int>> sizes;
    std::string message;
    try {
        options.Cut.PieceFormat = cut.pieceFormat;
        CutPieces(cut.picture, cut.params, options, [&](TPieceKind kind, const TBitmap& piece) {
            received.push_back(kind);
            sizes.emplace_back(piece.Width(), piece.Height());
        });
    } catch (const EOutOfResources& e) {
        message = e.Message();
    }
    EXPECT_EQ(received, c.received);
    EXPECT_EQ(sizes, c.sizes);
    EXPECT_EQ(message, testkit::Sys(c.message));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, CutFinding,
    testing::Values(
        // Pieces of half a million pixels' width into 8 bits, from a 35 x 222 source: the nearest
        // palette entry's cache compared the whole palette at every pixel, and the cut took
        // minutes under the sanitizers (7.5 s without). These bytes ask for a left edge of 1.5e9
        // rows, which is refused before any piece is cut; WideEightBitPiecesCut below is the
        // same kind of cut within the ceiling.
        TCutCase{"WideEightBitPiecesRefused",
                 {0x1e, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x32, 0x00, 0x00, 0x00,
                  0x03, 0x00, 0x07, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x10, 0x10,
                  0x02, 0x00, 0x00, 0x5a, 0xdf, 0xb4, 0x6f, 0xc9, 0x23, 0xde, 0x38, 0x92},
                 {},
                 {},
                 "Cannot allocate memory"},
        // The same widths with short edges: almost ten million pixels of 8-bit pieces (about
        // 19 MB for the cut), each taken to its nearest palette entry, the source's own colours
        // in the first rows and white beyond them. A pixel that costs the whole palette again
        // makes this case, and the suite, take seconds instead of a fraction of one.
        TCutCase{"WideEightBitPiecesCut",
                 CutBytes({8, 1, 50, 458755, 524288, 524288, 10, 2}, 35, 222, 2, 2, 10),
                 {pkLeftTop, pkTop, pkRightTop, pkLeft, pkRight, pkLeftBottom, pkBottom, pkRightBottom},
                 {{50, 8}, {524288, 8}, {458755, 8}, {50, 10}, {458755, 2}, {50, 1}, {524288, 1}, {458755, 1}},
                 ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
