/*
 * Makes and removes temporary folders, moves whole files through stdio and, outside Windows, feeds
 * a named pipe from a thread. The file functions all open through OpenFile and turn failures into
 * exceptions, while RemoveTree swallows them because destructors call it. TPipeFeed depends on an
 * order: a reader is held first, then the writer opens, and at the end the reader is dropped
 * before the thread is joined.
 */
#include "Files.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#ifndef _WIN32
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace testkit {

FILE* OpenFile(const std::string& path, const char* mode)
{
#ifdef _WIN32
    // The char8_t cast makes the path read the bytes as UTF-8; plain char would be taken in the
    // system's code page.
    const std::filesystem::path name(reinterpret_cast<const char8_t*>(path.c_str()));
    const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
    return _wfopen(name.c_str(), wideMode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

std::string MakeTempDir(const std::string& prefix)
{
#ifdef _WIN32
    std::string base = std::filesystem::temp_directory_path().string();
    if (!base.empty() && (base.back() == '\\' || base.back() == '/'))
        base.pop_back();
    std::string path = base + "\\" + prefix + "-XXXXXX";
#else
    const char* base = std::getenv("TMPDIR");
    std::string path = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
#endif
    // mkdtemp replaces the six X in place, so from here on `path` holds the folder's real name.
    if (!mkdtemp(path.data()))
        throw std::runtime_error("cannot create a folder like " + path);
    return path;
}

void RemoveTree(const std::string& path)
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

const std::string& TempDir()
{
    // Built by the first call and destroyed at a normal exit; a process that aborts leaves its
    // folder behind.
    static const TTempFolder folder;
    return folder.Path();
}

std::string WriteFile(const std::string& name, const Bytes& bytes)
{
    std::string path = TempDir() + "/" + name;
    WriteFileAt(path, bytes);
    return path;
}

Bytes ReadFile(const std::string& path)
{
    FILE* f = OpenFile(path, "rb");
    if (!f)
        throw std::runtime_error("cannot open " + path);
    // straight into a buffer of the file's size (the benchmarks time reads through here), then
    // whatever a file that grew or cannot seek still holds
    Bytes data;
    // On a pipe the seek fails and the sized read is skipped, so the block loop below reads
    // everything.
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long size = std::ftell(f);
        std::rewind(f);
        if (size > 0) {
            data.resize(size_t(size));
            // Shrinks to what was really read, so a file that got shorter meanwhile leaves no
            // zeros at the end.
            data.resize(std::fread(data.data(), 1, data.size(), f));
        }
    }
    uint8_t block[1 << 16];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, f)) > 0)
        data.insert(data.end(), block, block + got);
    const bool failed = std::ferror(f);
    std::fclose(f);
    if (failed)
        throw std::runtime_error("cannot read " + path);
    return data;
}

void WriteFileAt(const std::string& path, const void* data, size_t size)
{
    FILE* f = OpenFile(path, "wb");
    // fwrite takes no null pointer, not even for no bytes (an empty vector's data() may be one)
    const bool written = f && (size == 0 || std::fwrite(data, 1, size, f) == size);
    // fclose comes before `written` in the condition, so the file is closed even after a short
    // write, and a failed flush at closing counts as an error too.
    if (!(f && std::fclose(f) == 0 && written))
        throw std::runtime_error("cannot write " + path);
}

#ifndef _WIN32
bool WriteAll(int fd, const Bytes& bytes, size_t piece)
{
    for (size_t done = 0; done < bytes.size();) {
        // write may take less than asked, so `done` moves on by what it took. With 10 bytes and a
        // piece of 4, full writes are of 4, 4 and 2 bytes.
        const ssize_t n = fd < 0 ? -1 : ::write(fd, bytes.data() + done, std::min(bytes.size() - done, piece));
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

TPipeFeed::TPipeFeed(const std::string& path, Bytes bytes, size_t piece, bool endless)
{
    if (::mkfifo(path.c_str(), 0600) != 0)
        throw std::runtime_error("cannot make the pipe " + path);
    // O_NONBLOCK lets this open return with no writer there yet. The holder does not read, so the
    // bytes wait in the pipe for the real reader.
    holder_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    std::promise<void> opened;
    std::future<void> open = opened.get_future();
    writer_ = std::thread([path, bytes = std::move(bytes), piece, endless, opened = std::move(opened)]() mutable {
        // a write with no reader left fails with EPIPE instead of ending the test by SIGPIPE
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        const int fd = ::open(path.c_str(), O_WRONLY);
        // Set whether or not the open worked, or the constructor would wait for ever; a failed
        // open leaves fd negative, which WriteAll checks.
        opened.set_value();
        bool more = WriteAll(fd, bytes, piece);
        const Bytes zeros(size_t(1) << 16, 0);
        while (more && endless)
            more = WriteAll(fd, zeros, piece);
        if (fd >= 0)
            ::close(fd);
    });
    open.wait();
}

TPipeFeed::~TPipeFeed()
{
    if (holder_ >= 0)
        ::close(holder_);  // an endless writer's next write fails once the reader is gone too
    // Joining before the close above could hang: a writer blocked on a full pipe gets its EPIPE
    // only when no reader is left.
    writer_.join();
}
#endif

}  // namespace testkit
