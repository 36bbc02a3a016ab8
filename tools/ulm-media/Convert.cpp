/*
 * Converts one media file into another of the same kind. RunConvert works out both kinds from the
 * extensions and refuses unfit options with exitUsage before it reads anything. Then it loads the
 * source, changes the decoded image or audio in memory, and saves it; a failure in these steps
 * returns exitFailed.
 */
#include "Commands.h"
#include "MediaFile.h"
#include "Output.h"
#include "SampleTypes.h"

#include "ulm/Log.h"
#include "ulm/io/audio/ChannelMix.h"

namespace ulm::media
{

namespace
{

// The articles are part of the text because the names are set into the sentence "cannot convert
// ... into ...".
const Char_8* KindName(Kind k)
{
    switch (k)
    {
    case Kind::IMAGE:
        return "an image";
    case Kind::AUDIO:
        return "audio";
    case Kind::MODEL:
        return "a model";
    case Kind::NONE:
        break;
    }
    return "nothing";
}

int Usage(const Str_8& msg)
{
    Output::Error(msg);
    return exitUsage;
}

// Channel layout and depth, as asked or as the target format needs.
bool ShapeImage(Img& img, const Str_8& ext, const ConvertOptions& o, Str_8& error)
{
    switch (o.channels)
    {
    case 1:
        img.ToMono();
        break;
    case 2:
        img.ToMonoA();
        break;
    case 3:
        img.ToRGB();
        break;
    case 4:
        img.ToRGBA();
        break;
    default:
        break;
    }
    // Without a requested depth, only a png target changes the samples: those wider than 2 bytes
    // become 16-bit.
    if (o.depth == 8)
        img.To8();
    else if (o.depth == 16)
        img.To16();
    else if (ext == "png" && img.GetByteDepth() > 2)
        img.To16();
    // The conversions above report no result here, so the image itself is compared with the
    // request. Options left at 0 are not compared.
    if ((o.channels && img.GetChannels() != o.channels) || (o.depth && img.GetBitDepth() != o.depth))
    {
        error = "cannot make the image " + Str_8::FromNum(UInt_32(o.channels)) + " channels of " +
                Str_8::FromNum(UInt_32(o.depth)) + " bits";
        return false;
    }
    return true;
}

// Mixes the channels first and changes the sample type second, so the mix runs on the source's own
// type. Each step builds a separate Audio that replaces the old one only on success.
bool ShapeAudio(Audio& audio, const Str_8& ext, const ConvertOptions& o, Str_8& error)
{
    if (o.channels && o.channels != audio.GetChannels())
    {
        Log::GetLastLog();
        Audio mixed = ChannelMix::Apply(audio, UInt_8(o.channels));
        // A result without channels is how a failed mix shows.
        if (!mixed.GetChannels())
        {
            error = MediaFile::TakeLogText("cannot mix the channels");
            return false;
        }
        audio = std::move(mixed);
    }
    // Starts from the source's type, so without options the samples stay as they are, apart from
    // the WAV case below. Floats win over a depth here, which is why RunConvert refuses the two
    // together.
    DataType target = audio.GetDataType();
    if (o.floats)
        target = DataType::FLOAT;
    else if (o.depth == 8)
        target = DataType::SINT_8;
    else if (o.depth == 16)
        target = DataType::SINT_16;
    else if (o.depth == 24)
        target = DataType::SINT_24;
    else if (o.depth == 32)
        target = DataType::SINT_32;
    // WAV holds no 64-bit integers; doubles keep every bit of them.
    else if (ext == "wav" && target == DataType::SINT_64)
        target = DataType::DOUBLE;
    if (target != audio.GetDataType())
    {
        Audio converted;
        if (!SampleTypes::ToDataType(audio, target, converted, error))
            return false;
        audio = std::move(converted);
    }
    return true;
}

} // namespace

int RunConvert(const std::string& inName, const std::string& outName, const ConvertOptions& o)
{
    const Str_8 in = ToStr8(inName);
    const Str_8 out = ToStr8(outName);
    const Str_8 inExt = MediaFile::ExtensionOf(in);
    const Str_8 outExt = MediaFile::ExtensionOf(out);
    const Kind from = MediaFile::KindOf(inExt, true);
    const Kind to = MediaFile::KindOf(outExt, true);
    if (from == Kind::NONE)
        return Usage(in + ": no format of the tool has the extension \"" + inExt + "\"");
    // Tested before the kinds are compared, so that a gltf target gets the hint about Assimp
    // formats instead of a message about kinds.
    if (!MediaFile::CanWrite(outExt))
        return Usage(out + ": the tool writes png, qoi, wav, uxa and uxm; \"" + outExt + "\" is not one of them" +
                     (to == Kind::MODEL ? " (Assimp formats are sources only)" : ""));
    if (from != to)
        return Usage(Str_8("cannot convert ") + KindName(from) + " into " + KindName(to));
    if (from == Kind::IMAGE && o.channels && (o.channels < 1 || o.channels > 4))
        return Usage("an image has 1 to 4 channels");
    if (from == Kind::IMAGE && o.depth && o.depth != 8 && o.depth != 16)
        return Usage("images convert to 8 or 16 bits per sample");
    if (from == Kind::IMAGE && outExt == "qoi" && (o.depth == 16 || o.channels == 1 || o.channels == 2))
        return Usage("QOI holds 8-bit RGB and RGBA only");
    // ShapeAudio casts the count to UInt_8, where 256 would wrap to 0; the upper bound keeps that
    // from happening.
    if (from == Kind::AUDIO && o.channels && (o.channels < 1 || o.channels > 255))
        return Usage("audio has 1 to 255 channels");
    if (from == Kind::AUDIO && o.depth && o.depth != 8 && o.depth != 16 && o.depth != 24 && o.depth != 32)
        return Usage("audio converts to 8, 16, 24 or 32-bit integers, or with --float to 32-bit floats");
    if (from == Kind::AUDIO && o.floats && o.depth)
        return Usage("--float and --depth exclude each other");
    if (from == Kind::MODEL && (o.channels || o.depth || o.floats))
        return Usage("models have no channels or depth to convert");

    MediaFile file;
    Str_8 error;
    if (!file.Load(in, error))
    {
        Output::Error(in + ": " + error);
        return exitFailed;
    }
    // Models pass through unchanged. Load and shaping errors are reported under the input's name,
    // save errors under the output's.
    const bool shaped = from == Kind::IMAGE   ? ShapeImage(file.img, outExt, o, error)
                        : from == Kind::AUDIO ? ShapeAudio(file.audio, outExt, o, error)
                                              : true;
    if (!shaped)
    {
        Output::Error(in + ": " + error);
        return exitFailed;
    }
    if (!file.Save(out, o.level, error))
    {
        Output::Error(out + ": " + error);
        return exitFailed;
    }
    return exitOk;
}

} // namespace ulm::media
