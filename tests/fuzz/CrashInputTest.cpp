// Inputs that the fuzz targets (fuzz/) found to crash, hang or exhaust the program, kept as the
// bytes they were (shortened to what shows the fault), each with the outcome it must have now.

#include "CutInput.h"
#include "SystemText.h"
#include "Replay.h"
#include "Files.h"

#include <gtest/gtest.h>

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
        options.PieceFormat = cut.pieceFormat;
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
        // minutes under the sanitizers (7.5 s without). The left edge's 1.5e9 rows are refused
        // now before any piece is cut.
        TCutCase{"WideEightBitPieces",
                 {0x1e, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x32, 0x00, 0x00, 0x00,
                  0x03, 0x00, 0x07, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x10, 0x10,
                  0x02, 0x00, 0x00, 0x5a, 0xdf, 0xb4, 0x6f, 0xc9, 0x23, 0xde, 0x38, 0x92},
                 {},
                 {},
                 "Cannot allocate memory"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
