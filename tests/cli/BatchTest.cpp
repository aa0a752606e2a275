// Batches: sources from lists (--files-from, -0), shards of one list (--shard), the report of a
// run read back by an independent JSON parser (Qt's), re-runs that redo nothing
// (--skip-existing), and libjpeg's warnings on standard error (--strict).
#include "InProcess.h"
#include "SliceCommand.h"
#include "SourceList.h"

#include "Bmp.h"
#include "Files.h"
#include "Jpeg.h"
#include "Pictures.h"
#include "Process.h"
#include "SystemText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace vardolin {
namespace {

namespace fs = std::filesystem;

using TempDir = testkit::TTempFolder;

// the command in-process, its standard output kept
using TRun = test::TFullRun;
using test::RunSliceWithInput;

// small pictures named NAME.bmp in `dir`, each of its own colours; their paths
std::vector<std::string> WritePictures(const TempDir& dir, const std::vector<std::string>& names)
{
    // The seed counts up from 1 in list order, so a picture's colours follow from its place in
    // `names`, not from its name: the first picture of each test's list has seed 1, the second
    // seed 2.
    std::vector<std::string> paths;
    uint32_t seed = 1;
    for (const std::string& name : names) {
        paths.push_back(dir / (name + ".bmp"));
        testkit::bmp::WriteBmp24(paths.back(), 48, 40, testkit::PlasmaRows(48, seed++));
    }
    return paths;
}

std::string Joined(const std::vector<std::string>& names, char separator)
{
    // The separator ends each name, the last one too: {"a", "b"} with '\n' gives "a\nb\n", and an
    // empty list gives "".
    std::string text;
    for (const std::string& name : names)
        text += name + separator;
    return text;
}

// the folders directly inside `dir`
std::set<std::string> FoldersIn(const std::string& dir)
{
    std::set<std::string> names;
    // With the error code the iterator does not throw on a folder that is missing but starts at
    // its end, so a run that wrote nothing counts as an empty set.
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(dir, ignored))
        if (entry.is_directory())
            names.insert(entry.path().filename().string());
    return names;
}

// --- lists ------------------------------------------------------------------------------------

struct TSplitCase {
    const char* name;
    std::string text;
    // Picks the separator handed to Split: true ends names at NUL bytes, false at line ends.
    bool nul;
    std::vector<std::string> names;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TSplitCase; a failing case is then shown by its name instead of by its bytes.
void PrintTo(const TSplitCase& c, std::ostream* os) { *os << c.name; }

class ListSplitTest : public testing::TestWithParam<TSplitCase> {};

TEST_P(ListSplitTest, GivesEachNameAsWritten)
{
    const TSplitCase& c = GetParam();
    EXPECT_EQ(TSourceList::Split(c.text, c.nul), c.names);
}

// The texts with NUL bytes give their length, since a std::string built from a plain literal would
// stop at the first NUL. "a\nb.png" and "c.png" are 7 and 5 characters, with two NULs 14. A text
// changed here needs its length counted again. The names become parts of test names, so they must
// be unique and hold no blanks or dashes.
INSTANTIATE_TEST_SUITE_P(Lists, ListSplitTest, testing::Values(
    TSplitCase{"Lines", "a.png\nb c.jpg\n", false, {"a.png", "b c.jpg"}},
    TSplitCase{"LastLineWithoutItsEnd", "a.png\nb.png", false, {"a.png", "b.png"}},
    TSplitCase{"WindowsLineEnds", "a.png\r\nb.png\r\n", false, {"a.png", "b.png"}},
    TSplitCase{"EmptyLinesPassedOver", "\n\na.png\n\n", false, {"a.png"}},
    TSplitCase{"BlanksAndDashesBelongToTheName", " a.png\n-j.png \n", false, {" a.png", "-j.png "}},
    TSplitCase{"NulSeparated", std::string("a\nb.png\0c.png\0", 14), true, {"a\nb.png", "c.png"}},
    TSplitCase{"NulKeepsCarriageReturns", std::string("a.png\r\0", 7), true, {"a.png\r"}},
    TSplitCase{"Empty", "", false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FilesFromTest, ListsJoinTheCommandLinesOwnSources)
{
    TempDir tmp;
    const std::vector<std::string> paths = WritePictures(tmp, {"a", "b", "c", "d"});
    // Two of the four paths go through the file, so that operand and list meet in one run; d is
    // left for the run that reads standard input.
    const std::string list = Joined({paths[1], paths[2]}, '\n');
    testkit::WriteFileAt(tmp / "list", list.data(), list.size());

    // an operand and a file of lines, then standard input NUL-separated: each in its folder
    TRun run = RunSliceWithInput({paths[0], "--files-from", tmp / "list", tmp / "out"});
    EXPECT_EQ(run.status, 0) << run.err;
    // "-" takes the list from standard input, here the second argument of the call. The run goes
    // to the same folder as the one before, so the set checked below also shows that the first
    // run's folders stay.
    run = RunSliceWithInput({"--files-from", "-", "-0", tmp / "out"}, Joined({paths[3]}, '\0'));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(FoldersIn(tmp / "out"), (std::set<std::string>{"a", "b", "c", "d"}));
    for (const char* name : {"a", "b", "c", "d"})
        EXPECT_TRUE(fs::exists(tmp / "out/" + name + "/topleft.bmp")) << name;
}

TEST(FilesFromTest, AListOfOneStillGivesTheSourceItsFolder)
{
    TempDir tmp;
    const std::vector<std::string> paths = WritePictures(tmp, {"only"});
    // A single picture given as an operand is cut straight into the output folder, as the JPEG
    // tests below rely on. Named by a list it gets a folder of its own, so where pieces land does
    // not hang on how long the list happens to be.
    TRun run = RunSliceWithInput({"--files-from", "-", tmp / "out"}, paths[0] + "\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::exists(tmp / "out/only/top.bmp"));
    EXPECT_FALSE(fs::exists(tmp / "out/top.bmp"));
}

TEST(FilesFromTest, AnEmptyListDoesNothing)
{
    TempDir tmp;
    // Two line ends hold no name, so there is nothing to cut: the run succeeds silently and does
    // not even create the output folder.
    TRun run = RunSliceWithInput({"--files-from", "-", tmp / "out"}, "\n\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(fs::exists(tmp / "out"));
}

TEST(FilesFromTest, AListThatCannotBeReadEndsTheRunBeforeAnything)
{
    TempDir tmp;
    const std::vector<std::string> paths = WritePictures(tmp, {"a"});
    // The operand is a good picture, so a missing output folder shows that the list is read before
    // any cutting starts. Status 2 stands for a run that ended this way; a run that went on past a
    // failed source gives 1.
    TRun run = RunSliceWithInput({paths[0], "--files-from", tmp / "missing", tmp / "out"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(testkit::Sys("Cannot open file \"" + tmp / "missing" + "\". No such file or directory")),
              std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(tmp / "out"));
}

// --- shards -----------------------------------------------------------------------------------

TEST(ShardTest, EveryNumberOfShardsCoversEachSourceOnce)
{
    TempDir tmp;
    // Eleven names out of order: 11 divides evenly by none of 2 to 5, so the shards cannot all be
    // of one size.
    const std::vector<std::string> names = {"k", "b", "i", "a", "g", "c", "j", "e", "h", "d", "f"};
    std::vector<std::string> paths = WritePictures(tmp, names);
    // the machines' lists in different orders: the sort makes them agree
    std::vector<std::string> reversed(paths.rbegin(), paths.rend());
    for (int count = 1; count <= 5; ++count) {
        std::map<std::string, int> cut;
        for (int index = 0; index < count; ++index) {
            // A folder for each shard, such as out-3-1 for "1/3", keeps a source that two shards
            // both cut visible as two folders.
            const std::string out = tmp / ("out-" + std::to_string(count) + "-" + std::to_string(index));
            const std::string shard = std::to_string(index) + "/" + std::to_string(count);
            // Odd shards get the list backwards. Position 0 is then "k" for one shard and "f" for
            // the next, so shares taken by position from the unsorted lists would not fit
            // together.
            TRun run = RunSliceWithInput({"--shard", shard, "--files-from", "-", out}, Joined(index % 2 ? reversed : paths, '\n'));
            ASSERT_EQ(run.status, 0) << shard << ": " << run.err;
            for (const std::string& folder : FoldersIn(out))
                ++cut[folder];
        }
        // The size finds sources that no shard cut, as these have no entry in the map; the loop
        // after it finds those cut more than once.
        ASSERT_EQ(cut.size(), names.size()) << count << " shards";
        for (const auto& [name, times] : cut)
            EXPECT_EQ(times, 1) << name << " in " << count << " shards";
    }
}

TEST(ShardTest, ThePositionsOfAllShardsAreEachPositionOnce)
{
    // The sizes take in an empty list and lists shorter than the number of shards: one source
    // among 7 shards leaves six of them with nothing.
    for (size_t size : {0u, 1u, 4u, 5u, 23u})
        for (int count = 1; count <= 7; ++count) {
            // One counter for each position; at() throws on a position past the end, which fails
            // the test instead of writing outside the vector.
            std::vector<int> seen(size);
            for (int index = 0; index < count; ++index)
                for (size_t at : TSourceList::Shard(size, index, count))
                    ++seen.at(at);
            // There are `size` counters, so finding `size` ones means that no position was left
            // out or given twice. For size 0 this is 0 == 0.
            EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), ptrdiff_t(size)) << size << " in " << count;
        }
}

// --- the report -------------------------------------------------------------------------------

// each line of `text` as a JSON object, by its source
std::map<std::string, QJsonObject> ReportLines(const std::string& text)
{
    // The source is the key, so two lines for one source end up as one entry, the later. Tests
    // that care about the number of lines have to count them in the text as well.
    std::map<std::string, QJsonObject> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and so
        // cannot stand in a function that returns the map.
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
        EXPECT_TRUE(doc.isObject()) << line;
        const QJsonObject object = doc.object();
        lines[object["source"].toString().toStdString()] = object;
    }
    return lines;
}

std::vector<std::string> Files(const QJsonObject& line)
{
    // Keeps the order of the report, which the tests compare. A line without "files" gives an
    // empty vector, as Qt turns a missing value into an empty array.
    std::vector<std::string> files;
    for (const QJsonValue& file : line["files"].toArray())
        files.push_back(file.toString().toStdString());
    return files;
}

TEST(ReportTest, OneLineASourceForOkFailedAndSkipped)
{
    TempDir tmp;
    const std::vector<std::string> paths = WritePictures(tmp, {"a", "b"});
    const std::string broken = tmp / "broken.png";
    testkit::WriteFileAt(broken, "not a png", 9);
    const std::string report = tmp / "report.jsonl";

    TRun first = RunSliceWithInput({"--report", report, paths[0], broken, tmp / "out"});
    // One source failed and the other was still cut: status 1. The report went to a file, so
    // standard output stays empty.
    EXPECT_EQ(first.status, 1);
    EXPECT_EQ(first.out, "");
    std::map<std::string, QJsonObject> lines = ReportLines(testkit::ReadText(report));
    ASSERT_EQ(lines.size(), 2u) << testkit::ReadText(report);
    const QJsonObject ok = lines[paths[0]];
    EXPECT_EQ(ok["status"].toString(), "ok");
    EXPECT_EQ(ok["message"].toString(), "");
    // the system's separators: on Windows the folder of a source is joined with "\"
    EXPECT_EQ(fs::path(ok["directory"].toString().toStdString()).make_preferred(),
              fs::path(tmp / "out/a").make_preferred());
    // The names are relative to "directory" and run row by row from the top left, eight pieces
    // without a centre.
    EXPECT_EQ(Files(ok), (std::vector<std::string>{"topleft.bmp", "top.bmp", "topright.bmp", "left.bmp",
                                                    "right.bmp", "bottomleft.bmp", "bottom.bmp", "bottomright.bmp"}));
    for (const std::string& file : Files(ok))
        EXPECT_TRUE(fs::exists(tmp / "out/a/" + file)) << file;
    // The default of -1 makes a missing or non-numeric "seconds" fail the check, where Qt's own
    // default of 0 would pass it.
    EXPECT_GE(ok["seconds"].toDouble(-1), 0.0);
    const QJsonObject failed = lines[broken];
    EXPECT_EQ(failed["status"].toString(), "failed");
    // the message of its line on standard error
    EXPECT_NE(first.err.find(broken + ": " + failed["message"].toString().toStdString() + "\n"), std::string::npos)
        << first.err;
    EXPECT_TRUE(Files(failed).empty());

    // to standard output, skipping what is written: the report file is replaced, not added to
    TRun again = RunSliceWithInput({"--report", "-", "--skip-existing", paths[0], paths[1], tmp / "out"});
    EXPECT_EQ(again.status, 0) << again.err;
    lines = ReportLines(again.out);
    ASSERT_EQ(lines.size(), 2u) << again.out;
    EXPECT_EQ(lines[paths[0]]["status"].toString(), "ok") << "the first run wrote no slices.json";
    EXPECT_EQ(lines[paths[1]]["status"].toString(), "ok");
    // The file still holds the lines of a and the broken source. Lines for a and b added to them
    // would give three sources; replaced, there are two. Both sources now have the slices.json
    // that the run before wrote, so both are skipped.
    again = RunSliceWithInput({"--report", report, "--skip-existing", paths[0], paths[1], tmp / "out"});
    lines = ReportLines(testkit::ReadText(report));
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& path : {paths[0], paths[1]}) {
        EXPECT_EQ(lines[path]["status"].toString(), "skipped") << path;
        // A skipped source still lists its files, with slices.json last.
        EXPECT_EQ(Files(lines[path]).back(), "slices.json");
    }
}

TEST(ReportTest, LinesOfManyJobsStayWhole)
{
    TempDir tmp;
    std::vector<std::string> names;
    // 24 pictures that can be cut and 8 paths that do not exist make 32 sources, so lines of both
    // outcomes are written while eight jobs run.
    for (int i = 0; i < 24; ++i)
        names.push_back("picture-with-a-long-name-" + std::to_string(i));
    std::vector<std::string> args = WritePictures(tmp, names);
    for (int i = 0; i < 8; ++i)
        args.push_back(tmp / ("missing-" + std::to_string(i) + ".png"));
    args.insert(args.begin(), {"-j", "8", "--report", "-"});
    args.push_back(tmp / "out");
    TRun run = RunSliceWithInput(args);
    EXPECT_EQ(run.status, 1);
    const std::map<std::string, QJsonObject> lines = ReportLines(run.out);
    // Two counts are needed: 32 keys show that no source is missing, and 32 line ends that none
    // has a second line. A line broken up by another job would already fail to parse in
    // ReportLines.
    EXPECT_EQ(lines.size(), 32u) << run.out;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 32);
}

TEST(ReportTest, AReportThatCannotBeCreatedEndsTheRunBeforeAnything)
{
    TempDir tmp;
    const std::vector<std::string> paths = WritePictures(tmp, {"a"});
    // The folder of the report does not exist, so the file cannot be created. As with an
    // unreadable list, the run ends with status 2 before the good picture is cut.
    TRun run = RunSliceWithInput({"--report", tmp / "no/such/report", paths[0], tmp / "out"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("Cannot create file"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(tmp / "out"));
}

// --- re-runs ----------------------------------------------------------------------------------

#ifndef _WIN32
// the file's identity: a piece written again is a new file renamed over the old
ino_t Inode(const std::string& path)
{
    // `struct` is needed because the function stat hides the type of the same name. A file that
    // cannot be looked up gives 0.
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(SkipExistingTest, ARerunRedoesNothingAndAChangeRedoesItsSource)
{
    TempDir tmp;
    const std::vector<std::string> paths = WritePictures(tmp, {"a", "b", "c"});
    // The value of --top-size has to stay at index 2, as the last part of the test changes it
    // there.
    std::vector<std::string> args = {"--skip-existing", "--top-size", "7"};
    args.insert(args.end(), paths.begin(), paths.end());
    args.push_back(tmp / "out");
    ASSERT_EQ(RunSliceWithInput(args).status, 0);
    // Taken after the first run and never updated, so later checks compare with the files of that
    // run. An old piece keeps its number until the new one replaces it, so the two differ for
    // certain after one rewrite; after a second, a freed number could come back. Each piece is
    // therefore checked after its first rewrite.
    std::map<std::string, ino_t> before;
    for (const char* name : {"a", "b", "c"})
        for (const char* file : {"topleft.bmp", "bottomright.bmp", "slices.json"})
            before[std::string(name) + "/" + file] = Inode(tmp / "out/" + name + "/" + file);

    // the same run again writes no file
    TRun again = RunSliceWithInput(args);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, "");
    for (const auto& [file, inode] : before)
        EXPECT_EQ(Inode(tmp / "out/" + file), inode) << file << " was written again";

    // a source written since, a piece gone, other values: cut again
    testkit::bmp::WriteBmp24(paths[0], 48, 40, testkit::PlasmaRows(48, 9));
    fs::remove(tmp / "out/b/top.bmp");
    again = RunSliceWithInput(args);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(Inode(tmp / "out/a/topleft.bmp"), before["a/topleft.bmp"]);
    // Only top.bmp was removed, yet topleft.bmp is new too: a source that lacks one piece is cut
    // again as a whole.
    EXPECT_NE(Inode(tmp / "out/b/topleft.bmp"), before["b/topleft.bmp"]);
    EXPECT_TRUE(fs::exists(tmp / "out/b/top.bmp"));
    // Nothing about c changed, so it is skipped even while a and b are cut again in the same run.
    EXPECT_EQ(Inode(tmp / "out/c/topleft.bmp"), before["c/topleft.bmp"]);
    // Other values make the pieces of all sources out of date, so now c is cut again as well.
    args[2] = "8";
    ASSERT_EQ(RunSliceWithInput(args).status, 0);
    EXPECT_NE(Inode(tmp / "out/c/topleft.bmp"), before["c/topleft.bmp"]);
}
#endif

// every kind of output is found again: the pieces of either format, a nine-patch and its NAME.json
class SkipEachOutputTest : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(SkipEachOutputTest, ASecondRunSkipsEverySource)
{
    TempDir tmp;
    const std::vector<std::string> paths = WritePictures(tmp, {"a", "b"});
    // The parameter holds just the options that choose the kind of output. What both runs share is
    // added behind it, with the output folder last.
    std::vector<std::string> args = GetParam();
    for (const char* option : {"--skip-existing", "--report", "-"})
        args.push_back(option);
    args.insert(args.end(), paths.begin(), paths.end());
    args.push_back(tmp / "out");
    TRun first = RunSliceWithInput(args);
    ASSERT_EQ(first.status, 0) << first.err;
    TRun second = RunSliceWithInput(args);
    EXPECT_EQ(second.status, 0) << second.err;
    std::map<std::string, QJsonObject> before = ReportLines(first.out), after = ReportLines(second.out);
    ASSERT_EQ(after.size(), 2u) << second.out;
    for (const std::string& path : paths) {
        EXPECT_EQ(before[path]["status"].toString(), "ok") << path;
        EXPECT_EQ(after[path]["status"].toString(), "skipped") << path;
        // The skipped run has to report the same files in the same order as the run that wrote
        // them, so a reader of the report need not care which of the two it was.
        EXPECT_EQ(Files(after[path]), Files(before[path])) << path;
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, SkipEachOutputTest, testing::Values(
    std::vector<std::string>{},
    std::vector<std::string>{"--format", "png", "--nine"},
    std::vector<std::string>{"--format", "9png", "--top-size", "8", "--bottom-size", "8", "--left-size", "8",
                             "--right-size", "8"}));

// --- causes ----------------------------------------------------------------------------------

TEST(CauseTest, AFolderGivenAsASourceIsToldAsOne)
{
    TempDir tmp;
    const std::vector<std::string> paths = WritePictures(tmp, {"a"});
    // The name ends like a picture's, so the extension alone cannot tell that this is a folder.
    fs::create_directory(tmp / "pictures.png");
    TRun run = RunSliceWithInput({tmp / "pictures.png", paths[0], tmp / "out"});
    EXPECT_EQ(run.status, 1);
    // Compared as a whole, so this one line is all the run may say; the picture after the folder
    // is cut without a word.
    EXPECT_EQ(run.err, "vardolin-slice: " + tmp / "pictures.png" + ": Is a folder, not a picture file.\n");
    EXPECT_FALSE(fs::exists(tmp / "out/pictures"));
    EXPECT_TRUE(fs::exists(tmp / "out/a/topleft.bmp"));
}

// --- JPEG warnings ----------------------------------------------------------------------------

TEST(JpegWarningTest, ACutShortFileWarnsAndFailsUnderStrict)
{
    TempDir tmp;
    const std::string whole = tmp / "whole.jpg";
    testkit::jpeg::WriteJpeg(whole, 96, 80, testkit::PlasmaRows(96, 3));
    const std::vector<uint8_t> bytes = testkit::ReadFile(whole);
    const std::string cut = tmp / "cut.jpg";
    // Half of the bytes keep the start of the file, enough for a picture to be decoded, but not
    // its end.
    testkit::WriteFileAt(cut, bytes.data(), bytes.size() / 2);

    TRun run = RunSliceWithInput({whole, tmp / "whole"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "") << "a whole file has nothing to warn of";

    run = RunSliceWithInput({cut, tmp / "cut"});
    // Without --strict a warning does not count as a failure: the status stays 0 and the pieces
    // are written, down to the bottom row.
    EXPECT_EQ(run.status, 0);
    // libjpeg's own texts, the first its end-of-file warning (it may go on to the data it missed)
    EXPECT_EQ(run.err.rfind("vardolin-slice: " + cut + ": warning: Premature end of JPEG file\n", 0), 0u) << run.err;
    EXPECT_TRUE(fs::exists(tmp / "cut/bottom.bmp"));

    // The same file and the same libjpeg text, now as an error: "warning: " is gone from the line
    // and the status is 1.
    run = RunSliceWithInput({"--strict", "--report", "-", cut, tmp / "strict"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("vardolin-slice: " + cut + ": Premature end of JPEG file"), std::string::npos) << run.err;
    // Looks at the raw text instead of parsing it, so it also depends on the blank after the
    // colon.
    EXPECT_NE(run.out.find("\"status\": \"failed\""), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(tmp / "strict/topleft.bmp")) << "nothing is written of a failed source";
}

}  // namespace
}  // namespace vardolin
