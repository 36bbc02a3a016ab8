#include "ulm/UTF.h"
#include "ulm/io/BaseFile.h"

#include <cstddef>
#include <cstdint>

using namespace ulm;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    // A size of 0 would make the string constructors measure the text, which is not terminated here.
    if (!size)
        return 0;
    const Char_8* text = reinterpret_cast<const Char_8*>(bytes);
    Str_8 path(text, size);
    Str_8 full = BaseFile::ParseFullName_8(path);
    Str_8 name = BaseFile::ParseName_8(path);
    Str_8 ext = BaseFile::ParseExt_8(full);
    // The name and the extension are pieces of the full name, which is a piece of the path.
    if (full.Size() > path.Size() || name.Size() > full.Size() ||
        (full.Size() ? ext.Size() >= full.Size() : ext.Size()))
        __builtin_trap();
    Str_32 wide = UTF::To_32(text, size);
    if (BaseFile::ParseFullName_32(wide).Size() > wide.Size() || BaseFile::ParseName_32(wide).Size() > wide.Size())
        __builtin_trap();
    return 0;
}
