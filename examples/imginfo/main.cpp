// Loads the image, audio or model file named on the command line and prints what it is. The extension
// picks the registry (Img, Audio or Mdl) and the codec in it; a file that cannot be read or decoded gives
// an empty object and an error Log, never an exception, and the program prints that log and exits with 1.
//
//   example_imginfo photo.png      photo.png: image, 640 x 480 pixels, 3 channels of 8 bits
#include <ulm/ULM.h>
#include <ulm/io/BaseFile.h>
#include <ulm/io/Console.h>
#include <ulm/io/audio/Audio.h>
#include <ulm/io/img/Img.h>
#include <ulm/io/mdl/Mdl.h>

using namespace ulm;

namespace
{

const Char_8* TypeName(DataType type)
{
    switch (type)
    {
    case DataType::LDOUBLE:
        return "long double";
    case DataType::DOUBLE:
        return "double";
    case DataType::FLOAT:
        return "float";
    case DataType::SINT_64:
    case DataType::SINT_32:
    case DataType::SINT_24:
    case DataType::SINT_16:
    case DataType::SINT_8:
        return "signed";
    case DataType::UINT_64:
    case DataType::UINT_32:
    case DataType::UINT_24:
    case DataType::UINT_16:
    case DataType::UINT_8:
        return "unsigned";
    }
    return "unknown";
}

Str_8 DescribeImage(const Str_8& path)
{
    Img img(path);
    if (!img.IsValid())
        return Str_8();
    const Vec2_u64 size = img.GetResolution();
    return "image, " + Str_8::FromNum(size.x) + " x " + Str_8::FromNum(size.y) + " pixels, " +
           Str_8::FromNum(img.GetChannels()) + " channels of " + Str_8::FromNum(img.GetBitDepth()) + " bits";
}

Str_8 DescribeAudio(const Str_8& path)
{
    Audio audio(path);
    if (!audio.GetSize())
        return Str_8();
    return "audio, " + Str_8::FromNum(audio.GetChannels()) + " channels at " + Str_8::FromNum(audio.GetSampleRate()) +
           " Hz, " + Str_8::FromNum(audio.GetBitDepth()) + "-bit " + TypeName(audio.GetDataType()) + ", " +
           Str_8::FromNum(audio.GetFrameCount()) + " frames (" + Str_8::FromNum(audio.GetLength(), 3) + " s)";
}

Str_8 DescribeModel(const Str_8& path)
{
    Mdl mdl(path);
    if (Log::GetLastLog().GetType() == LogType::ERR)
        return Str_8();
    UInt_64 vertices = 0;
    UInt_64 indices = 0;
    for (UInt_64 i = 0; i < mdl.GetMeshes().Size(); ++i)
    {
        vertices += mdl.GetMeshes()[i].GetVertices().Size();
        indices += mdl.GetMeshes()[i].GetIndices().Size();
    }
    return "model, " + Str_8::FromNum(mdl.GetMeshes().Size()) + " meshes, " + Str_8::FromNum(vertices) + " vertices, " +
           Str_8::FromNum(indices) + " indices, " + Str_8::FromNum(mdl.GetSkeleton().GetBoneCount()) + " bones, " +
           Str_8::FromNum(mdl.GetAnimations().Size()) + " animations";
}

} // namespace

SInt_32 Main(Str_8* appName, Str_8* appVerId, Version* appVer)
{
    *appName = "imginfo";
    *appVerId = "Release";
    *appVer = Version(1, 0, 0);

    // The first argument is the program itself.
    Vector<Str_8> args = Console::GetArgs_8();
    if (args.Size() != 2)
    {
        Console::Write_8("usage: example_imginfo FILE (an image, audio or model file: png, qoi, wav, uxa, uxm)");
        return 2;
    }
    const Str_8 path = args[1];
    const Str_8 ext = BaseFile::ParseExt_8(path);

    Str_8 description;
    if (Img::HasCodec(ext))
        description = DescribeImage(path);
    else if (Audio::HasCodec(ext))
        description = DescribeAudio(path);
    else if (Mdl::HasCodec(ext))
        description = DescribeModel(path);
    else
    {
        Console::Write_8(path + ": no codec for the extension \"" + ext + "\"");
        return 1;
    }

    if (!description.Size())
    {
        // Why it failed is the newest log: the file layer's or the decoder's.
        Console::Write_8(path + ": " + Log::GetLastLog().ToStr());
        return 1;
    }
    Console::Write_8(path + ": " + description);
    return 0;
}
