#include "SliceCommand.h"

#include "Cut.h"
#include "MemoryGate.h"
#include "Picture.h"
#include "FileStream.h"
#include "SavePieces.h"
#include "SliceData.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <new>
#include <ostream>
#include <sched.h>
#include <system_error>
#include <thread>

namespace vardolin {

namespace {

const char* const ProgramName = "vardolin-slice";

// the file name without its extension (the text from its last "." on); a dot file such as
// ".png" keeps its whole name, as "." or "" would not be a directory of its own
std::string SourceName(const std::string& source)
{
    size_t slash = source.rfind('/');
    std::string base = slash == std::string::npos ? source : source.substr(slash + 1);
    size_t dot = base.rfind('.');
    std::string name = dot == std::string::npos ? base : base.substr(0, dot);
    if (name.empty() || name == "." || name == "..")
        name = base;
    return name;
}

std::string JoinPath(const std::string& directory, const std::string& name)
{
    if (!directory.empty() && directory.back() == '/')
        return directory + name;
    return directory + "/" + name;
}

// the message of whatever a source raised, as the window's report would show it
std::string FailureText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Exception& e) {
        return TSliceCommand::ReportText(e.Message());
    } catch (const std::bad_alloc&) {
        return TSliceCommand::ReportText("Out of memory");
    } catch (const std::exception& e) {
        return TSliceCommand::ReportText(e.what());
    } catch (...) {
        return TSliceCommand::ReportText("Unknown error");
    }
}

// Failure lines from several threads: each is written and flushed whole under the lock.
class TReporter {
public:
    explicit TReporter(std::ostream& err) : err_(err) {}

    void Fail(const std::string& subject, const std::string& message)
    {
        std::string line = std::string(ProgramName) + ": " + subject + ": " + message + "\n";
        std::lock_guard<std::mutex> lock(mutex_);
        err_ << line;
        err_.flush();
        failed_ = true;
    }
    bool Failed() const { return failed_; }

private:
    std::ostream& err_;
    std::mutex mutex_;
    bool failed_ = false;
};

// the cores this process may run on (its affinity mask), else all the machine has
size_t CoreCount()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return size_t(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

int UsageError(std::ostream& err, const std::string& message)
{
    err << ProgramName << ": " << message << "\n"
        << "Try '" << ProgramName << " --help' for more information.\n";
    err.flush();
    return 2;
}

}  // namespace

std::string TSliceCommand::ReportText(const std::string& message)
{
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return message + ".";
    return message;
}

std::vector<TSliceCommand::TTarget> TSliceCommand::PlanTargets(const std::vector<std::string>& sources,
                                                               const std::string& directory)
{
    std::vector<TTarget> targets(sources.size());
    if (sources.size() == 1) {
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

void TSliceCommand::SliceSource(const std::string& source, const std::string& directory,
                                const TSliceParams& params, TPixelFormat pieceFormat, bool json)
{
    TPicture picture;
    picture.LoadFromFile(source);

    // all pieces are cut before the first file is written, so a failing cut writes nothing
    std::array<TBitmap, MaxPieceCount> pieces;
    CutPieces(picture, params, pieceFormat,
              [&pieces](TPieceKind kind, const TBitmap& piece) { pieces[kind] = piece; });

    std::array<const TBitmap*, MaxPieceCount> toSave{};
    for (TPieceKind kind : CutPieceKinds(params))
        toSave[kind] = &pieces[kind];
    ForceDirectories(directory);
    SavePieces(directory, toSave);
    if (json)
        WriteSliceData(source, directory, picture.Width(), picture.Height(), params);
}

void TSliceCommand::WriteSliceData(const std::string& source, const std::string& directory, int width,
                                   int height, const TSliceParams& params)
{
    std::vector<TSlicedPiece> pieces;
    for (const TPieceRect& r : CutRects(params, width, height))
        pieces.push_back({r.kind, r.rect, PieceFileName(r.kind)});
    const std::string text = SliceDataJson(source, width, height, params, pieces);
    TFileStream stream(JoinPath(directory, SliceDataFileName), TFileStream::fmCreate);
    stream.WriteBuffer(text.data(), text.size());
}

int TSliceCommand::Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    TCommandLine line;
    try {
        line = TCommandLine::Parse(args);
    } catch (const EUsageError& e) {
        return UsageError(err, e.Message());
    }
    if (line.Help) {
        out << TCommandLine::UsageText();
        out.flush();
        return 0;
    }
    if (line.Version) {
        out << TCommandLine::VersionText();
        out.flush();
        return 0;
    }

    // The display depth steers the JPEG colour quantization at 8 bits or fewer; it is process-wide
    // and read by every load, so it is set before any thread starts.
    SetDisplayDepth(line.Depth);
    const TPixelFormat pieceFormat = TPixelFormat(line.Depth);

    TReporter reporter(err);
    try {
        ForceDirectories(line.Directory);
    } catch (...) {
        reporter.Fail(line.Directory, FailureText(std::current_exception()));
        return 1;
    }

    const std::vector<TTarget> targets = PlanTargets(line.Sources, line.Directory);
    // what the core allows one bitmap is the budget of all sources in flight together
    TMemoryGate gate(BitmapMemoryCeiling());
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < targets.size(); i = next++) {
            const std::string& source = line.Sources[i];
            if (!targets[i].refusal.empty()) {
                reporter.Fail(source, ReportText(targets[i].refusal));
                continue;
            }
            try {
                TMemoryReservation reservation(gate, TMemoryGate::EstimateBytes(source));
                SliceSource(source, targets[i].directory, line.Params, pieceFormat, line.Json);
            } catch (...) {
                reporter.Fail(source, FailureText(std::current_exception()));
            }
        }
    };

    size_t jobs = line.Jobs > 0 ? size_t(line.Jobs) : CoreCount();
    jobs = std::min(jobs, targets.size());
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < jobs; ++t) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // the system gives no more threads: the ones there are share the queue
        }
    }
    work();
    for (std::thread& helper : helpers)
        helper.join();
    return reporter.Failed() ? 1 : 0;
}

}  // namespace vardolin
