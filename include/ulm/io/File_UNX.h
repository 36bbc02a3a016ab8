#pragma once

#include "ulm/io/BaseFile.h"

namespace ulm
{

/// A file on a POSIX descriptor, optionally mapped into memory. It owns both and releases them when destroyed.
class File : public BaseFile
{
private:
    int hdl;
    void* map;
    UInt_64 mapSize;

public:
    ~File() override;

    File();
    /// Opens or creates filePath (0600 for a new file); an empty SUCCESS log when it opened, an ERR log and
    /// IsValid() false when not ("File at filepath, ... not found." for a missing file).
    File(const Str_8& filePath, Mode mode, Disposition disposition);
    File(File&& file) noexcept;
    /// A copy of the path and mode only: the copy is not open.
    File(const File& file);
    File& operator=(File&& file) noexcept;
    File& operator=(const File& file);

    operator const Byte*() const override;
    operator Byte*() override;
    void Release() override;
    bool IsMapped() const override;
    UInt_64 MapSize() const override;
    void Map(UInt_64 offset, UInt_64 size) override;
    void Unmap() override;
    void FlushMap() override;
    UInt_64 Write(const Byte* data, UInt_64 size) override;
    UInt_64 Read(Byte* data, UInt_64 size) override;
    void Seek(UInt_64 index) override;
    void SeekBeginning() override;
    void SeekEnd() override;
    void Truncate(UInt_64 size) override;
    UInt_64 Size() const override;
    bool IsValid() const override;

    static void Rename_32(const Str_32& filePath, const Str_32& newName);
    static void Rename_16(const Str_16& filePath, const Str_16& newName);
    /// Renames the file to newName in the same folder (the _16 and _32 forms convert both to UTF-8 first);
    /// an ERR log on failure, code 1 when the path or the new name names no file.
    static void Rename_8(const Str_8& filePath, const Str_8& newName);

private:
    void Close(const Char_8* func);
};

} // namespace ulm
