/*
 * Wraps one POSIX file descriptor and at most one memory mapping of it. The path constructor opens
 * the descriptor; data then moves either through the cursor calls (read, write, seek, truncate) or
 * through the mapping. While a mapping exists the cursor calls return without acting, so Unmap has
 * to come before them. A descriptor of -1 means closed and MAP_FAILED means unmapped; closing,
 * unmapping and moving restore these marks so that nothing is freed twice. Failed system calls are
 * logged, not thrown.
 */
#include "ulm/io/File_UNX.h"

#include "ulm/Log.h"
#include "ulm/UTF.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace ulm
{

namespace
{

// Taken at once after the failing call: building the message allocates, which may change errno.
Str_8 ErrNo(int err)
{
    return Str_8::FromNum(static_cast<SInt_32>(err));
}

// A default-built string has no buffer at all; the system calls need a text, if an empty one.
const Char_8* CPath(const Str_8& path)
{
    return path ? static_cast<const Char_8*>(path) : "";
}

// The system stops a path at its first zero byte, so "victim.txt\0.png" would open "victim.txt" while its
// extension reads png. Such a text names no file; the log shows the part before the zero.
bool HasZero(const Str_8& text, UInt_64* before)
{
    const Char_8* units = text;
    for (UInt_64 i = 0; i < text.Size(); ++i)
    {
        if (!units[i])
        {
            *before = i;
            return true;
        }
    }
    return false;
}

// The count comes from HasZero: for "a.txt\0.png" it is 5 and the log shows "a.txt". A zero at the
// very start gives a count of 0 and an empty text.
Str_8 Before(const Str_8& text, UInt_64 count)
{
    return count ? Str_8(static_cast<const Char_8*>(text), count) : Str_8("");
}

int AccessFlag(Mode mode)
{
    switch (mode)
    {
    case Mode::WRITE:
        return O_WRONLY;
    case Mode::READ_WRITE:
        return O_RDWR;
    default:
        return O_RDONLY;
    }
}

// CREATE fails when the file exists, because of O_EXCL. TRUNCATE has no O_CREAT, so a missing file
// is an error there, as it is in the default case. The two persistent values open an existing file
// with its contents kept.
int CreationFlags(Disposition disposition)
{
    switch (disposition)
    {
    case Disposition::CREATE_PERSISTENT:
    case Disposition::OPEN_PERSISTENT:
        return O_CREAT;
    case Disposition::CREATE:
        return O_CREAT | O_EXCL;
    case Disposition::TRUNCATE:
        return O_TRUNC;
    default:
        return 0;
    }
}

// Turns the mode the file was opened with into the page access that Map asks for.
int Protection(Mode mode)
{
    switch (mode)
    {
    case Mode::READ:
        return PROT_READ;
    case Mode::WRITE:
        return PROT_WRITE;
    case Mode::READ_WRITE:
        return PROT_READ | PROT_WRITE;
    default:
        return PROT_NONE;
    }
}

} // namespace

File::File() : hdl(-1), map(MAP_FAILED), mapSize(0) {}

File::File(const Str_8& filePath, Mode mode, Disposition disposition)
    : BaseFile(filePath, mode, disposition), hdl(-1), map(MAP_FAILED), mapSize(0)
{
    // The members already hold the closed state, so returning early leaves an object that IsValid
    // rejects and the destructor can handle.
    UInt_64 zeroAt = 0;
    if (HasZero(filePath, &zeroAt))
    {
        ULM_LOG(LogType::ERR, 2, "File", "File path has a zero byte after \"" + Before(filePath, zeroAt) + "\".");
        return;
    }
    // The permission bits count only when this call creates the file: its owner may read and write
    // it, less what the umask removes.
    hdl = open64(CPath(filePath), AccessFlag(mode) | CreationFlags(disposition), S_IRUSR | S_IWUSR);
    if (hdl >= 0)
    {
        // An empty success log marks the last operation as successful.
        Log::Raise(Log());
        return;
    }
    // A missing file gets code 0 and a message with its path; other failures get code 1 and the
    // system's own text.
    int err = errno;
    if (err == ENOENT)
        ULM_LOG(LogType::ERR, 0, "File", "File at filepath, \"" + filePath + "\" not found.");
    else
        ULM_LOG(LogType::ERR, 1, "File", strerror(err));
}

File::File(File&& file) noexcept : BaseFile(std::move(file)), hdl(file.hdl), map(file.map), mapSize(file.mapSize)
{
    // Without these resets both objects would close the same descriptor and unmap the same pages.
    file.hdl = -1;
    file.map = MAP_FAILED;
    file.mapSize = 0;
}

// A copy takes the base part alone and starts closed, since two objects owning one descriptor
// would each close it.
File::File(const File& file) : BaseFile(file), hdl(-1), map(MAP_FAILED), mapSize(0) {}

File& File::operator=(File&& file) noexcept
{
    if (this == &file)
        return *this;
    // An open file would otherwise leak its descriptor and mapping.
    Release();
    BaseFile::operator=(std::move(file));
    hdl = file.hdl;
    map = file.map;
    mapSize = file.mapSize;
    file.hdl = -1;
    file.map = MAP_FAILED;
    file.mapSize = 0;
    return *this;
}

// Whatever this object had open is released first, and it ends up closed even when the source is
// open.
File& File::operator=(const File& file)
{
    if (this == &file)
        return *this;
    Release();
    BaseFile::operator=(file);
    return *this;
}

File::~File()
{
    if (IsMapped() && munmap(map, mapSize) == -1)
    {
        int err = errno;
        ULM_LOG(LogType::ERR, 0, "~File", "Failed to unmap with error #" + ErrNo(err) + ".");
    }
    Close("~File");
}

// The caller's name is passed in as the log's tag, so a failure shows which operation was closing
// the file.
void File::Close(const Char_8* func)
{
    if (!IsValid())
        return;
    if (close(hdl) == -1)
    {
        int err = errno;
        ULM_LOG(LogType::ERR, 0, func, "Failed to close file handle with error #" + ErrNo(err) + ".");
    }
    // Forgotten even after a failed close: Linux may already have freed the number, and a second
    // close could then hit a file opened since.
    hdl = -1;
}

// Without a mapping this is MAP_FAILED, which is not null, so ask IsMapped before using the
// pointer.
File::operator const Byte*() const
{
    return static_cast<const Byte*>(map);
}

File::operator Byte*()
{
    return static_cast<Byte*>(map);
}

// May be called repeatedly, since each part is skipped once its mark is reset.
void File::Release()
{
    if (IsMapped())
    {
        if (munmap(map, mapSize) == -1)
        {
            int err = errno;
            ULM_LOG(LogType::ERR, 0, "Release", "Failed to unmap with error #" + ErrNo(err) + ".");
        }
        map = MAP_FAILED;
        mapSize = 0;
    }
    Close("Release");
}

bool File::IsMapped() const
{
    return map != MAP_FAILED;
}

UInt_64 File::MapSize() const
{
    return mapSize;
}

// The offset must be a multiple of the page size and the size above 0, or mmap fails: with
// 4096-byte pages, offset 8192 is accepted and 100 is refused. A second call is ignored until
// Unmap. MAP_SHARED makes changes to the pages reach the file.
void File::Map(UInt_64 offset, UInt_64 size)
{
    if (!IsValid() || IsMapped())
        return;
    void* result = mmap(nullptr, size, Protection(mode), MAP_SHARED, hdl, static_cast<off_t>(offset));
    if (result == MAP_FAILED)
    {
        int err = errno;
        ULM_LOG(LogType::ERR, 0, "Map", "Failed to map with error #" + ErrNo(err) + ".");
        return;
    }
    map = result;
    mapSize = size;
}

// The descriptor stays open, so the cursor calls work again afterwards.
void File::Unmap()
{
    if (!IsValid() || !IsMapped())
        return;
    if (munmap(map, mapSize) == -1)
    {
        int err = errno;
        ULM_LOG(LogType::ERR, 0, "Unmap", "Failed to unmap with error #" + ErrNo(err) + ".");
    }
    map = MAP_FAILED;
    mapSize = 0;
}

void File::FlushMap()
{
    if (!IsValid() || !IsMapped())
        return;
    // MS_SYNC waits until the changed pages are written out.
    if (msync(map, mapSize, MS_SYNC) == -1)
    {
        int err = errno;
        ULM_LOG(LogType::ERR, 0, "FlushMap", "Failed to flush view with error #" + ErrNo(err) + ".");
    }
}

// May take fewer bytes than asked: if 4 of 10 are written it returns 4, and the caller goes on
// from data + 4. A result of 0 also stands for a closed or mapped file and for an error.
UInt_64 File::Write(const Byte* data, UInt_64 size)
{
    if (!IsValid() || IsMapped())
        return 0;
    ssize_t written = write(hdl, data, size);
    if (written == -1)
    {
        int err = errno;
        ULM_LOG(LogType::ERR, 0, "Write", "Failed to write to file, \"" + path + "\", with error #" + ErrNo(err) + ".");
        return 0;
    }
    return static_cast<UInt_64>(written);
}

// A result of 0 is the end of the file as well as an error or a closed or mapped file; a short
// count is no failure.
UInt_64 File::Read(Byte* data, UInt_64 size)
{
    if (!IsValid() || IsMapped())
        return 0;
    ssize_t got = read(hdl, data, size);
    if (got == -1)
    {
        int err = errno;
        ULM_LOG(LogType::ERR, 0, "Read", "Failed to read from file, \"" + path + "\", with error #" + ErrNo(err) + ".");
        return 0;
    }
    return static_cast<UInt_64>(got);
}

void File::Seek(UInt_64 index)
{
    if (!IsValid() || IsMapped())
        return;
    // Counted from the start of the file. An index of 2^63 or more turns negative in the cast, and
    // the call fails.
    if (lseek64(hdl, static_cast<off64_t>(index), SEEK_SET) == -1)
    {
        int err = errno;
        ULM_LOG(LogType::ERR, 0, "Seek", "Failed to seek with error #" + ErrNo(err) + ".");
    }
}

void File::SeekBeginning()
{
    if (!IsValid() || IsMapped())
        return;
    if (lseek64(hdl, 0, SEEK_SET) == -1)
    {
        int err = errno;
        ULM_LOG(LogType::ERR, 0, "SeekBeginning", "Failed to seek with error #" + ErrNo(err) + ".");
    }
}

void File::SeekEnd()
{
    if (!IsValid() || IsMapped())
        return;
    if (lseek64(hdl, 0, SEEK_END) == -1)
    {
        int err = errno;
        ULM_LOG(LogType::ERR, 0, "SeekEnd", "Failed to seek with error #" + ErrNo(err) + ".");
    }
}

// Cuts the file or extends it with zero bytes; the cursor stays where it was, even if that is now
// past the end.
void File::Truncate(UInt_64 size)
{
    if (!IsValid() || IsMapped())
        return;
    if (ftruncate64(hdl, static_cast<off64_t>(size)) == -1)
    {
        int err = errno;
        ULM_LOG(LogType::ERR, 0, "Truncate", "Failed to truncate with error #" + ErrNo(err) + ".");
    }
}

// Leaves the cursor alone and works while mapped. On a closed file the call fails, so 0 comes with
// a log; an empty file gives 0 without one.
UInt_64 File::Size() const
{
    struct stat64 info;
    if (fstat64(hdl, &info) == -1)
    {
        int err = errno;
        ULM_LOG(LogType::ERR, 0, "Size", "Failed to retrieve file size with error #" + ErrNo(err) + ".");
        return 0;
    }
    return static_cast<UInt_64>(info.st_size);
}

bool File::IsValid() const
{
    return hdl >= 0;
}

void File::Rename_32(const Str_32& filePath, const Str_32& newName)
{
    Rename_8(UTF::To_8(filePath), UTF::To_8(newName));
}

void File::Rename_16(const Str_16& filePath, const Str_16& newName)
{
    Rename_8(UTF::To_8(filePath), UTF::To_8(newName));
}

// Both texts are checked before anything is touched, so a refused name leaves the file as it was.
void File::Rename_8(const Str_8& filePath, const Str_8& newName)
{
    UInt_64 zeroAt = 0;
    if (HasZero(filePath, &zeroAt))
    {
        ULM_LOG(LogType::ERR, 1, "Rename_8", "File path has a zero byte after \"" + Before(filePath, zeroAt) + "\".");
        return;
    }
    if (HasZero(newName, &zeroAt))
    {
        ULM_LOG(LogType::ERR, 1, "Rename_8", "New name has a zero byte after \"" + Before(newName, zeroAt) + "\".");
        return;
    }
    // A name, not a path: nothing that would move the file to another directory, or name no file at all.
    if (!newName.Size() || newName == "." || newName == ".." || newName.Find("/"))
    {
        ULM_LOG(LogType::ERR, 1, "Rename_8", "New name, \"" + newName + "\", is not a file name.");
        return;
    }
    // The directory part keeps its separator, so the new name lands beside the old one.
    UInt_64 after = 0;
    // For "logs/old.txt" and the new name "new.txt", after is 5 and the target becomes
    // "logs/new.txt". The backslash is tried only when there is no slash.
    bool found = filePath.Find("/", &after, SearchPattern::RIGHT_LEFT, IndexResult::ENDING) ||
                 filePath.Find("\\", &after, SearchPattern::RIGHT_LEFT, IndexResult::ENDING);
    Str_8 target = found ? Str_8(filePath, after) + newName : newName;
    // An existing file at the target is replaced by rename.
    if (rename(CPath(filePath), CPath(target)) == -1)
    {
        int err = errno;
        ULM_LOG(LogType::ERR, 0, "Rename_8", "Failed to rename file with error #" + ErrNo(err) + ".");
    }
}

} // namespace ulm
