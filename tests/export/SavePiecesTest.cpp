// Saving the eight pieces and the directory-creation rule, on real directories under /tmp.
#include "BmpWriter.h"
#include "SystemText.h"
#include "system/Errors.h"
#include "SavePieces.h"
#include "TestBitmaps.h"

#include "Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

using namespace vardolin;
using namespace vardolin::test;
namespace fs = std::filesystem;

namespace {

// The colour grows by 1 per column and 7 per row, so neighbouring pixels differ and a shifted or
// swapped row shows up in the file's bytes.
TBitmap MakePiece(int w, int h, uint32_t colour)
{
    return MakeBitmap(pf32bit, w, h, [colour](int x, int y) { return colour + uint32_t(x + 7 * y); });
}

// A fresh directory per test, and the current directory moved into it (the rule and the save
// resolve relative names against it); both undone afterwards.
class InTempDir : public ::testing::Test {
protected:
    // The old current directory is noted before the move, as TearDown has to return there.
    void SetUp() override
    {
        base_ = testkit::MakeTempDir("vardolin-save");
        previous_ = fs::current_path();
        fs::current_path(base_);
    }
    void TearDown() override
    {
        // Leave first, remove second: otherwise the process would stand in a directory that is
        // gone, and Windows refuses to remove a current directory.
        fs::current_path(previous_);
        testkit::RemoveTree(base_.string());
    }
    // "$" stands for the test's directory
    std::string Expand(std::string text) const
    {
        // Every "$" is replaced, the search starting from the front each time, so the directory's
        // own path must not contain one.
        for (size_t at; (at = text.find('$')) != std::string::npos;)
            text.replace(at, 1, base_.string());
        return text;
    }
    fs::path base_, previous_;
};

// ---- the creation rule ----------------------------------------------------------------------

struct TCreateCase {
    // Also the suffix of the test's name, so it has to be unique and made of letters and digits.
    const char* name;
    std::vector<const char*> dirsBefore, filesBefore;  // relative to the test's directory
    // Handed to ForceDirectories after Expand, so "$/new" is absolute and "new" is relative to the
    // current directory, which is the same place.
    const char* directory;
    const char* error;  // nullptr: none
    // Relative to the test's directory as well; the first must be directories afterwards, the
    // second must not exist in any form.
    std::vector<const char*> existAfter, absentAfter;
};

// Errors name the level that failed, as a full path even for a relative request: "fil/sub" with a
// file "fil" in the way reports "$/fil". The root, "." and ".." succeed without making anything,
// while an empty name is an error.
const TCreateCase kCreateCases[] = {
    {"AbsoluteNew", {}, {}, "$/new", nullptr, {"new"}, {}},
    {"AbsoluteNested", {}, {}, "$/a/b/c", nullptr, {"a/b/c"}, {}},
    {"TrailingSlash", {}, {}, "$/t/", nullptr, {"t"}, {}},
    {"Existing", {"e/f"}, {}, "$/e/f", nullptr, {"e/f"}, {}},
    {"Root", {}, {}, "/", nullptr, {}, {}},
    {"RootWithTrailingSlash", {}, {}, "//", nullptr, {}, {}},
    {"Empty", {}, {}, "", "Unable to create directory", {}, {}},
    // relative names are created against the current directory
    {"RelativeNew", {}, {}, "new", nullptr, {"new"}, {}},
    {"RelativeNested", {}, {}, "rel/sub/deep", nullptr, {"rel/sub/deep"}, {}},
    {"RelativeBelowExisting", {"have"}, {}, "have/sub", nullptr, {"have/sub"}, {}},
    {"RelativeTrailingSlash", {}, {}, "rel/", nullptr, {"rel"}, {}},
    // relative names of one or two characters are created like longer ones
    {"RelativeOneCharacter", {}, {}, "o", nullptr, {"o"}, {}},
    {"RelativeTwoCharacters", {}, {}, "ab", nullptr, {"ab"}, {}},
    {"RelativeTwoCharactersTrailingSlash", {}, {}, "ab/", nullptr, {"ab"}, {}},
    {"RelativeBelowMissingTwoCharacters", {}, {}, "ab/c", nullptr, {"ab/c"}, {}},
    {"RelativeBelowExistingTwoCharacters", {"ab"}, {}, "ab/cde", nullptr, {"ab/cde"}, {}},
    // a run of separators is one, as every file manager takes it
    {"DoubledSeparators", {}, {}, "$//dd//ee///ff//", nullptr, {"dd/ee/ff"}, {}},
    {"DoubledSeparatorsRelative", {"have"}, {}, "have//x//y", nullptr, {"have/x/y"}, {}},
    {"DotExists", {}, {}, ".", nullptr, {}, {}},
    {"FileInTheWayShortRelative", {}, {"f"}, "f/x", "Cannot create directory \"$/f\". File exists", {}, {}},
    {"DotDotExists", {}, {}, "..", nullptr, {}, {}},
    // a file in the way is reported at once, and the levels inside it are not attempted
    {"FileInTheWay", {}, {"f"}, "$/f/sub/deeper", "Cannot create directory \"$/f\". File exists", {}, {"f/sub"}},
    {"FileAsTheTarget", {}, {"f"}, "$/f", "Cannot create directory \"$/f\". File exists", {}, {}},
    {"FileInTheWayRelative", {}, {"fil"}, "fil/sub", "Cannot create directory \"$/fil\". File exists", {}, {}},
#ifdef _WIN32
    // Windows: "\\" separates as "/" does, and the levels stop at a drive or a network share
    {"DriveRoot", {}, {}, "C:", nullptr, {}, {}},
    {"DriveRootWithBackslash", {}, {}, "C:\\", nullptr, {}, {}},
    {"BackslashNested", {}, {}, "$\\w\\x\\y", nullptr, {"w/x/y"}, {}},
    {"MixedSeparators", {}, {}, "$\\m/n\\o\\", nullptr, {"m/n/o"}, {}},
    {"RelativeBackslash", {}, {}, "rb\\sub", nullptr, {"rb/sub"}, {}},
    {"FileInTheWayBackslash", {}, {"g"}, "$\\g\\sub", "Cannot create directory \"$/g\". File exists", {}, {}},
#endif
};

// The temporary directory comes from one base and the case from the other, so each row starts in
// an empty directory of its own.
class CreateRule : public InTempDir, public ::testing::WithParamInterface<TCreateCase> {};

TEST_P(CreateRule, CreatesTheMissingLevels)
{
    const TCreateCase& c = GetParam();
    // The setup uses the standard library, not the function under test, and makes the outer levels
    // too: "e/f" needs no row for "e".
    for (const char* d : c.dirsBefore)
        fs::create_directories(base_ / d);
    for (const char* f : c.filesBefore)
        std::ofstream(base_ / f) << "in the way";

    // Stays empty when nothing is thrown, which is what a row with a null error expects. An
    // exception of another type is not caught here and fails the test.
    std::string error;
    try {
        ForceDirectories(Expand(c.directory));
    } catch (const EInOutError& e) {
        error = e.what();
    }
    EXPECT_EQ(error, c.error ? testkit::Sys(Expand(c.error)) : "");
    for (const char* d : c.existAfter)
        EXPECT_TRUE(fs::is_directory(base_ / d)) << d;
    // For "f/sub" below a plain file, exists answers false instead of throwing, so the row can ask
    // about a level inside a file.
    for (const char* d : c.absentAfter)
        EXPECT_FALSE(fs::exists(base_ / d)) << d;
}

INSTANTIATE_TEST_SUITE_P(Cases, CreateRule, ::testing::ValuesIn(kCreateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InTempDir, ALevelWithoutPermissionIsReported)
{
#ifdef _WIN32
    GTEST_SKIP() << "Unix permissions: a Windows folder's mode bits do not stop its owner";
#endif
    // Root is not held back by mode bits, so the call would succeed and there would be no error to
    // compare.
    if (geteuid() == 0)
        GTEST_SKIP() << "root may create directories anywhere; the file-in-the-way rows cover the report";
    fs::create_directories(base_ / "locked");
    // Read and execute without write: the folder can be entered and searched, but nothing can be
    // made in it.
    fs::permissions(base_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    std::string error;
    try {
        ForceDirectories((base_ / "locked/sub").string());
    } catch (const EInOutError& e) {
        error = e.what();
    }
    // Given back before the check, so that TearDown can clear the folder whatever the result.
    fs::permissions(base_ / "locked", fs::perms::owner_all);
    EXPECT_EQ(error, testkit::Sys(Expand("Cannot create directory \"$/locked/sub\". Permission denied")));
}

// A name the system cannot take is refused whole, before its outer levels are made.
TEST_F(InTempDir, ANameTooLongForTheSystemMakesNoLevel)
{
    struct TRow {
        const char* name;
        std::string directory;  // relative to the test's directory
        bool refused;
    };
    // 2100 levels of two bytes and the final "z" make 4201 bytes, past Linux's limit of 4096 for a
    // path, though each single name is one byte long.
    std::string deep;
    for (int level = 0; level < 2100; ++level)
        deep += "a/";
    // The order matters: the accepted row creates "ok", and the refused rows check that "ok" is
    // absent, so it has to come last.
    const TRow rows[] = {
        {"a path beyond the limit, level by level", deep + "z", true},
        {"a name of 256 bytes", "ok/" + std::string(256, 'n'), true},
#ifdef _WIN32
        // the full path of 260 UTF-16 units at most: one name of 255 is too long there
        {"a name of 255 bytes", "ok/" + std::string(255, 'n'), true},
#else
        {"a name of 255 bytes", "ok/" + std::string(255, 'n'), false},
#endif
    };
    for (const TRow& row : rows) {
        std::string error;
        try {
            ForceDirectories(row.directory);
        } catch (const EInOutError& e) {
            error = e.what();
        }
        if (!row.refused) {
            EXPECT_EQ(error, "") << row.name;
            EXPECT_TRUE(fs::is_directory(base_ / row.directory)) << row.name;
            continue;
        }
        // The message names the whole path asked for, not one level, since the refusal comes
        // before any level is tried.
        const std::string begins = "Cannot create directory \"" + (base_ / row.directory).string() + "\". ";
        EXPECT_EQ(error, testkit::Sys(begins + "File name too long")) << row.name;
        // "a" is the outermost level of the deep path and "ok" that of the long names; either one
        // would show that creation had begun.
        EXPECT_FALSE(fs::exists(base_ / "a")) << row.name;
        EXPECT_FALSE(fs::exists(base_ / "ok")) << row.name;
    }
}

// ---- the save loop --------------------------------------------------------------------------

class Save : public InTempDir {
protected:
    // Hides the base's SetUp, so it has to call it to get the directory.
    void SetUp() override
    {
        InTempDir::SetUp();
        for (size_t k = 0; k < PieceCount; ++k) {
            // Piece k is k + 1 pixels wide with a red of 30 * k, 210 for the last, so no two files
            // are equal and a piece saved under another's name is noticed.
            bitmaps_[k] = MakePiece(int(k) + 1, 3, RGB(uint8_t(30 * k), 0, 0));
            // Points into bitmaps_, so a test that assigns a new bitmap there changes what is
            // saved next, and one that sets a pointer changes only that piece.
            pieces_[k] = &bitmaps_[k];
        }
    }
    // Covers the kinds from first up to but not including last, in the order they are saved. It
    // compares with bitmaps_, not pieces_, so a test that swaps a pointer must leave that kind out
    // of the range.
    void ExpectWritten(const fs::path& dir, size_t first, size_t last) const
    {
        for (size_t k = first; k < last; ++k)
            EXPECT_EQ(testkit::ReadFile((dir / PieceFileName(TPieceKind(k))).string()), EncodeBmp(bitmaps_[k]))
                << PieceFileName(TPieceKind(k));
    }
    // The same half-open range, for the pieces after the one that stopped the save.
    void ExpectAbsent(const fs::path& dir, size_t first, size_t last) const
    {
        for (size_t k = first; k < last; ++k)
            EXPECT_FALSE(fs::exists(dir / PieceFileName(TPieceKind(k)))) << PieceFileName(TPieceKind(k));
    }
    // Saves whatever pieces_ points to at the moment and gives the message of the E that is
    // thrown, so that a test states type and text together.
    template <class E>
    std::string SaveError(const std::string& directory)
    {
        return MessageOf<E>([&] { SavePieces(directory, pieces_); });
    }
    std::array<TBitmap, PieceCount> bitmaps_;
    // Null stands for a preview without a picture; SetUp fills all of them.
    std::array<const TBitmap*, PieceCount> pieces_{};
};

// The separator is added without looking at the directory's end: "/tmp/out/" gives
// "/tmp/out//top.bmp" on Linux, and an empty directory gives "/right.bmp", a path from the root.
TEST(PieceFilePath, PlainConcatenation)
{
    // a column per system: the directory, then the system's separator, then the name
    struct TRow {
        const char* directory;
        TPieceKind kind;
        const char* linuxPath;
        const char* windowsPath;
    };
    for (const TRow& r : {TRow{"/tmp/out", pkLeftTop, "/tmp/out/topleft.bmp", "/tmp/out\\topleft.bmp"},
                          TRow{"/tmp/out/", pkTop, "/tmp/out//top.bmp", "/tmp/out/\\top.bmp"},
                          TRow{"/", pkRightBottom, "//bottomright.bmp", "/\\bottomright.bmp"},
                          TRow{"rel", pkLeftBottom, "rel/bottomleft.bmp", "rel\\bottomleft.bmp"},
                          TRow{"C:\\out", pkLeftBottom, "C:\\out/bottomleft.bmp", "C:\\out\\bottomleft.bmp"},
                          TRow{"", pkRight, "/right.bmp", "\\right.bmp"}}) {
#ifdef _WIN32
        EXPECT_EQ(PieceFilePath(r.directory, r.kind), r.windowsPath);
#else
        EXPECT_EQ(PieceFilePath(r.directory, r.kind), r.linuxPath);
#endif
    }
    // Listed in the order of TPieceKind, whose value is the index. The ranges in the save tests
    // rely on this order as well.
    const char* names[] = {"topleft.bmp", "top.bmp", "topright.bmp", "left.bmp",
                           "right.bmp", "bottomleft.bmp", "bottom.bmp", "bottomright.bmp"};
    for (TPieceKind kind : AllPieces)
        EXPECT_STREQ(PieceFileName(kind), names[kind]);
}

TEST_F(Save, WritesTheEightFilesUnderTheirNames)
{
    SavePieces(base_.string(), pieces_);
    ExpectWritten(base_, 0, PieceCount);
    // Counts every entry in the directory, so a ninth file of any name, such as a leftover
    // temporary one, would fail the test.
    size_t files = std::distance(fs::directory_iterator(base_), fs::directory_iterator());
    EXPECT_EQ(files, PieceCount);
}

TEST_F(Save, DoubledSeparatorAndRelativeDirectory)
{
    fs::create_directories(base_ / "out");
    SavePieces(base_.string() + "/out/", pieces_);
    ExpectWritten(base_ / "out", 0, PieceCount);
    fs::create_directories(base_ / "rel");
    SavePieces("rel", pieces_);
    ExpectWritten(base_ / "rel", 0, PieceCount);
}

// Two cases that look alike: a null pointer leaves the file as it is, whether there or not, while
// a bitmap without area replaces the old file with one of 0 bytes.
TEST_F(Save, PreviewsWithoutPicturePassedOverAndEmptyPiecesTruncate)
{
    std::ofstream(base_ / "top.bmp") << "an older top piece";
    std::ofstream(base_ / "left.bmp") << "an older left piece";
    pieces_[pkTop] = nullptr;
    pieces_[pkRightBottom] = nullptr;
    TBitmap empty(pf32bit);
    // 20 wide and 0 high: a piece that exists but has no pixels.
    empty.SetWidth(20);
    empty.SetHeight(0);
    pieces_[pkLeft] = &empty;

    SavePieces(base_.string(), pieces_);
    EXPECT_EQ(testkit::ReadFile((base_ / "top.bmp").string()).size(), std::string("an older top piece").size());
    EXPECT_FALSE(fs::exists(base_ / "bottomright.bmp"));
    EXPECT_TRUE(fs::exists(base_ / "left.bmp"));
    EXPECT_EQ(fs::file_size(base_ / "left.bmp"), 0u);
    // Right, bottom left and bottom: the save goes on after the empty left piece. Bottom right is
    // the excluded end, as it was set to null.
    ExpectWritten(base_, pkRight, pkRightBottom);
}

TEST_F(Save, SavingAgainReplacesEveryFile)
{
    SavePieces(base_.string(), pieces_);
    // New sizes and colours in the same bitmaps, to which pieces_ still points. Each file must
    // then equal the new encoding exactly, with nothing of the old one left behind it.
    for (size_t k = 0; k < PieceCount; ++k)
        bitmaps_[k] = MakePiece(2, int(k) + 2, RGB(0, uint8_t(20 * k), 9));
    SavePieces(base_.string(), pieces_);
    ExpectWritten(base_, 0, PieceCount);
}

TEST_F(Save, AnUncreatableLeftBmpStopsAfterTheFirstThree)
{
    // left.bmp as a directory: it cannot be opened for writing, even by root (a mode of 0444
    // would not stop root)
    fs::create_directories(base_ / "left.bmp");
    EXPECT_EQ(SaveError<EFCreateError>(base_.string()),
              testkit::Sys("Cannot create file \"" + base_.string() + "/left.bmp\". Is a directory"));
    // Top left, top and top right are complete, as pieces saved before the failure stay. left.bmp
    // is in neither range, being the directory made above.
    ExpectWritten(base_, 0, pkLeft);
    ExpectAbsent(base_, pkRight, PieceCount);
}

TEST_F(Save, AMissingDirectoryNamesTheFirstPieceWithAPicture)
{
    // With no picture there, top left is passed over without opening a file, so the first name to
    // fail is top.bmp. The save does not create "ab" itself, and the error gives the relative name
    // as a full path.
    pieces_[pkLeftTop] = nullptr;
    EXPECT_EQ(SaveError<EFCreateError>("ab"),
              testkit::Sys("Cannot create file \"" + base_.string() + "/ab/top.bmp\". No such file or directory"));
}

TEST_F(Save, AFullDeviceStopsTheSaveWithAWriteError)
{
#ifdef _WIN32
    GTEST_SKIP() << "/dev/full: Linux only";
#endif
    // Linux's /dev/full opens like a file but fails each write for lack of space, so the error
    // comes from writing and not from creating.
    fs::create_symlink("/dev/full", base_ / "topright.bmp");
    EXPECT_EQ(SaveError<EWriteError>(base_.string()), "Stream write error");
    // The third piece fails, so top left and top are whole and everything from left on was never
    // begun.
    ExpectWritten(base_, 0, pkRightTop);
    ExpectAbsent(base_, pkLeft, PieceCount);
}

TEST_F(Save, APieceTooLargeForTheFormatKeepsItsOldFile)
{
    std::ofstream(base_ / "top.bmp") << "kept";
    TBitmap huge(pf8bit);
    // 70000 * 70000 is 4,900,000,000 bytes, above the 4,294,967,295 that a 32-bit size field
    // holds. Only one pixel is allocated behind it, so the refusal must come from the dimensions,
    // before a row is read.
    huge.AdoptPixels(70000, 70000, pf8bit, TPixelAllocator::Default()->Allocate(1, 1, pf8bit, false), false);
    pieces_[pkTop] = &huge;
    EXPECT_EQ(SaveError<EOutOfResources>(base_.string()), testkit::Sys("File too large"));
    // Still the 4 bytes of "kept": the size is refused before the old file is opened and emptied.
    EXPECT_EQ(testkit::ReadFile((base_ / "top.bmp").string()).size(), 4u);
    ExpectWritten(base_, 0, pkTop);
    ExpectAbsent(base_, pkRightTop, PieceCount);
}

}  // namespace
