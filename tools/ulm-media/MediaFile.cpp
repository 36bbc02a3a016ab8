/*
 * Loads one image, sound or model into memory and writes it out again. The lower-case extension
 * picks the kind, the kind picks a registry, and the codec found there turns a serializer holding
 * the whole file into an object, or the reverse. Load leaves the kind and the content behind, and
 * Save encodes by that kind. A failure travels as false plus a text, taken from the framework's
 * last log where one fits, so older logs are fetched and dropped before decoding and encoding.
 */
#include "MediaFile.h"

#include "Output.h"
#include "ulm/Log.h"
#include "ulm/io/BaseFile.h"
#include "ulm/io/File_UNX.h"
#include "ulm/io/img/PNG.h"
#if ULM_MEDIA_ASSIMP
#include "ulm/io/mdl/AssimpImport.h"
#endif

#include <utility>

namespace ulm::media
{

namespace
{

// The writers the framework's registries leave out, in records of the tool's own; built on first use, after
// the framework's own statics.
const ImgCodec& PngWriter()
{
    static const ImgCodec codec("Portable Network Graphic", "png", Endianness::BE, EncodePNG, DecodePNG);
    return codec;
}

const AudioCodec& WavWriter()
{
    static const AudioCodec codec("Waveform Audio", "wav", Endianness::LE, EncodeWAV, DecodeWAV);
    return codec;
}

// Model formats a folder check reads through Assimp: the interchange formats of modelling tools. Assimp
// claims more extensions (xml, raw, mesh, ...) that folders of assets hold for other reasons.
const Char_8* const checkedModels[] = {"gltf", "glb", "obj", "fbx", "dae", "3ds", "blend", "ply", "stl"};

Str_8 Lower(const Str_8& s)
{
    return s.GetLower();
}

// The serializer gets the byte order the codec asks for. `bytes` is set as soon as the file is
// open, so it can hold the size even when the read then fails.
bool ReadAll(const Str_8& path, Endianness end, Serializer<UInt_64>& out, UInt_64& bytes, Str_8& error)
{
    File file(path, Mode::READ, Disposition::OPEN);
    if (!file.IsValid())
    {
        error = MediaFile::TakeLogText("cannot open the file");
        return false;
    }
    bytes = file.Size();
    out = file.ReadSerializer_64(end, bytes);
    file.Release();
    if (out.Size() != bytes)
    {
        error = MediaFile::TakeLogText("cannot read the whole file");
        return false;
    }
    return true;
}

// `codec` must not be null: Load passes one only after the registry has confirmed it, whereas
// EncodeWith checks for itself.
template <typename Codec, typename Obj>
bool DecodeWith(const Codec* codec, const Str_8& path, Obj& obj, UInt_64& bytes, Str_8& error)
{
    Serializer<UInt_64> in;
    if (!ReadAll(path, codec->GetEndianness(), in, bytes, error))
        return false;
    // The result is dropped on purpose: a log left from earlier work would otherwise be reported
    // as the reason for a failed decode.
    Log::GetLastLog();
    if (!codec->Decode(in, &obj))
    {
        error = MediaFile::TakeLogText("the data does not decode");
        return false;
    }
    return true;
}

// Runs `encode` into a serializer and writes the file it fills.
template <typename Encode>
bool WriteEncoded(const Str_8& path, Encode encode, Str_8& error)
{
    // Encoding into memory comes first, so content that cannot be encoded returns before the
    // target is opened, and a file already there keeps its content.
    Serializer<UInt_64> out;
    Log::GetLastLog();
    if (!encode(out))
    {
        error = MediaFile::TakeLogText("the content cannot be encoded");
        return false;
    }
    // A writer's warning (what the format left out) is said before the file's own logs replace it.
    const Log warning = Log::GetLastLog();
    if (warning.GetType() == LogType::WARN)
        Output::Warning(path + ": " + warning.GetMsg());
    File file(path, Mode::WRITE, Disposition::CREATE_PERSISTENT);
    if (!file.IsValid())
    {
        error = MediaFile::TakeLogText("cannot create the file");
        return false;
    }
    file.WriteSerializer_64(out);
    // The open keeps an older file's length; cut what the new content does not cover.
    file.Truncate(out.Size());
    // Measured before Release, while the file is still open.
    const bool complete = file.Size() == out.Size();
    file.Release();
    if (!complete)
        error = MediaFile::TakeLogText("cannot write the whole file");
    return complete;
}

// A null codec is an expected case here: it means the content's registry has no entry for the
// target extension, and the user gets a message instead of a file.
template <typename Codec, typename Obj>
bool EncodeWith(const Codec* codec, const Obj& obj, const Str_8& path, Str_8& error)
{
    if (!codec)
    {
        error = "no writer for the format of \"" + path + "\"";
        return false;
    }
    return WriteEncoded(
        path, [&](Serializer<UInt_64>& out) { return codec->Encode(out, &obj); }, error);
}

} // namespace

// Lower case is what lets the comparisons with literals in KindOf, CanWrite and Save work:
// "Photo.PNG" gives "png".
Str_8 MediaFile::ExtensionOf(const Str_8& path)
{
    return Lower(BaseFile::ParseExt_8(path));
}

// The registries are asked before Assimp, so a model format the framework reads itself counts as a
// model whatever `assimp` says. `ext` must already be lower case, as ExtensionOf returns it.
Kind MediaFile::KindOf(const Str_8& ext, bool assimp)
{
    if (!ext.Size())
        return Kind::NONE;
    if (Img::HasCodec(ext))
        return Kind::IMAGE;
    if (Audio::HasCodec(ext))
        return Kind::AUDIO;
    if (Mdl::HasCodec(ext))
        return Kind::MODEL;
#if ULM_MEDIA_ASSIMP
    if (assimp)
        return AssimpCanRead(ext) ? Kind::MODEL : Kind::NONE;
    for (const Char_8* known : checkedModels)
        if (ext == known)
            return Kind::MODEL;
#else
    (void)assimp;
    (void)checkedModels;
#endif
    return Kind::NONE;
}

// A fixed list that Save does not consult; it has to be kept in step with the writers Save can
// reach.
bool MediaFile::CanWrite(const Str_8& ext)
{
    return ext == "png" || ext == "qoi" || ext == "wav" || ext == "uxa" || ext == "uxm";
}

// Only the member matching the new kind is reset, so the other two keep what an earlier load put
// there; read the one `kind` names. Kind and format are set before decoding and stay set when it
// fails, so only the return value tells whether the content is usable.
bool MediaFile::Load(const Str_8& path, Str_8& error)
{
    const Str_8 ext = ExtensionOf(path);
    const Str_8 id = BaseFile::ParseName_8(path);
    kind = KindOf(ext, true);
    switch (kind)
    {
    case Kind::IMAGE:
    {
        // Not checked for null, because KindOf returned IMAGE only after the registry reported a
        // codec for this extension.
        const ImgCodec* codec = Img::GetCodec(ext);
        format = codec->GetId();
        img = Img();
        img.SetId(id);
        return DecodeWith(codec, path, img, bytes, error);
    }
    case Kind::AUDIO:
    {
        const AudioCodec* codec = Audio::GetCodec(ext);
        format = codec->GetId();
        audio = Audio();
        audio.SetId(id);
        return DecodeWith(codec, path, audio, bytes, error);
    }
    case Kind::MODEL:
    {
        mdl = Mdl();
        mdl.SetId(id);
        // The framework's own reader wins; Assimp gets only the extensions the model registry has
        // no codec for.
        if (const MdlCodec* codec = Mdl::GetCodec(ext))
        {
            format = codec->GetId();
            return DecodeWith(codec, path, mdl, bytes, error);
        }
#if ULM_MEDIA_ASSIMP
        format = ext.GetUpper() + " (Assimp)";
        {
            // Opened only to learn the size and to report a file that cannot be opened in the same
            // words as the other kinds; AssimpImport is given the path, not this handle.
            File file(path, Mode::READ, Disposition::OPEN);
            if (!file.IsValid())
            {
                error = TakeLogText("cannot open the file");
                return false;
            }
            bytes = file.Size();
        }
        Log::GetLastLog();
        if (!AssimpImport(path, &mdl))
        {
            error = TakeLogText("Assimp cannot read the file");
            return false;
        }
        const Log warning = Log::GetLastLog();
        if (warning.GetType() == LogType::WARN)
            Output::Warning(path + ": " + warning.GetMsg());
        return true;
#else
        break;
#endif
    }
    case Kind::NONE:
        break;
    }
    error = "no format of the tool has the extension \"" + ext + "\"";
    return false;
}

// The target extension is looked up in the registry of the loaded kind alone, so nothing is
// converted between kinds. PNG and WAV go to the tool's own records instead, and `level` has no
// effect on formats other than PNG.
bool MediaFile::Save(const Str_8& path, int level, Str_8& error) const
{
    const Str_8 ext = ExtensionOf(path);
    switch (kind)
    {
    case Kind::IMAGE:
        if (ext == "png")
            // The callback's signature has no place for the level, so the writer is called directly.
            return WriteEncoded(
                path, [&](Serializer<UInt_64>& out) { return EncodePNG(&PngWriter(), out, &img, level); }, error);
        return EncodeWith(Img::GetCodec(ext), img, path, error);
    case Kind::AUDIO:
        return EncodeWith(ext == "wav" ? &WavWriter() : Audio::GetCodec(ext), audio, path, error);
    case Kind::MODEL:
        return EncodeWith(Mdl::GetCodec(ext), mdl, path, error);
    case Kind::NONE:
        break;
    }
    error = "nothing to write";
    return false;
}

// Logs of other types are passed over for `fallback`, so an informational message is not shown as
// the reason for a failure.
Str_8 MediaFile::TakeLogText(const Char_8* fallback)
{
    const Log log = Log::GetLastLog();
    if (log.GetType() == LogType::ERR || log.GetType() == LogType::WARN)
        return log.GetMsg();
    return fallback;
}

} // namespace ulm::media
