#pragma once
// Files and folders for tests, benchmarks and the seed maker: temporary folders below $TMPDIR (or
// /tmp), removed with all they hold, and whole files read and written.

#include "Bytes.h"

#include <cstdio>
#include <string>
#include <thread>

namespace testkit {

// a new folder below $TMPDIR or /tmp named prefix-XXXXXX; throws std::runtime_error when it cannot
std::string MakeTempDir(const std::string& prefix);
// deletes the folder with all it holds; quiet when it is not there
void RemoveTree(const std::string& path);

// a fresh folder for as long as the object lives
class TTempFolder {
public:
    explicit TTempFolder(const std::string& prefix = "vardolin-test") : path_(MakeTempDir(prefix)) {}
    ~TTempFolder() { RemoveTree(path_); }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The process's own folder: made at the first use, removed with everything in it when the process
// ends. WriteFile puts a file of that name there and returns its path.
const std::string& TempDir();
std::string WriteFile(const std::string& name, const Bytes& bytes);

// fopen for a UTF-8 path, as the program keeps paths (Windows takes them as UTF-16)
FILE* OpenFile(const std::string& path, const char* mode);

// the whole file; throws std::runtime_error when it cannot be read
Bytes ReadFile(const std::string& path);
// the file at `path`, replaced; throws std::runtime_error when it cannot be written
void WriteFileAt(const std::string& path, const void* data, size_t size);
inline void WriteFileAt(const std::string& path, const Bytes& bytes) { WriteFileAt(path, bytes.data(), bytes.size()); }

#ifndef _WIN32
// All of `bytes` written into the descriptor, in writes of `piece` bytes at most; false when a
// write fails (no reader is left of a pipe) or the descriptor is not open.
bool WriteAll(int fd, const Bytes& bytes, size_t piece = SIZE_MAX);

// A named pipe made at `path` and a writer of `bytes` into it on a thread of its own, in writes
// of `piece` bytes at most; `endless`: zeros after them, until no reader is left (a pipe that never
// ends). Once the constructor returns the writer has its end open (a reader of the pipe is held
// meanwhile, so that its open goes through at once), and every byte goes to the next reader. The
// destructor lets go of the held reader and waits for the writer's end.
class TPipeFeed {
public:
    TPipeFeed(const std::string& path, Bytes bytes, size_t piece = SIZE_MAX, bool endless = false);
    ~TPipeFeed();
    TPipeFeed(const TPipeFeed&) = delete;
    TPipeFeed& operator=(const TPipeFeed&) = delete;

private:
    int holder_ = -1;
    std::thread writer_;
};
#endif

}  // namespace testkit
