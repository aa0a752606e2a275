#include "SliceJob.h"

#include "Cut.h"
#include "ExactSamples.h"
#include "FolderLock.h"
#include "Picture.h"
#include "SliceData.h"
#include "StraightColours.h"
#include "Suggest.h"
#include "WholeFile.h"
#include "system/SystemFiles.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <span>

namespace vardolin {

const std::array<const char*, 8> TSliceJob::ValueOptionNames = {
    "--top-size", "--bottom-size", "--left-size", "--right-size",
    "--top-len",  "--bottom-len",  "--left-len",  "--right-len"};

std::string SourceName(const std::string& source)
{
    std::string base = source.substr(FileNameStart(source));
    size_t dot = base.rfind('.');
    std::string name = dot == std::string::npos ? base : base.substr(0, dot);
    if (name.empty() || name == "." || name == "..")
        name = base;
    return name;
}

bool TSliceJob::ValuesFollowPicture() const
{
    return Suggest || Nine || std::find(Kinds.begin(), Kinds.end(), vkAuto) != Kinds.end();
}

TSliceParams TSliceJob::ParamsFor(int W, int H, const std::optional<TSliceParams>& suggestion) const
{
    TSliceParams p = Params;
    bool lengthAuto[8] = {};
    for (size_t i = 0; i < Kinds.size(); ++i) {
        if (Kinds[i] == vkAuto || (Kinds[i] == vkDefault && i >= FirstLength && (Nine || Suggest))) {
            lengthAuto[i] = true;  // the suggestion's lengths are the whole middle too
        } else if (Kinds[i] == vkDefault && Suggest && i < FirstLength) {
            if (!suggestion)
                throw Exception("No border of the picture repeats along its edges (--auto): give the sizes");
            p.*ValueFields[i] = (*suggestion).*ValueFields[i];
        }
    }
    // in 64 bits, then held to 32: sizes may be anything a number can be; 0 where the bands leave
    // no middle, an empty piece as the middle piece is then
    auto middle = [](int side, int a, int b) { return int(std::clamp<int64_t>(int64_t(side) - a - b, 0, INT32_MAX)); };
    if (lengthAuto[4]) p.TopLen = middle(W, p.LeftSize, p.RightSize);
    if (lengthAuto[5]) p.BottomLen = middle(W, p.LeftSize, p.RightSize);
    if (lengthAuto[6]) p.LeftLen = middle(H, p.TopSize, p.BottomSize);
    if (lengthAuto[7]) p.RightLen = middle(H, p.TopSize, p.BottomSize);
    return p;
}

std::vector<std::string> TSliceJob::ReachWarnings(const TSliceParams& p, int W, int H) const
{
    // each value: where its piece starts, the side it runs along, and which side that is
    struct TReach {
        int64_t start;
        int size;
        const char* side;
    };
    const std::array<TReach, 8> reaches = {{{0, H, "height"},
                                            {0, H, "height"},
                                            {0, W, "width"},
                                            {0, W, "width"},
                                            {p.LeftSize, W, "width"},
                                            {p.LeftSize, W, "width"},
                                            {p.TopSize, H, "height"},
                                            {p.TopSize, H, "height"}}};
    std::vector<std::string> warnings;
    for (size_t i = 0; i < reaches.size(); ++i) {
        const TReach& r = reaches[i];
        const int value = p.*ValueFields[i];
        // Only a value given is named: the defaults reach past every small icon of a batch. A
        // length is blamed only where its piece starts inside the picture: else the size is.
        if (Kinds[i] != vkGiven || value <= 0 || r.start < 0 || r.start > r.size || r.start + value <= r.size)
            continue;
        const std::string reach = r.start > 0 ? std::to_string(r.start) + " + " + std::to_string(value)
                                              : std::to_string(value);
        warnings.push_back(std::string(ValueOptionNames[i]) + " " + std::to_string(value) +
                           " reaches past the picture (" + reach + " > its " + r.side + " " +
                           std::to_string(r.size) + ")");
    }
    return warnings;
}

std::string TSliceJob::SliceDataName(const std::string& source) const
{
    return NinePatch ? SourceName(source) + ".json" : SliceDataFileName;
}

std::vector<std::string> TSliceJob::OutputFiles(const std::string& source, const TSliceParams& params) const
{
    std::vector<std::string> files;
    if (NinePatch)
        files.push_back(NinePatchFileName(SourceName(source)));
    else
        for (TPieceKind kind : CutPieceKinds(params))
            files.push_back(PieceFileName(kind, Format));
    if (Json)
        files.push_back(SliceDataName(source));
    return files;
}

TLoadOptions TSliceJob::RunOptions(int depth, TPieceFileFormat format)
{
    TLoadOptions options;
    options.Display.Depth = depth;
    options.Cut.PieceFormat = TPixelFormat(depth);
    // what cannot be cut (an icon) is refused without decoding its images
    options.Cut.Only = true;
    // a source that is a named pipe is read once its writer comes, as a pipeline expects
    options.Read.WaitForWriter = true;
    // PNG pieces are exact crops of the files' own samples
    options.Cut.ExactSamples = format == pffPng;
    return options;
}

std::string SliceDataText(const std::string& source, int width, int height, const TSliceParams& params,
                          TPieceFileFormat format, bool listPieces)
{
    std::vector<TSlicedPiece> pieces;
    for (const TPieceRect& r : CutRects(params, width, height))
        if (listPieces)
            pieces.push_back({r.kind, r.rect, PieceFileName(r.kind, format)});
    return SliceDataJson(source, width, height, params, pieces);
}

void WriteSliceData(const std::string& source, const std::string& directory, int width, int height,
                    const TSliceParams& params, TPieceFileFormat format, bool listPieces,
                    const std::string& fileName)
{
    const std::string text = SliceDataText(source, width, height, params, format, listPieces);
    WriteWholeFile(JoinPath(directory, fileName),
                   std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

namespace {

// What the reader mended in the picture, which the cut or the nine-patch has decoded by now;
// under Strict the first of them fails the source before anything of it is written.
std::vector<std::string> ReaderWarnings(const TPicture& picture, const TSliceJob& job)
{
    const std::vector<std::string> warnings = picture.Graphic() ? picture.Graphic()->Warnings() : std::vector<std::string>();
    if (job.Strict && !warnings.empty())
        throw EStrictWarning(warnings.front() + " (--strict fails a source with a warning)");
    return warnings;
}

// a nine-patch, or pieces and slices.json: all pieces are cut before the first file is written,
// so a failing cut writes nothing. `cutFrom` is the picture whose graphic the cut takes (the
// source bitmap, where the suggestion has made it already); `picture` gives the PNG pieces'
// samples (loaded with Cut.ExactSamples) and the nine-patch's own colours. Returns the reader's
// warnings.
std::vector<std::string> WriteOutputs(const std::string& source, const std::string& directory,
                                      const TSliceJob& job, const TPicture& picture, const TPicture& cutFrom,
                                      const TSliceParams& params, const TLoadOptions& options)
{
    const int W = picture.Width(), H = picture.Height();
    if (job.NinePatch) {
        const TNinePatchGuides guides = NinePatchGuides(params, W, H, job.Padding);
        const TStraightColours colours(picture, options);
        const std::vector<uint8_t> file = EncodeNinePatch(
            W, H, guides, [&](int y, int x0, int n, uint8_t* rgba) { colours.ReadRow(y, x0, n, rgba); },
            options.Limits.Memory->Ceiling(), options.Limits.Threads.get());
        std::vector<std::string> warnings = ReaderWarnings(picture, job);
        ForceDirectories(directory);
        const TFolderLock lock(directory);
        WriteWholeFile(JoinPath(directory, NinePatchFileName(SourceName(source))), file);
        if (job.Json)
            WriteSliceData(source, directory, W, H, params, job.Format, false, job.SliceDataName(source));
        return warnings;
    }

    // Every piece is made before the first file is written, so a failing cut writes nothing: the
    // BMP pieces cut, or the PNG pieces (exact crops of the file's own samples, the picture
    // loaded with Cut.ExactSamples; the same rectangles, refused where a cut refuses them)
    // encoded.
    std::array<TBitmap, MaxPieceCount> pieces;
    std::vector<TEncodedPngPiece> pngPieces;
    if (job.Format == pffPng) {
        const TExactSamples samples(picture);
        CheckCutSizes(params, W, H, options.Limits.Memory);
        pngPieces = EncodePngPieces(samples, CutRects(params, W, H), options.Limits.Threads.get(), *options.Limits.Memory);
    } else {
        CutPieces(cutFrom, params, options, [&pieces](TPieceKind kind, const TBitmap& piece) { pieces[kind] = piece; });
    }
    std::vector<std::string> warnings = ReaderWarnings(picture, job);
    ForceDirectories(directory);
    // the pieces and slices.json as one set: another run into the same folder waits for it
    const TFolderLock lock(directory);
    if (job.Format == pffPng) {
        SavePngPieces(directory, pngPieces);
    } else {
        std::array<const TBitmap*, MaxPieceCount> toSave{};
        for (TPieceKind kind : CutPieceKinds(params))
            toSave[kind] = &pieces[kind];
        SavePieces(directory, toSave, options.Limits.Memory);
    }
    if (job.Json)
        WriteSliceData(source, directory, W, H, params, job.Format);
    return warnings;
}

}  // namespace

TSliceResult SliceSource(const std::string& source, const std::string& directory, const TSliceJob& job,
                         const TLoadOptions& options)
{
    TPicture picture;
    TSliceResult result;
    if (!job.LoadsWhole()) {
        // the rows the pieces read, and no others, are decoded where the format allows
        LoadForCut(picture, source, job.Params, options);
        result.Warnings = WriteOutputs(source, directory, job, picture, picture, job.Params, options);
        result.Files = job.OutputFiles(source, job.Params);
        for (std::string& warning : job.ReachWarnings(job.Params, picture.Width(), picture.Height()))
            result.Warnings.push_back(std::move(warning));
        return result;
    }

    picture.LoadFromFile(source, options);
    // the suggestion reads the source bitmap that the cut is then made from, made once
    TPicture sourceBitmap;
    std::optional<TSliceParams> suggestion;
    if (job.Suggest) {
        auto bitmap = std::make_unique<TBitmap>(options.Display.Format(), options.Limits.Memory);
        // exact samples make no source bitmap (a PNG's is white): the suggestion's is loaded apart
        TPicture forBitmap;
        if (options.Cut.ExactSamples) {
            TLoadOptions plain = options;
            plain.Cut.ExactSamples = false;
            forBitmap.LoadFromFile(source, plain);
        }
        if (const TGraphic* graphic = (options.Cut.ExactSamples ? forBitmap : picture).Graphic())
            graphic->AssignTo(*bitmap);
        suggestion = SuggestBorder(*bitmap, {job.Tolerance});
        sourceBitmap.SetGraphic(std::move(bitmap));
    }
    const TSliceParams params = job.ParamsFor(picture.Width(), picture.Height(), suggestion);
    result.Warnings = WriteOutputs(source, directory, job, picture, job.Suggest ? sourceBitmap : picture, params, options);
    result.Files = job.OutputFiles(source, params);
    if (!job.NinePatch)
        for (std::string& warning : job.ReachWarnings(params, picture.Width(), picture.Height()))
            result.Warnings.push_back(std::move(warning));
    return result;
}

}  // namespace vardolin
