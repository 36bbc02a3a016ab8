#pragma once

#include "ulm/Array.h"
#include "ulm/Serializer.h"
#include "ulm/Str.h"
#include "ulm/Types.h"
#include "ulm/Vector.h"

namespace ulm
{

/// A file as a path with its parsed parts, a mode and a disposition; the bulk readers and writers run on
/// the few primitives a platform supplies.
class BaseFile
{
protected:
    Str_8 path;
    Str_8 fullName;
    Str_8 name;
    Str_8 extension;
    Mode mode;
    Disposition disposition;

public:
    virtual ~BaseFile() = default;

    BaseFile();
    /// Records the path and its parts; opening is the platform class's work.
    BaseFile(const Str_8& filePath, Mode mode, Disposition disposition);
    BaseFile(BaseFile&& file) noexcept;
    BaseFile(const BaseFile& file);
    BaseFile& operator=(BaseFile&& file) noexcept;
    BaseFile& operator=(const BaseFile& file);

    /// The mapped bytes, null when nothing is mapped; the file owns the mapping.
    virtual operator const Byte*() const = 0;
    virtual operator Byte*() = 0;
    /// Unmaps and closes; the file object stays, invalid.
    virtual void Release() = 0;
    virtual bool IsMapped() const = 0;
    virtual UInt_64 MapSize() const = 0;
    /// Maps size bytes from offset (a multiple of the page size) with the file's mode; an ERR log on failure.
    virtual void Map(UInt_64 offset, UInt_64 size) = 0;
    virtual void Unmap() = 0;
    virtual void FlushMap() = 0;
    /// Writes at the position; the bytes written, 0 on failure (logged), when invalid or while mapped.
    virtual UInt_64 Write(const Byte* data, UInt_64 size) = 0;
    /// Reads at the position; the bytes read (0 at the end), 0 on failure (logged), when invalid or while mapped.
    virtual UInt_64 Read(Byte* data, UInt_64 size) = 0;
    virtual void Seek(UInt_64 index) = 0;
    virtual void SeekBeginning() = 0;
    virtual void SeekEnd() = 0;
    /// Sets the file's length to size bytes, cutting or extending with zeros.
    virtual void Truncate(UInt_64 size) = 0;
    /// The file's length in bytes; 0 on failure (logged).
    virtual UInt_64 Size() const = 0;
    /// Whether the file is open.
    virtual bool IsValid() const = 0;

    void WriteStr_32(const Char_32* str, UInt_64 size);
    void WriteStr_32(const Str_32& str);
    void WriteStr_16(const Char_16* str, UInt_64 size);
    void WriteStr_16(const Str_16& str);
    /// Writes size units of str whole (the _16 and _32 forms likewise), repeating short writes; a write that
    /// stops early raises "Failed to write all data (written/size)."
    void WriteStr_8(const Char_8* str, UInt_64 size);
    void WriteStr_8(const Str_8& str);
    void WriteVector(const Vector<Byte, UInt_64>& vec);
    void WriteArray(const Array<Byte, UInt_64>& arr);
    /// Writes all of the serializer's bytes, as WriteStr_8 writes.
    void WriteSerializer_64(const Serializer<UInt_64>& ser);
    void WriteSerializer_32(const Serializer<UInt_32>& ser);

    void ReadStr_32(Char_32* buffer, UInt_64& size);
    Str_32 ReadStr_32(UInt_64 size);
    void ReadStr_16(Char_16* buffer, UInt_64& size);
    Str_16 ReadStr_16(UInt_64 size);
    /// Reads up to size units into buffer and sets size to the units read, fewer at the end of the file.
    void ReadStr_8(Char_8* buffer, UInt_64& size);
    /// Reads up to size bytes as whole units (the _16 and _32 forms likewise); shorter at the end of the file,
    /// empty when invalid or mapped.
    Str_8 ReadStr_8(UInt_64 size);
    /// Reads up to size bytes; shorter at the end of the file, empty when invalid or mapped.
    Vector<Byte, UInt_64> ReadVector(UInt_64 size);
    Array<Byte, UInt_64> ReadArray(UInt_64 size);
    /// Reads up to size bytes into a serializer of byte order end, cursor at 0; empty when invalid or mapped.
    /// A buffer that memory refuses (an ERR log) ends the read where it is, so the result is shorter than
    /// the file: compare its Size() with the file's to tell (the "up to" reads above likewise).
    Serializer<UInt_64> ReadSerializer_64(Endianness end, UInt_64 size);
    Serializer<UInt_32> ReadSerializer_32(Endianness end, UInt_32 size);

    /// The path as given.
    Str_8 GetPath() const;
    /// The last part of the path, "archive.tar.gz" of "dir/archive.tar.gz".
    Str_8 GetFullName() const;
    /// The full name without its last extension, "archive.tar".
    Str_8 GetName() const;
    /// What follows the full name's last '.', "gz"; empty without one.
    Str_8 GetExtension() const;

    static void Rename_32(const Str_32& filePath, const Str_32& newName);
    static void Rename_16(const Str_16& filePath, const Str_16& newName);
    /// Does nothing here: the platform class's Rename_8 (File::Rename_8) hides it and does the renaming.
    static void Rename_8(const Str_8& filePath, const Str_8& newName);

    static Str_32 ParseFullName_32(const Str_32& filePath);
    static Str_16 ParseFullName_16(const Str_16& filePath);
    /// The part after the last '/' (or, in a path without '/', the last backslash); the whole path without either.
    static Str_8 ParseFullName_8(const Str_8& filePath);
    static Str_32 ParseName_32(const Str_32& filePath);
    static Str_16 ParseName_16(const Str_16& filePath);
    /// The full name without what follows its last '.'.
    static Str_8 ParseName_8(const Str_8& filePath);
    static Str_32 ParseExt_32(const Str_32& filePath);
    static Str_16 ParseExt_16(const Str_16& filePath);
    /// Everything after the last '.' of the text, folders included ("2/readme" of "ver.2/readme"), so it is
    /// meant for a full name; empty without a '.'.
    static Str_8 ParseExt_8(const Str_8& filePath);

private:
    /// Both loops stop at the first transfer of zero bytes: a write reports it, a read takes it as the end.
    void WriteAll(const Byte* data, UInt_64 size, const Char_8* func);
    UInt_64 ReadAll(Byte* data, UInt_64 size);
    // "Up to" reads allocate no more than the file's size at first (whole units of `unit` bytes) and grow
    // only as data arrives past it, so a count larger than the file costs nothing; files that report no
    // size (under /proc) start empty.
    UInt_64 StartSize(UInt_64 size, UInt_64 unit) const;
    template <typename Grow>
    UInt_64 ReadUpTo(Byte* data, UInt_64 start, UInt_64 size, UInt_64 unit, Grow grow);
    template <typename T>
    Str<T, UInt_64> ReadUnits(UInt_64 size);
    template <typename C, typename Empty, typename Sized>
    C ReadBytes(UInt_64 size, Empty empty, Sized sized);
};

} // namespace ulm
