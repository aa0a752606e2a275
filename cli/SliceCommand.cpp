#include "SliceCommand.h"

#include "Cut.h"
#include "ExactSamples.h"
#include "FolderLock.h"
#include "MemoryGate.h"
#include "NinePatch.h"
#include "Picture.h"
#include "system/FileStream.h"
#include "SavePieces.h"
#include "system/SystemFiles.h"
#include "WholeFile.h"
#include "SliceData.h"
#include "StraightColours.h"
#include "RunReport.h"
#include "SourceList.h"
#include "Suggest.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <sstream>
#include <ostream>
#include <system_error>
#include <thread>

namespace vardolin {

namespace {

const char* const ProgramName = "vardolin-slice";

// the file name without its extension (the text from its last "." on); a dot file such as
// ".png" keeps its whole name, as "." or "" would not be a directory of its own
std::string SourceName(const std::string& source)
{
    std::string base = source.substr(FileNameStart(source));
    size_t dot = base.rfind('.');
    std::string name = dot == std::string::npos ? base : base.substr(0, dot);
    if (name.empty() || name == "." || name == "..")
        name = base;
    return name;
}

std::string JoinPath(const std::string& directory, const std::string& name)
{
    if (!directory.empty() && IsPathDelimiter(directory.back()))
        return directory + name;
    return directory + PathDelim + name;
}

// The error report's text; for a failed write also which file and why, as a log has no window
// beside it to tell.
std::string FailureText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const EWriteError& e) {
        if (!e.FileName().empty() && e.OSError())
            return ReportText(e.Message() + Format(" in \"%s\". %s", ExpandFileName(e.FileName()),
                                                   SysErrorMessage(e.OSError())));
    } catch (const EPixelLimit& e) {
        return ReportText(TCommandLine::PixelLimitText(e));
    } catch (...) {
    }
    return ReportText(failure);
}

// Failure lines from several threads, each written and flushed whole under the lock; and, on a
// terminal, the progress line below them: "done/total current-file", redrawn in place, taken away
// before a failure line and at the end.
class TReporter {
public:
    // `columns`: the terminal's width for the progress line; 0: no progress line
    TReporter(std::ostream& err, size_t total, int columns) : err_(err), total_(total), columns_(columns) {}

    void Fail(const std::string& subject, const std::string& message) { Tell(subject, message, true); }
    bool Failed() const { return failed_; }
    // a line as a failure's, "vardolin-slice: SOURCE: warning: MESSAGE", that fails nothing
    void Warn(const std::string& subject, const std::string& message) { Tell(subject, "warning: " + message, false); }

    void Started(const std::string& source)
    {
        if (!columns_)
            return;
        std::lock_guard<std::mutex> lock(mutex_);
        current_ = source;
        err_ << Progress();
        err_.flush();
    }
    void Finished()
    {
        if (!columns_)
            return;
        std::lock_guard<std::mutex> lock(mutex_);
        ++done_;
        err_ << Progress();
        err_.flush();
    }
    // the terminal as it was before the first progress line
    void End()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        err_ << Cleared();
        err_.flush();
        columns_ = 0;
    }

private:
    void Tell(const std::string& subject, const std::string& message, bool failure)
    {
        std::string line = std::string(ProgramName) + ": " + subject + ": " + message + "\n";
        std::lock_guard<std::mutex> lock(mutex_);
        err_ << Cleared() << line << Progress();
        err_.flush();
        if (failure)
            failed_ = true;
    }

    std::string Cleared() const { return columns_ ? "\r\x1b[K" : ""; }

    // one line that never wraps (a wrapped line could not be taken back with "\r"): a name too
    // long for the terminal loses its start, counted in characters, not bytes
    std::string Progress() const
    {
        if (!columns_)
            return "";
        const std::string head = std::to_string(done_) + "/" + std::to_string(total_) + " ";
        const size_t room = size_t(std::max(columns_ - 1, 0));
        std::string name = current_;
        const auto characters = [](const std::string& s) {
            return size_t(std::count_if(s.begin(), s.end(), [](char c) { return (uint8_t(c) & 0xC0) != 0x80; }));
        };
        if (head.size() + characters(name) > room) {
            const size_t keep = room > head.size() + 3 ? room - head.size() - 3 : 0;
            size_t at = name.size();
            for (size_t kept = 0; at > 0 && kept < keep;)
                kept += (uint8_t(name[--at]) & 0xC0) != 0x80;
            while (at < name.size() && (uint8_t(name[at]) & 0xC0) == 0x80)
                ++at;  // never start inside a character
            name = "..." + name.substr(at);
        }
        std::string line = head + name;
        if (characters(line) > room)
            line = head.substr(0, std::min(head.size(), room));
        return "\r" + line + "\x1b[K";
    }

    std::ostream& err_;
    std::mutex mutex_;
    std::atomic<bool> failed_{false};
    const size_t total_;
    int columns_;
    size_t done_ = 0;
    std::string current_;
};


int UsageError(std::ostream& err, const std::string& message)
{
    err << ProgramName << ": " << message << "\n"
        << "Try '" << ProgramName << " --help' for more information.\n";
    err.flush();
    return 2;
}

// A wrong command line, --help and --version are answered here, with their exit status; none
// when `line` is one to run.
std::optional<int> Answered(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                            TCommandLine& line)
{
    try {
        line = TCommandLine::Parse(args);
    } catch (const EUsageError& e) {
        return UsageError(err, e.Message());
    }
    if (line.Help || line.Version) {
        out << (line.Help ? TCommandLine::UsageText() : TCommandLine::VersionText());
        out.flush();
        return 0;
    }
    return std::nullopt;
}

// DIRECTORY and its missing parents; false when they cannot be made, which is reported
bool MadeDirectory(const std::string& directory, TReporter& reporter)
{
    try {
        ForceDirectories(directory);
    } catch (...) {
        reporter.Fail(directory, FailureText(std::current_exception()));
        return false;
    }
    return true;
}

// bytes in MiB, or GiB from 1 GiB on, to one decimal
std::string ByteSizeText(uint64_t bytes)
{
    char text[48];
    const bool gib = bytes >= (uint64_t(1) << 30);
    std::snprintf(text, sizeof text, "%.1f %s", double(bytes) / double(uint64_t(1) << (gib ? 30 : 20)),
                  gib ? "GiB" : "MiB");
    return text;
}

// a system's text as the start of a longer sentence: without its full stop (Windows' have one)
std::string Clause(std::string text)
{
    while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// The window's text, with what the command line can add to it about the cause: the value that
// is negative, what the cut needs beside the ceiling, a name without an extension.
std::string CauseText(const std::string& text, const std::string& source, const TSliceParams& params,
                      uint64_t need, uint64_t ceiling)
{
    if (text == ReportText(SysErrorMessage(EINVAL))) {
        if (const std::string negative = TCommandLine::NegativeValue(params); !negative.empty())
            return ReportText(Clause(SysErrorMessage(EINVAL)) + ": " + negative +
                              ", and no size or length can be below 0");
    } else if (text == ReportText(SysErrorMessage(ENOMEM))) {
        const std::string ceilingText = "the ceiling is " + ByteSizeText(ceiling) +
                                        " (half of the memory this process may use)";
        return ReportText(Clause(SysErrorMessage(ENOMEM)) + ": " +
                          (need ? "the cut needs " + ByteSizeText(need) + ", and " : "") + ceilingText);
    } else if (TPicture::ExtensionOf(source).empty() && text.rfind("Unknown picture file extension", 0) == 0) {
        return ReportText(text + ": the name has no extension, and the extension tells the format "
                                 "(.bmp, .jpg, .jpeg or .png)");
    }
    return text;
}

// everything one source of the run depends on beside its name and target
struct TRunContext {
    const TCommandLine& line;
    const TLoadOptions& options;
    TMemoryGate& gate;
    TReporter& reporter;
    TRunReport* report;  // --report; none without
};

// One source of the queue: refused by its target, skipped, failed or cut, and finished either
// way; its line of the report once it has ended.
void SliceTarget(const std::string& source, const TSliceCommand::TTarget& target, const TRunContext& run)
{
    const auto start = std::chrono::steady_clock::now();
    const TCommandLine& line = run.line;
    TSourceOutcome outcome;
    outcome.source = source;
    outcome.directory = target.directory;
    uint64_t need = 0;
    try {
        if (!target.refusal.empty())
            throw EInvalidOperation(target.refusal);
        // a folder has no extension either, but that is not what is wrong with it
        if (SysPathKind(source) == TPathKind::Directory)
            throw EInvalidGraphic("Is a folder, not a picture file");
        if (line.SkipExisting) {
            outcome.files = TSliceCommand::WrittenBefore(source, target.directory, line, run.options);
            if (!outcome.files.empty())
                outcome.status = "skipped";
        }
        if (outcome.files.empty()) {
            // a picture beyond --max-pixels is refused from its header, before any wait (a pipe
            // by its reader, from its first block)
            const THeaderPeek peek = TMemoryGate::PeekFile(source, run.options);
            run.options.Limits.CheckPixels(peek.Width, peek.Height);
            // one that can never fit fails at once; the others wait for room
            need = TSliceCommand::EstimateBytes(source, line, run.options);
            if (need > run.gate.Budget())
                throw EOutOfResources(SysErrorMessage(ENOMEM));
            // a pipe or a device may bring anything up to the ceiling: it runs alone
            const TPathKind kind = SysPathKind(source);
            TMemoryReservation reservation(run.gate, kind != TPathKind::File && kind != TPathKind::None
                                                         ? run.gate.Budget() : need);
            run.reporter.Started(source);
            const TSliceResult result = TSliceCommand::SliceSource(source, target.directory, line, run.options);
            for (const std::string& warning : result.Warnings) {
                run.reporter.Warn(source, warning);
                outcome.message += (outcome.message.empty() ? "" : "; ") + warning;
            }
            outcome.files = result.Files;
        }
    } catch (...) {
        outcome.status = "failed";
        outcome.files.clear();
        outcome.message = CauseText(FailureText(std::current_exception()), source, line.Params, need,
                                    run.gate.Budget());
        run.reporter.Fail(source, outcome.message);
    }
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (run.report) {
        try {
            run.report->Write(outcome);
        } catch (...) {
            run.reporter.Fail(line.Report, FailureText(std::current_exception()));
        }
    }
    run.reporter.Finished();
}

// -j N: N threads at most do the work, this one among them, and never more than the sources
// nor the cores the process may use (beyond them a thread only adds its memory and its wait);
// the loads may start helpers of their own in what the jobs leave free of N, two more
// besides: never more than N + 2 threads alive. `options` is the one that `work` cuts with.
template <class TWork>
void RunQueue(size_t sourceCount, int jobsAsked, TLoadOptions& options, const TWork& work)
{
    const size_t cores = TThreadBudget::MachineThreads();
    const size_t threads = std::min(jobsAsked > 0 ? size_t(jobsAsked) : cores, cores);
    const size_t jobs = std::min(threads, sourceCount);
    options.Limits.Threads = std::make_shared<TThreadBudget>(unsigned(threads + 2 - std::max<size_t>(jobs, 1)));
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < jobs; ++t) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // the system gives no more threads: the ones there are share the queue
        }
    }
    // the jobs that never started leave their threads to the loads
    if (jobs > 1 + helpers.size())
        options.Limits.Threads->Release(unsigned(jobs - 1 - helpers.size()));
    work();
    for (std::thread& helper : helpers)
        helper.join();
}

}  // namespace

std::vector<TSliceCommand::TTarget> TSliceCommand::PlanTargets(const std::vector<std::string>& sources,
                                                               const std::string& directory, bool named)
{
    std::vector<TTarget> targets(sources.size());
    if (sources.size() == 1 && !named) {
        targets[0].directory = directory;
        return targets;
    }
    // first come, first served: argument order decides, never the order in which threads finish
    std::map<std::string, size_t> owner;
    for (size_t i = 0; i < sources.size(); ++i) {
        std::string name = SourceName(sources[i]);
        std::string path = JoinPath(directory, name);
        // "", "." and ".." (a path ending in "/"): no extension, so the load fails with the
        // window's message; should it not, the empty directory refuses the save
        if (name.empty() || name == "." || name == "..")
            continue;
        auto [it, fresh] = owner.emplace(name, i);
        if (!fresh) {
            targets[i].refusal = "Not cut: its pieces would go to \"" + path + "\", where those of \"" +
                                 sources[it->second] + "\" go";
            continue;
        }
        targets[i].directory = path;
    }
    return targets;
}

namespace {

// What the reader mended in the picture, which the cut or the nine-patch has decoded by now;
// under --strict the first of them fails the source before anything of it is written.
std::vector<std::string> ReaderWarnings(const TPicture& picture, const TCommandLine& line)
{
    const std::vector<std::string> warnings = picture.Graphic() ? picture.Graphic()->Warnings() : std::vector<std::string>();
    if (line.Strict && !warnings.empty())
        throw EStrictWarning(warnings.front() + " (--strict fails a source with a warning)");
    return warnings;
}

// slices.json is written with --json, and with --skip-existing, which finds a source written
// before by it
bool WritesSliceData(const TCommandLine& line) { return line.Json || line.SkipExisting; }

// the name of slices.json in the source's directory: NAME.json beside a nine-patch
std::string SliceDataName(const std::string& source, const TCommandLine& line)
{
    return line.NinePatch ? SourceName(source) + ".json" : TSliceCommand::SliceDataFileName;
}

// the files that a source's run writes into its directory, in the order written
std::vector<std::string> OutputFiles(const std::string& source, const TCommandLine& line, const TSliceParams& params)
{
    std::vector<std::string> files;
    if (line.NinePatch)
        files.push_back(NinePatchFileName(SourceName(source)));
    else
        for (TPieceKind kind : CutPieceKinds(params))
            files.push_back(PieceFileName(kind, line.Format));
    if (WritesSliceData(line))
        files.push_back(SliceDataName(source, line));
    return files;
}

// a nine-patch, or pieces and slices.json: all pieces are cut before the first file is written,
// so a failing cut writes nothing. `cutFrom` is the picture whose graphic the cut takes (the
// source bitmap, where the suggestion has made it already); `picture` gives the PNG pieces'
// samples (loaded with Cut.ExactSamples) and the nine-patch's own colours. Returns the reader's
// warnings.
std::vector<std::string> WriteOutputs(const std::string& source, const std::string& directory,
                                      const TCommandLine& line, const TPicture& picture, const TPicture& cutFrom,
                                      const TSliceParams& params, const TLoadOptions& options)
{
    const int W = picture.Width(), H = picture.Height();
    if (line.NinePatch) {
        const TNinePatchGuides guides = NinePatchGuides(params, W, H, line.Padding);
        const TStraightColours colours(picture, options);
        const std::vector<uint8_t> file = EncodeNinePatch(
            W, H, guides, [&](int y, int x0, int n, uint8_t* rgba) { colours.ReadRow(y, x0, n, rgba); },
            options.Limits.Memory->Ceiling());
        std::vector<std::string> warnings = ReaderWarnings(picture, line);
        ForceDirectories(directory);
        const TFolderLock lock(directory);
        WriteWholeFile(JoinPath(directory, NinePatchFileName(SourceName(source))), file);
        if (WritesSliceData(line))
            TSliceCommand::WriteSliceData(source, directory, W, H, params, line.Format, false,
                                          SliceDataName(source, line));
        return warnings;
    }

    // Every piece is made before the first file is written, so a failing cut writes nothing: the
    // BMP pieces cut, or the PNG pieces (exact crops of the file's own samples, the picture
    // loaded with Cut.ExactSamples; the same rectangles, refused where a cut refuses them)
    // encoded.
    std::array<TBitmap, MaxPieceCount> pieces;
    std::vector<TEncodedPngPiece> pngPieces;
    if (line.Format == pffPng) {
        const TExactSamples samples(picture);
        CheckCutSizes(params, W, H, options.Limits.Memory);
        pngPieces = EncodePngPieces(samples, CutRects(params, W, H), options.Limits.Threads.get(), *options.Limits.Memory);
    } else {
        CutPieces(cutFrom, params, options, [&pieces](TPieceKind kind, const TBitmap& piece) { pieces[kind] = piece; });
    }
    std::vector<std::string> warnings = ReaderWarnings(picture, line);
    ForceDirectories(directory);
    // the pieces and slices.json as one set: another run into the same folder waits for it
    const TFolderLock lock(directory);
    if (line.Format == pffPng) {
        SavePngPieces(directory, pngPieces);
    } else {
        std::array<const TBitmap*, MaxPieceCount> toSave{};
        for (TPieceKind kind : CutPieceKinds(params))
            toSave[kind] = &pieces[kind];
        SavePieces(directory, toSave, options.Limits.Memory);
    }
    if (WritesSliceData(line))
        TSliceCommand::WriteSliceData(source, directory, W, H, params, line.Format);
    return warnings;
}

// the picture is read whole: its values follow from it, or a nine-patch holds every pixel
bool LoadsWhole(const TCommandLine& line) { return line.ValuesFollowPicture() || line.NinePatch; }

}  // namespace

TSliceResult TSliceCommand::SliceSource(const std::string& source, const std::string& directory,
                                        const TCommandLine& line, const TLoadOptions& options)
{
    TPicture picture;
    TSliceResult result;
    if (!LoadsWhole(line)) {
        // the rows the pieces read, and no others, are decoded where the format allows
        LoadForCut(picture, source, line.Params, options);
        result.Warnings = WriteOutputs(source, directory, line, picture, picture, line.Params, options);
        result.Files = OutputFiles(source, line, line.Params);
        for (std::string& warning : line.ReachWarnings(line.Params, picture.Width(), picture.Height()))
            result.Warnings.push_back(std::move(warning));
        return result;
    }

    picture.LoadFromFile(source, options);
    // the suggestion reads the source bitmap that the cut is then made from, made once
    TPicture sourceBitmap;
    std::optional<TSliceParams> suggestion;
    if (line.Suggest) {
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
        suggestion = SuggestBorder(*bitmap, {line.Tolerance});
        sourceBitmap.SetGraphic(std::move(bitmap));
    }
    const TSliceParams params = line.ParamsFor(picture.Width(), picture.Height(), suggestion);
    result.Warnings = WriteOutputs(source, directory, line, picture, line.Suggest ? sourceBitmap : picture, params, options);
    result.Files = OutputFiles(source, line, params);
    if (!line.NinePatch)
        for (std::string& warning : line.ReachWarnings(params, picture.Width(), picture.Height()))
            result.Warnings.push_back(std::move(warning));
    return result;
}

uint64_t TSliceCommand::EstimateBytes(const std::string& source, const TCommandLine& line, const TLoadOptions& options)
{
    if (!LoadsWhole(line))
        return TMemoryGate::EstimateBytes(source, line.Params, options);
    const THeaderPeek peek = TMemoryGate::PeekFile(source, options);
    const int W = int(std::min<uint64_t>(peek.Width, INT32_MAX)), H = int(std::min<uint64_t>(peek.Height, INT32_MAX));
    TSliceParams oneEach;
    oneEach.TopSize = oneEach.BottomSize = oneEach.LeftSize = oneEach.RightSize = 1;
    TSliceParams params;
    try {
        params = line.ParamsFor(W, H, oneEach);
    } catch (const Exception&) {
        params = oneEach;
    }
    // the options as they are: no rows of their own, every row read
    return SourceMemoryBytes(peek, params, options);
}

std::string TSliceCommand::SliceDataText(const std::string& source, int width, int height,
                                         const TSliceParams& params, TPieceFileFormat format, bool listPieces)
{
    std::vector<TSlicedPiece> pieces;
    for (const TPieceRect& r : CutRects(params, width, height))
        if (listPieces)
            pieces.push_back({r.kind, r.rect, PieceFileName(r.kind, format)});
    return SliceDataJson(source, width, height, params, pieces);
}

void TSliceCommand::WriteSliceData(const std::string& source, const std::string& directory, int width,
                                   int height, const TSliceParams& params, TPieceFileFormat format,
                                   bool listPieces, const std::string& fileName)
{
    const std::string text = SliceDataText(source, width, height, params, format, listPieces);
    WriteWholeFile(JoinPath(directory, fileName),
                   std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

std::vector<std::string> TSliceCommand::WrittenBefore(const std::string& source, const std::string& directory,
                                                      const TCommandLine& line, const TLoadOptions& options)
{
    if (line.Suggest)
        return {};
    const std::string data = JoinPath(directory, SliceDataName(source, line));
    const std::optional<int64_t> sourceTime = SysModifiedTime(source);
    const std::optional<int64_t> dataTime = SysModifiedTime(data);
    // newer, not as new: a source rewritten within the clock's step of the run is cut again
    if (!sourceTime || !dataTime || *dataTime <= *sourceTime)
        return {};
    const THeaderPeek peek = TMemoryGate::PeekFile(source, options);
    if (peek.Width <= 0 || peek.Height <= 0 || peek.Width > INT32_MAX || peek.Height > INT32_MAX)
        return {};
    const int W = int(peek.Width), H = int(peek.Height);
    std::string written;
    try {
        TFileStream stream(data, TFileStream::fmOpenRead);
        std::vector<uint8_t> bytes;
        if (!stream.ReadAll(bytes, uint64_t(1) << 20))
            return {};
        written.assign(bytes.begin(), bytes.end());
        const TSliceParams params = line.ParamsFor(W, H, std::nullopt);
        if (written != SliceDataText(source, W, H, params, line.Format, !line.NinePatch))
            return {};
        std::vector<std::string> files = OutputFiles(source, line, params);
        for (const std::string& file : files)
            if (SysPathKind(JoinPath(directory, file)) != TPathKind::File)
                return {};
        return files;
    } catch (const Exception&) {
        return {};
    }
}

TLoadOptions TSliceCommand::RunOptions(int depth, TPieceFileFormat format)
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

namespace {

// The sources of the run: the command line's own, then those of its lists in the order given;
// for a batch sorted, so that every machine of a sharded run has the same list. Throws the
// core's error of a list that cannot be read.
std::vector<std::string> AllSources(const TCommandLine& line, std::istream& in)
{
    std::vector<std::string> sources = line.Sources;
    for (const std::string& list : line.FilesFrom) {
        std::vector<std::string> names = TSourceList::Read(list, line.ListNul, in);
        sources.insert(sources.end(), std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()));
    }
    if (line.Batch())
        std::sort(sources.begin(), sources.end());
    return sources;
}

}  // namespace

int TSliceCommand::Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                       int progressColumns)
{
    std::istringstream none;
    return Run(args, none, out, err, progressColumns);
}

int TSliceCommand::Run(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                       std::ostream& err, int progressColumns)
{
    TCommandLine line;
    if (const std::optional<int> status = Answered(args, out, err, line))
        return *status;

    TLoadOptions options = RunOptions(line.Depth, line.Format);
    options.Limits.MaxPixels = line.MaxPixels;

    // what cannot be read or written before any source is cut ends the run as a wrong command
    // line does: nothing is done
    std::vector<std::string> all;
    std::unique_ptr<TRunReport> report;
    try {
        all = AllSources(line, in);
        if (!line.Report.empty())
            report = std::make_unique<TRunReport>(line.Report, out);
    } catch (...) {
        err << ProgramName << ": " << FailureText(std::current_exception()) << "\n";
        err.flush();
        return 2;
    }
    // the names decide the targets over the whole list, so that the shards agree on them
    std::vector<TTarget> allTargets = PlanTargets(all, line.Directory, line.Batch());
    // nine-patches side by side in DIRECTORY, as an Android resource folder holds them (it takes
    // no folders inside); a second source of the same NAME is still refused
    if (line.NinePatch)
        for (TTarget& target : allTargets)
            if (target.refusal.empty())
                target.directory = line.Directory;
    std::vector<std::string> sources;
    std::vector<TTarget> targets;
    for (size_t i : TSourceList::Shard(all.size(), line.ShardIndex, line.ShardCount)) {
        sources.push_back(all[i]);
        targets.push_back(allTargets[i]);
    }
    // an empty list, or a shard beyond the list's end, has nothing to do
    if (sources.empty())
        return 0;

    // progress only for a batch: one source is over before a line would tell anything
    TReporter reporter(err, sources.size(), sources.size() > 1 ? progressColumns : 0);
    if (!MadeDirectory(line.Directory, reporter))
        return 1;

    // other processes under the same memory limit are counted too
    TMemoryGate gate(BatchMemoryBudget(), TGroupMemory::OfThisProcess());
    const TRunContext run{line, options, gate, reporter, report.get()};
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < targets.size(); i = next++)
            SliceTarget(sources[i], targets[i], run);
    };
    RunQueue(targets.size(), line.Jobs, options, work);
    reporter.End();
    return reporter.Failed() ? 1 : 0;
}

}  // namespace vardolin
