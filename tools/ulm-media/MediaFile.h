#pragma once

#include "ulm/Str.h"
#include "ulm/io/audio/Audio.h"
#include "ulm/io/img/Img.h"
#include "ulm/io/mdl/Mdl.h"

namespace ulm::media
{

enum class Kind
{
    NONE,
    IMAGE,
    AUDIO,
    MODEL
};

// One media file in memory: what it is, the format it was read as, and its content. Files are known by
// their extension in any case; decoding goes through the framework's registries, and writing through them
// or through the tool's own records for the writers the registries leave out (PNG and WAV).
class MediaFile
{
public:
    Kind kind = Kind::NONE;
    Str_8 format;
    UInt_64 bytes = 0;
    Img img;
    Audio audio;
    Mdl mdl;

    /// The extension of `path`, lower case, without the dot.
    static Str_8 ExtensionOf(const Str_8& path);

    /// What files with the extension hold, NONE for one the tool cannot read. `assimp` lets a model come
    /// from any format Assimp reads; without it only the curated list for folder checks counts.
    static Kind KindOf(const Str_8& ext, bool assimp);

    /// Whether the tool can write the extension's format.
    static bool CanWrite(const Str_8& ext);

    /// Reads and decodes the file; false with `error` set to the framework's log text.
    bool Load(const Str_8& path, Str_8& error);

    /// Encodes the content in the format of `path`'s extension and writes the file; `level` is the PNG
    /// compression level. False with `error` set.
    bool Save(const Str_8& path, int level, Str_8& error) const;

    /// The last log raised on this thread, as the one-line reason of a failure.
    static Str_8 TakeLogText(const Char_8* fallback);
};

} // namespace ulm::media
