/*
 * Holds the part of a file object that does not depend on how bytes reach the disk: the path with
 * its parsed pieces, the open mode, and whole-buffer transfers built on Write, Read and Size. The
 * writers funnel into WriteAll, which repeats partial writes. The readers that return a container
 * go through ReadUnits or ReadBytes, which size a first buffer with StartSize, let ReadUpTo fill
 * and grow it, then cut it to what arrived. Transfers do nothing on a file that is invalid or
 * mapped.
 */
#include "ulm/io/BaseFile.h"

#include "ulm/Log.h"

#include <utility>

namespace ulm
{

namespace
{

// The count is not clamped to the string, so callers must pass one that ends inside it.
template <typename T>
Str<T, UInt_64> Piece(const Str<T, UInt_64>& str, UInt_64 from, UInt_64 count)
{
    // The string's own Sub reads a count of 0 as "to the end", which is not what an empty piece means.
    if (!count || from >= str.Size())
        return Str<T, UInt_64>();
    return Str<T, UInt_64>(static_cast<const T*>(str) + from, count);
}

// On success, after is the index just past the last match: for '/' in "a/b.txt" it is 2. NameOf
// relies on this when it subtracts 1 to leave the dot out.
template <typename T>
bool FindLast(const Str<T, UInt_64>& str, T unit, UInt_64& after)
{
    const T pattern[2] = {unit, 0};
    return str.Find(Str<T, UInt_64>(pattern), &after, SearchPattern::RIGHT_LEFT, IndexResult::ENDING);
}

// A path without a separator is its own full name. One that ends in a separator, such as "dir/",
// gives an empty string, since nothing is left for Piece to take.
template <typename T>
Str<T, UInt_64> FullNameOf(const Str<T, UInt_64>& path)
{
    UInt_64 after = 0;
    // A '\' counts as a separator only in a path that has no '/' at all.
    if (FindLast(path, static_cast<T>('/'), after) || FindLast(path, static_cast<T>('\\'), after))
        return Piece(path, after, path.Size() - after);
    return path;
}

// Only the last dot cuts, so "a/b.tar.gz" gives "b.tar". A full name whose only dot comes first,
// such as ".profile", has an empty name.
template <typename T>
Str<T, UInt_64> NameOf(const Str<T, UInt_64>& path)
{
    Str<T, UInt_64> full = FullNameOf(path);
    UInt_64 after = 0;
    if (!FindLast(full, static_cast<T>('.'), after))
        return full;
    return Piece(full, 0, after - 1);
}

// Takes what follows the last dot of the text as given, without splitting off folders first. No
// dot, or a dot at the very end, gives an empty string.
template <typename T>
Str<T, UInt_64> ExtOf(const Str<T, UInt_64>& text)
{
    UInt_64 after = 0;
    if (!FindLast(text, static_cast<T>('.'), after))
        return Str<T, UInt_64>();
    return Piece(text, after, text.Size() - after);
}

} // namespace

BaseFile::BaseFile() : mode(Mode::READ_WRITE), disposition(Disposition::OPEN_PERSISTENT) {}

// The extension is parsed from the member fullName, so that member must be declared before
// extension in the class: members are initialised in declaration order. Starting from the full
// name keeps folder dots out, so "a.d/c" has no extension.
BaseFile::BaseFile(const Str_8& filePath, Mode mode, Disposition disposition)
    : path(filePath), fullName(ParseFullName_8(filePath)), name(ParseName_8(filePath)), extension(ParseExt_8(fullName)),
      mode(mode), disposition(disposition)
{
    // The name comes from the path, not from the full name: parsing "b\c.txt" again would split it at
    // the '\' that the path's '/' had already ruled out as a separator.
}

BaseFile::BaseFile(BaseFile&& file) noexcept
    : path(std::move(file.path)), fullName(std::move(file.fullName)), name(std::move(file.name)),
      extension(std::move(file.extension)), mode(file.mode), disposition(file.disposition)
{
    // The source goes back to the mode and disposition of a default-constructed file.
    file.mode = Mode::READ_WRITE;
    file.disposition = Disposition::OPEN_PERSISTENT;
}

BaseFile::BaseFile(const BaseFile& file) = default;

BaseFile& BaseFile::operator=(BaseFile&& file) noexcept
{
    // Without this test, moving a file onto itself would end with its own mode and disposition
    // reset below.
    if (this == &file)
        return *this;
    path = std::move(file.path);
    fullName = std::move(file.fullName);
    name = std::move(file.name);
    extension = std::move(file.extension);
    mode = file.mode;
    disposition = file.disposition;
    file.mode = Mode::READ_WRITE;
    file.disposition = Disposition::OPEN_PERSISTENT;
    return *this;
}

BaseFile& BaseFile::operator=(const BaseFile& file)
{
    if (this == &file)
        return *this;
    path = file.path;
    fullName = file.fullName;
    name = file.name;
    extension = file.extension;
    mode = file.mode;
    disposition = file.disposition;
    return *this;
}

// Repeats Write until all bytes are out; 10 bytes may go as 6 and then 4. A write of 0 bytes ends
// the loop with a log that names func, the public method called. Nothing is returned, so the log
// is the only sign of a short write.
void BaseFile::WriteAll(const Byte* data, UInt_64 size, const Char_8* func)
{
    if (!IsValid() || IsMapped())
        return;
    UInt_64 total = 0;
    // The first write is made even for zero bytes, so an empty write is reported like any short one.
    do
    {
        UInt_64 written = Write(data + total, size - total);
        if (!written)
        {
            ULM_LOG(LogType::ERR, 0, func,
                    "Failed to write all data (" + Str_8::FromNum(total) + "/" + Str_8::FromNum(size) + ").");
            return;
        }
        total += written;
    } while (total < size);
}

// A read of 0 bytes ends the loop, whether by end of file or by failure. The shortfall is not
// logged; callers see it in the returned total.
UInt_64 BaseFile::ReadAll(Byte* data, UInt_64 size)
{
    UInt_64 total = 0;
    while (total < size)
    {
        UInt_64 read = Read(data + total, size - total);
        if (!read)
            break;
        total += read;
    }
    return total;
}

// The size counts bytes, not characters, as it goes to WriteAll unchanged. The same holds for the
// other raw-pointer writers.
void BaseFile::WriteStr_32(const Char_32* str, UInt_64 size)
{
    WriteAll(reinterpret_cast<const Byte*>(str), size, "WriteStr_32");
}

void BaseFile::WriteStr_32(const Str_32& str)
{
    // WriteAll needs a byte count, hence Size(true) instead of the unit count from Size().
    WriteAll(str.ToBytes(), str.Size(true), "WriteStr_32");
}

void BaseFile::WriteStr_16(const Char_16* str, UInt_64 size)
{
    WriteAll(reinterpret_cast<const Byte*>(str), size, "WriteStr_16");
}

void BaseFile::WriteStr_16(const Str_16& str)
{
    WriteAll(str.ToBytes(), str.Size(true), "WriteStr_16");
}

void BaseFile::WriteStr_8(const Char_8* str, UInt_64 size)
{
    WriteAll(reinterpret_cast<const Byte*>(str), size, "WriteStr_8");
}

void BaseFile::WriteStr_8(const Str_8& str)
{
    WriteAll(str.ToBytes(), str.Size(true), "WriteStr_8");
}

void BaseFile::WriteVector(const Vector<Byte, UInt_64>& vec)
{
    WriteAll(vec, vec.Size(), "WriteVector");
}

void BaseFile::WriteArray(const Array<Byte, UInt_64>& arr)
{
    WriteAll(arr, arr.Size(), "WriteArray");
}

void BaseFile::WriteSerializer_64(const Serializer<UInt_64>& ser)
{
    WriteAll(ser, ser.Size(), "WriteSerializer_64");
}

void BaseFile::WriteSerializer_32(const Serializer<UInt_32>& ser)
{
    WriteAll(ser, ser.Size(), "WriteSerializer_32");
}

// On entry size is the buffer's capacity in bytes, on return the bytes read. No terminator is
// added. On an invalid or mapped file, both buffer and size stay as they were.
void BaseFile::ReadStr_32(Char_32* buffer, UInt_64& size)
{
    if (!IsValid() || IsMapped())
        return;
    size = ReadAll(reinterpret_cast<Byte*>(buffer), size);
}

void BaseFile::ReadStr_16(Char_16* buffer, UInt_64& size)
{
    if (!IsValid() || IsMapped())
        return;
    size = ReadAll(reinterpret_cast<Byte*>(buffer), size);
}

void BaseFile::ReadStr_8(Char_8* buffer, UInt_64& size)
{
    if (!IsValid() || IsMapped())
        return;
    size = ReadAll(reinterpret_cast<Byte*>(buffer), size);
}

// The first buffer's size: the smaller of the request and the reported file size, cut to whole
// units. A 10-byte file asked for 100 bytes in units of 4 starts at 8. This is only a first guess;
// ReadUpTo grows past it where needed.
UInt_64 BaseFile::StartSize(UInt_64 size, UInt_64 unit) const
{
    UInt_64 known = Size();
    UInt_64 start = known < size ? known : size;
    return start - start % unit;
}

// Here size is a limit, and both start and size must be multiples of unit. The callback grow must
// keep the bytes already read and return the new buffer, or null on failure. With start 0, size
// 10000 and a 5000-byte file in units of 1, full reads take the buffer to 4096 and then 8192
// bytes, and the total ends at 5000.
template <typename Grow>
UInt_64 BaseFile::ReadUpTo(Byte* data, UInt_64 start, UInt_64 size, UInt_64 unit, Grow grow)
{
    UInt_64 cap = start;
    UInt_64 total = ReadAll(data, cap);
    while (total == cap && cap < size)
    {
        // A probe first, so that a file that has ended costs no larger buffer.
        Byte probe[4096];
        UInt_64 want = size - total < sizeof(probe) ? size - total : sizeof(probe);
        UInt_64 got = Read(probe, want);
        if (!got)
            break;
        UInt_64 need = total + got;
        // Rounds up to whole units: 5 bytes in units of 4 need 8. Since size is itself a multiple
        // of unit, this cannot pass it.
        need += (unit - need % unit) % unit;
        // Doubles the buffer up to the limit. Comparing cap with size - cap avoids computing a
        // product that could overflow when size is near the type's maximum.
        UInt_64 newCap = cap > size - cap ? size : cap * 2;
        if (newCap < need)
            newCap = need;
        data = grow(newCap);
        if (!data)
            break;
        Util::Copy(data + total, probe, got);
        total += got;
        cap = newCap;
        total += ReadAll(data + total, cap - total);
    }
    return total;
}

template <typename T>
Str<T, UInt_64> BaseFile::ReadUnits(UInt_64 size)
{
    if (!IsValid() || IsMapped())
        return Str<T, UInt_64>();
    // Only whole units fit the string: reading the odd bytes of a size that is no multiple of the unit
    // would write over its terminator.
    UInt_64 bytes = size - size % sizeof(T);
    UInt_64 start = StartSize(bytes, sizeof(T));
    Str<T, UInt_64> result(start / sizeof(T));
    // A size other than the one requested means the buffer could not be had, so nothing is read
    // into it.
    if (result.Size() != start / sizeof(T))
        return Str<T, UInt_64>();
    UInt_64 total = ReadUpTo(result.ToBytes(), start, bytes, sizeof(T),
                             [&result](UInt_64 n)
                             {
                                 result.Resize(n / sizeof(T));
                                 return result.Size() == n / sizeof(T) ? result.ToBytes() : nullptr;
                             });
    // A cut that cannot be had would hand over units that were never read.
    result.Resize(total / sizeof(T));
    if (result.Size() != total / sizeof(T))
        return Str<T, UInt_64>();
    return result;
}

Str_32 BaseFile::ReadStr_32(UInt_64 size)
{
    return ReadUnits<Char_32>(size);
}

Str_16 BaseFile::ReadStr_16(UInt_64 size)
{
    return ReadUnits<Char_16>(size);
}

Str_8 BaseFile::ReadStr_8(UInt_64 size)
{
    return ReadUnits<Char_8>(size);
}

// One body serves the byte containers. The callbacks empty and sized build them, since a
// Serializer also needs its endianness, even for an empty result.
template <typename C, typename Empty, typename Sized>
C BaseFile::ReadBytes(UInt_64 size, Empty empty, Sized sized)
{
    using N = decltype(std::declval<const C&>().Size());
    if (!IsValid() || IsMapped())
        return empty();
    N start = static_cast<N>(StartSize(size, 1));
    C result = sized(start);
    if (result.Size() != start)
        return empty();
    UInt_64 total = ReadUpTo(result, start, size, 1,
                             [&result](UInt_64 n)
                             {
                                 result.Resize(static_cast<N>(n));
                                 return result.Size() == n ? static_cast<Byte*>(result) : nullptr;
                             });
    // A cut that cannot be had would hand over bytes that were never read.
    result.Resize(static_cast<N>(total));
    if (result.Size() != total)
        return empty();
    return result;
}

Vector<Byte, UInt_64> BaseFile::ReadVector(UInt_64 size)
{
    return ReadBytes<Vector<Byte, UInt_64>>(
        size, [] { return Vector<Byte, UInt_64>(); }, [](UInt_64 n) { return Vector<Byte, UInt_64>(n, 0); });
}

Array<Byte, UInt_64> BaseFile::ReadArray(UInt_64 size)
{
    return ReadBytes<Array<Byte, UInt_64>>(
        size, [] { return Array<Byte, UInt_64>(); }, [](UInt_64 n) { return Array<Byte, UInt_64>(n); });
}

Serializer<UInt_64> BaseFile::ReadSerializer_64(Endianness end, UInt_64 size)
{
    return ReadBytes<Serializer<UInt_64>>(
        size, [end] { return Serializer<UInt_64>(end); }, [end](UInt_64 n) { return Serializer<UInt_64>(end, n); });
}

// The 32-bit size parameter keeps each count passed to ReadBytes within this serializer's size
// type.
Serializer<UInt_32> BaseFile::ReadSerializer_32(Endianness end, UInt_32 size)
{
    return ReadBytes<Serializer<UInt_32>>(
        size, [end] { return Serializer<UInt_32>(end); }, [end](UInt_32 n) { return Serializer<UInt_32>(end, n); });
}

Str_8 BaseFile::GetPath() const
{
    return path;
}

Str_8 BaseFile::GetFullName() const
{
    return fullName;
}

Str_8 BaseFile::GetName() const
{
    return name;
}

Str_8 BaseFile::GetExtension() const
{
    return extension;
}

// The base versions rename nothing and leave the stored path and names alone.
void BaseFile::Rename_32(const Str_32&, const Str_32&) {}

void BaseFile::Rename_16(const Str_16&, const Str_16&) {}

void BaseFile::Rename_8(const Str_8&, const Str_8&) {}

// The Parse methods work on the text alone; no file is opened or looked up.
Str_32 BaseFile::ParseFullName_32(const Str_32& filePath)
{
    return FullNameOf(filePath);
}

Str_16 BaseFile::ParseFullName_16(const Str_16& filePath)
{
    return FullNameOf(filePath);
}

Str_8 BaseFile::ParseFullName_8(const Str_8& filePath)
{
    return FullNameOf(filePath);
}

Str_32 BaseFile::ParseName_32(const Str_32& filePath)
{
    return NameOf(filePath);
}

Str_16 BaseFile::ParseName_16(const Str_16& filePath)
{
    return NameOf(filePath);
}

Str_8 BaseFile::ParseName_8(const Str_8& filePath)
{
    return NameOf(filePath);
}

Str_32 BaseFile::ParseExt_32(const Str_32& filePath)
{
    return ExtOf(filePath);
}

Str_16 BaseFile::ParseExt_16(const Str_16& filePath)
{
    return ExtOf(filePath);
}

Str_8 BaseFile::ParseExt_8(const Str_8& filePath)
{
    return ExtOf(filePath);
}

} // namespace ulm
