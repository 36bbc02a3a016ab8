#pragma once

#include "ulm/Types.h"

namespace ulm
{

/// A class name with its length and 64-bit hash; the name is not owned and must outlive the Type.
class Type
{
private:
    UInt_64 size;
    const Char_8* id;
    UInt_64 hashId;

public:
    Type();
    /// Refers to id (not copied) and hashes it; null gives an invalid type.
    Type(const Char_8* id);
    Type(Type&& type) noexcept;
    Type(const Type& type);
    Type& operator=(Type&& type) noexcept;
    Type& operator=(const Type& type);

    bool operator==(const Type& type) const;
    bool operator!=(const Type& type) const;
    bool operator==(UInt_64 hashId) const;
    bool operator!=(UInt_64 hashId) const;
    bool operator==(const Char_8* str) const;
    bool operator!=(const Char_8* str) const;

    UInt_64 GetSize() const { return size; }
    const Char_8* GetId() const { return id; }
    UInt_64 GetHashId() const { return hashId; }
    /// False for an empty name.
    bool IsValid() const { return size != 0; }

    /// The length of id in bytes without its terminator, 0 for null.
    static UInt_64 CalcSize(const Char_8* id);
    /// The 64-bit FNV-1a hash of size bytes of id; 0 when size is 0.
    static UInt_64 GenHash(const Char_8* id, UInt_64 size);
};

} // namespace ulm
