// One source's job run by itself, as the layout window runs it: no command line around it.
#include "SliceJob.h"

#include "system/Errors.h"

#include "Files.h"
#include "Png.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace vardolin;
namespace fs = std::filesystem;

namespace {

// a 64 x 48 RGB picture with a 6-pixel frame of its own colour around a gradient
std::string WriteFramed(const testkit::TTempFolder& tmp)
{
    const std::string path = tmp / "framed.png";
    testkit::png::WritePngRgb(path, 64, 48, [](int y, uint8_t* row) {
        for (int x = 0; x < 64; ++x) {
            const bool frame = x < 6 || y < 6 || x >= 58 || y >= 42;
            row[3 * x] = frame ? 200 : uint8_t(x * 4);
            row[3 * x + 1] = frame ? 30 : uint8_t(y * 5);
            row[3 * x + 2] = frame ? 90 : uint8_t(x + y);
        }
    });
    return path;
}

std::vector<std::string> FilesIn(const std::string& directory)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct TJobCase {
    const char* name;
    std::function<void(TSliceJob&)> set;
    std::vector<std::string> files;  // what the directory holds afterwards, sorted
};

class SliceJobTest : public testing::TestWithParam<TJobCase> {};

// The files the result names are those in the directory, in the job's own order, and
// slices.json is the text of the values resolved for the picture.
TEST_P(SliceJobTest, WritesTheFilesItNames)
{
    const TJobCase& c = GetParam();
    testkit::TTempFolder tmp;
    const std::string source = WriteFramed(tmp);
    TSliceJob job;
    job.Kinds.fill(vkGiven);
    c.set(job);
    const std::string directory = tmp / "out" + "/deeper";
    const TSliceResult result =
        SliceSource(source, directory, job, TSliceJob::RunOptions(32, job.NinePatch ? pffBmp : job.Format));
    EXPECT_EQ(FilesIn(directory), c.files);
    std::vector<std::string> named = result.Files;
    std::sort(named.begin(), named.end());
    EXPECT_EQ(named, c.files);
    EXPECT_EQ(result.Warnings, std::vector<std::string>());
    if (!job.Json)
        return;
    const std::optional<TSliceParams> suggestion =
        job.Suggest ? std::optional<TSliceParams>(TSliceParams{6, 6, 6, 6}) : std::nullopt;
    const TSliceParams params = job.ParamsFor(64, 48, suggestion);
    const testkit::Bytes written = testkit::ReadFile(directory + "/" + job.SliceDataName(source));
    EXPECT_EQ(std::string(written.begin(), written.end()),
              SliceDataText(source, 64, 48, params, job.Format, !job.NinePatch));
}

INSTANTIATE_TEST_SUITE_P(Jobs, SliceJobTest, testing::Values(
    TJobCase{"BmpPieces", [](TSliceJob&) {},
             {"bottom.bmp", "bottomleft.bmp", "bottomright.bmp", "left.bmp", "right.bmp", "top.bmp",
              "topleft.bmp", "topright.bmp"}},
    TJobCase{"PngPiecesCentreAndJson",
             [](TSliceJob& job) {
                 job.Format = pffPng;
                 job.Params.Center = true;
                 job.Json = true;
             },
             {"bottom.png", "bottomleft.png", "bottomright.png", "center.png", "left.png", "right.png",
              "slices.json", "top.png", "topleft.png", "topright.png"}},
    // the suggested frame, the lengths the whole middle: the nine-patch and NAME.json beside it
    TJobCase{"SuggestedNinePatch",
             [](TSliceJob& job) {
                 job.Kinds.fill(vkDefault);
                 job.Suggest = true;
                 job.NinePatch = true;
                 job.Json = true;
             },
             {"framed.9.png", "framed.json"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A job that fails after the load (sizes that leave the nine-patch no middle) creates nothing,
// not even the directory.
TEST(SliceJobFailureTest, NothingIsCreatedWhenTheOutputCannotBeMade)
{
    testkit::TTempFolder tmp;
    const std::string source = WriteFramed(tmp);
    TSliceJob job;
    job.Kinds.fill(vkGiven);
    job.Params.LeftSize = job.Params.RightSize = 40;
    job.NinePatch = true;
    job.Json = true;
    EXPECT_THROW(SliceSource(source, tmp / "out", job, TSliceJob::RunOptions(32)), EConvertError);
    EXPECT_FALSE(fs::exists(tmp / "out"));
}

}  // namespace
