#pragma once

// Parts of an open file read into the caller's buffers, for codecs that decode straight from the file
// (private: not installed, included as "io/FileReader.h" from any file under src/). The size is taken once,
// when the load begins, as a load that reads the whole file takes it; a part the file no longer holds, or
// that cannot be read, is the same log that load raises when it cannot read the file whole.

#include "ulm/Types.h"
#include "ulm/Util.h"
#include "ulm/io/File_UNX.h"
#include "ulm/io/MediaCodec.h"

namespace ulm::media
{

class FileReader
{
private:
    // Headers are read through a small window, so a walk over many small records costs few reads.
    static constexpr UInt_64 windowBytes = 8192;

    File& file;
    const Char_8* tag;
    UInt_64 size;
    UInt_64 cursor = 0;
    bool failed = false;
    UInt_64 windowAt = 0;
    UInt_64 windowSize = 0;
    Byte window[windowBytes];

    bool Fail()
    {
        if (!failed)
            NotReadWhole(file, size, tag);
        failed = true;
        return false;
    }

public:
    /// Reads `file` from its start; `tag` is the loading object's ("Audio", "Img", "Mdl").
    FileReader(File& file, const Char_8* tag) : file(file), tag(tag), size(file.Size()) {}

    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    /// The file's size when the load began.
    UInt_64 Size() const { return size; }

    /// Reads the n bytes at `at` into `to`; false, with the log (once), when the file ends before them or
    /// cannot be read.
    bool Read(UInt_64 at, Byte* to, UInt_64 n)
    {
        if (failed || at > size || n > size - at)
            return Fail();
        if (cursor != at)
            file.Seek(at);
        cursor = at;
        while (n)
        {
            const UInt_64 got = file.Read(to, n);
            if (!got)
                return Fail();
            to += got;
            n -= got;
            cursor += got;
        }
        return true;
    }

    /// The n bytes at `at` (n at most 8192), valid until the next View; null, with the log, when they
    /// cannot be read.
    const Byte* View(UInt_64 at, UInt_64 n)
    {
        if (at >= windowAt && n <= windowSize && at - windowAt <= windowSize - n)
            return window + (at - windowAt);
        if (n > windowBytes || at > size || n > size - at)
        {
            Fail();
            return nullptr;
        }
        const UInt_64 fill = size - at < windowBytes ? size - at : windowBytes;
        windowSize = 0;
        if (!Read(at, window, fill))
            return nullptr;
        windowAt = at;
        windowSize = fill;
        return window;
    }

    /// True when nothing failed and the file still holds the bytes it had when the load began; else the log.
    bool Finish()
    {
        if (failed || file.Size() < size)
            return Fail();
        return true;
    }
};

} // namespace ulm::media
