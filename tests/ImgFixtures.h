#pragma once

// Helpers shared by the image tests: scratch directories, files, and independent tools run as child processes.

#include "ulm/Log.h"
#include "ulm/Types.h"
#include "ulm/io/img/Img.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace imgtest
{

using Bytes = std::vector<ulm::Byte>;

class TempDir
{
public:
    TempDir()
    {
        std::string templ = (std::filesystem::temp_directory_path() / "ulm-img-XXXXXX").string();
        path = mkdtemp(templ.data()) ? templ : std::string();
    }
    ~TempDir()
    {
        if (!path.empty())
            std::filesystem::remove_all(path);
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }

    std::string path;
};

inline bool Run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

inline Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// An image's pixel bytes, empty when it has none.
inline Bytes PixelsOf(const ulm::Img& img)
{
    const ulm::Byte* data = img;
    return data ? Bytes(data, data + img.GetSize()) : Bytes();
}

// Sets the process-wide pixel limit for one scope, then restores the one before.
class PixelLimit
{
public:
    explicit PixelLimit(ulm::UInt_64 pixels) : before(ulm::Img::GetPixelLimit()) { ulm::Img::SetPixelLimit(pixels); }
    ~PixelLimit() { ulm::Img::SetPixelLimit(before); }
    PixelLimit(const PixelLimit&) = delete;
    PixelLimit& operator=(const PixelLimit&) = delete;

private:
    ulm::UInt_64 before;
};

// The newest log, taken so that the next check starts clean.
inline ulm::Log TakeLog()
{
    return ulm::Log::GetLastLog();
}

} // namespace imgtest
