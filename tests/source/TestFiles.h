#pragma once
// Files for the readers' tests, in a fresh folder of this process under the system's temporary one.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fixture {

// made at the first use, removed with everything in it when the process ends
inline const std::string& TempDir()
{
    static const struct TDir {
        std::string path;
        TDir()
        {
            const char* base = std::getenv("TMPDIR");
            path = std::string(base && *base ? base : "/tmp") + "/vardolin-source-test-XXXXXX";
            if (!mkdtemp(path.data()))
                std::abort();
        }
        ~TDir()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } dir;
    return dir.path;
}

inline std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes)
{
    std::string path = TempDir() + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

inline std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace fixture
