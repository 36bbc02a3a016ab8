#pragma once

// What the from-file cases share: a scratch folder that goes away with the program, files written into it
// and read once so that they sit in the page cache before any timing, and the floor every loader is measured
// against, a plain read() of the whole file into a fresh buffer.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace bench
{

/// A folder under the system's temporary directory, removed with everything in it at exit.
class ScratchDir
{
private:
    std::string path;

    ScratchDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "ulm-bench-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()))
            path = name.data();
    }

public:
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ~ScratchDir()
    {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }

    /// The program's one scratch folder; empty when it could not be made.
    static ScratchDir& Get()
    {
        static ScratchDir dir;
        return dir;
    }

    /// The path of a file of that name in the folder.
    std::string File(const std::string& name) const { return path + "/" + name; }
};

/// The file's bytes in a fresh buffer, as a loader that owns its result must at least spend: one open, one
/// fstat for the size, read() until the end, close. Null (and size 0) when the file cannot be read whole;
/// the caller frees the buffer with std::free.
inline void* ReadWhole(const std::string& path, std::size_t* size)
{
    *size = 0;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    void* buffer = nullptr;
    if (fstat(fd, &st) == 0 && st.st_size > 0)
        buffer = std::malloc(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (buffer && done < static_cast<std::size_t>(st.st_size))
    {
        ssize_t n = read(fd, static_cast<char*>(buffer) + done, static_cast<std::size_t>(st.st_size) - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    close(fd);
    if (buffer && done != static_cast<std::size_t>(st.st_size))
    {
        std::free(buffer);
        return nullptr;
    }
    *size = done;
    return buffer;
}

/// Writes the bytes as a file in the scratch folder and reads it back once, so that it is in the page cache;
/// the path, or an empty string when either step failed.
inline std::string CachedFile(const std::string& name, const void* data, std::size_t size)
{
    std::string path = ScratchDir::Get().File(name);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return {};
    std::size_t done = 0;
    while (done < size)
    {
        ssize_t n = write(fd, static_cast<const char*>(data) + done, size - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    close(fd);
    std::size_t read = 0;
    void* back = done == size ? ReadWhole(path, &read) : nullptr;
    bool same = back && read == size && std::memcmp(back, data, size) == 0;
    std::free(back);
    return same ? path : std::string();
}

} // namespace bench
