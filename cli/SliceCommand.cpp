#include "SliceCommand.h"

#include "Cut.h"
#include "MemoryGate.h"
#include "Picture.h"
#include "system/FileStream.h"
#include "SavePieces.h"
#include "system/SystemFiles.h"
#include "RunReport.h"
#include "SourceList.h"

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
    const TSliceJob& job;  // each source's: the line's, slices.json written under --skip-existing too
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
            outcome.files = TSliceCommand::WrittenBefore(source, target.directory, run.job, run.options);
            if (!outcome.files.empty())
                outcome.status = "skipped";
        }
        if (outcome.files.empty()) {
            // a picture beyond --max-pixels is refused from its header, before any wait (a pipe
            // by its reader, from its first block)
            const THeaderPeek peek = TMemoryGate::PeekFile(source, run.options);
            run.options.Limits.CheckPixels(peek.Width, peek.Height);
            // one that can never fit fails at once; the others wait for room
            need = TSliceCommand::EstimateBytes(source, run.job, run.options);
            if (need > run.gate.Budget())
                throw EOutOfResources(SysErrorMessage(ENOMEM));
            // a pipe or a device may bring anything up to the ceiling: it runs alone
            const TPathKind kind = SysPathKind(source);
            TMemoryReservation reservation(run.gate, kind != TPathKind::File && kind != TPathKind::None
                                                         ? run.gate.Budget() : need);
            run.reporter.Started(source);
            const TSliceResult result = SliceSource(source, target.directory, run.job, run.options);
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

uint64_t TSliceCommand::EstimateBytes(const std::string& source, const TSliceJob& job, const TLoadOptions& options)
{
    if (!job.LoadsWhole())
        return TMemoryGate::EstimateBytes(source, job.Params, options);
    const THeaderPeek peek = TMemoryGate::PeekFile(source, options);
    const int W = int(std::min<uint64_t>(peek.Width, INT32_MAX)), H = int(std::min<uint64_t>(peek.Height, INT32_MAX));
    TSliceParams oneEach;
    oneEach.TopSize = oneEach.BottomSize = oneEach.LeftSize = oneEach.RightSize = 1;
    TSliceParams params;
    try {
        params = job.ParamsFor(W, H, oneEach);
    } catch (const Exception&) {
        params = oneEach;
    }
    // the options as they are: no rows of their own, every row read
    return SourceMemoryBytes(peek, params, options);
}

std::vector<std::string> TSliceCommand::WrittenBefore(const std::string& source, const std::string& directory,
                                                      const TSliceJob& job, const TLoadOptions& options)
{
    if (job.Suggest)
        return {};
    const std::string data = JoinPath(directory, job.SliceDataName(source));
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
        const TSliceParams params = job.ParamsFor(W, H, std::nullopt);
        if (written != SliceDataText(source, W, H, params, job.Format, !job.NinePatch))
            return {};
        std::vector<std::string> files = job.OutputFiles(source, params);
        for (const std::string& file : files)
            if (SysPathKind(JoinPath(directory, file)) != TPathKind::File)
                return {};
        return files;
    } catch (const Exception&) {
        return {};
    }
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

    TLoadOptions options = TSliceJob::RunOptions(line.Depth, line.Format);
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
    // slices.json is written with --json, and with --skip-existing, which finds a source written
    // before by it
    TSliceJob job = line;
    job.Json = line.Json || line.SkipExisting;
    const TRunContext run{line, job, options, gate, reporter, report.get()};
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
