#include "Files.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace testkit {

FILE* OpenFile(const std::string& path, const char* mode)
{
#ifdef _WIN32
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
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long size = std::ftell(f);
        std::rewind(f);
        if (size > 0) {
            data.resize(size_t(size));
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
    if (!(f && std::fclose(f) == 0 && written))
        throw std::runtime_error("cannot write " + path);
}

}  // namespace testkit
