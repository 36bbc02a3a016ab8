/*
 * Loads each named file and tells what it holds, either as text blocks or as one JSON document.
 * RunInfo drives the loop and hands every loaded file to Text or Describe, which switch on the
 * file's kind and present largely the same facts. Both take the audio peak from PeakOf and the
 * bone count from BoneCount, so the two outputs agree. Text is printed file by file, while JSON is
 * collected and printed once at the end.
 */
#include "Commands.h"
#include "JsonText.h"
#include "MediaFile.h"
#include "Output.h"

#include "ulm/json/Json.h"

#include <cmath>
#include <cstring>

namespace ulm::media
{

namespace
{

Str_8 Num(UInt_64 n)
{
    return Str_8::FromNum(n);
}

// Values that are not finite are spelt out first. NaN is tested before the sign because NaN < 0 is
// false and would otherwise come out as "inf". Finite values are narrowed to float for printing.
Str_8 Real(double v)
{
    if (!std::isfinite(v))
        return v != v ? "nan" : (v < 0 ? "-inf" : "inf");
    return Str_8::FromNum(float(v), 5);
}

const Char_8* LayoutName(UInt_8 channels)
{
    switch (channels)
    {
    case 1:
        return "grey";
    case 2:
        return "grey and alpha";
    case 3:
        return "RGB";
    case 4:
        return "RGBA";
    default:
        return "unknown";
    }
}

// These words also become the "type" value in the JSON output, so rewording one changes what
// programs reading it see.
const Char_8* TypeName(DataType t)
{
    switch (t)
    {
    case DataType::LDOUBLE:
        return "long double";
    case DataType::DOUBLE:
        return "64-bit float";
    case DataType::SINT_64:
        return "signed 64-bit";
    case DataType::UINT_64:
        return "unsigned 64-bit";
    case DataType::FLOAT:
        return "32-bit float";
    case DataType::SINT_32:
        return "signed 32-bit";
    case DataType::UINT_32:
        return "unsigned 32-bit";
    case DataType::SINT_24:
        return "signed 24-bit";
    case DataType::UINT_24:
        return "unsigned 24-bit";
    case DataType::SINT_16:
        return "signed 16-bit";
    case DataType::UINT_16:
        return "unsigned 16-bit";
    case DataType::SINT_8:
        return "signed 8-bit";
    case DataType::UINT_8:
        return "unsigned 8-bit";
    }
    return "unknown";
}

// Holds one of three results: nothing known; an integer peak with both `value` and `fraction`; or
// a floating-point peak with `fraction` alone, `value` staying 0. Readers have to test `known`
// first, then `integer`.
struct Peak
{
    bool known = false;
    bool integer = false;
    SInt_64 value = 0;   // integer types
    double fraction = 0; // of full scale; the value itself for floats
};

// The stored peak in its own type, and as a fraction of the type's full scale.
Peak PeakOf(const Audio& audio)
{
    Peak p;
    const Byte* b = audio.GetPeak();
    if (!b)
        return p;
    p.known = true;
    p.integer = true;
    switch (audio.GetDataType())
    {
    case DataType::SINT_8:
        // Signed types are divided by their largest positive value, so the lowest one lands just
        // below -1: -128 / 127 is about -1.008.
        p.value = SInt_8(b[0]);
        p.fraction = p.value / 127.0;
        break;
    case DataType::UINT_8:
        // Unsigned 8-bit samples are centred on 128: a stored 128 gives 0 and 255 gives 127 / 127
        // = 1. `value` keeps the stored number, not the distance from the centre.
        p.value = b[0];
        p.fraction = (p.value - 128) / 127.0;
        break;
    case DataType::SINT_16:
    {
        SInt_16 v;
        // Copied rather than read through a cast pointer, since a Byte pointer promises no
        // alignment for wider types.
        std::memcpy(&v, b, 2);
        p.value = v;
        p.fraction = v / 32767.0;
        break;
    }
    case DataType::SINT_24:
        // The three bytes, lowest first, go into the top of a 32-bit word so that the sign bit
        // lands in bit 31; the signed shift back then extends it. FF FF FF becomes 0xFFFFFF00,
        // which is -256, and shifts to -1. 00 00 80 gives -8388608.
        p.value = SInt_32(UInt_32(b[0]) << 8 | UInt_32(b[1]) << 16 | UInt_32(b[2]) << 24) >> 8;
        p.fraction = p.value / 8388607.0;
        break;
    case DataType::SINT_32:
    {
        SInt_32 v;
        std::memcpy(&v, b, 4);
        p.value = v;
        p.fraction = v / 2147483647.0;
        break;
    }
    case DataType::SINT_64:
    {
        std::memcpy(&p.value, b, 8);
        // As a double the divisor rounds to 2^63, and so does the largest value, so the fraction
        // stays within -1 and 1.
        p.fraction = double(p.value) / 9223372036854775807.0;
        break;
    }
    case DataType::FLOAT:
    {
        float v;
        std::memcpy(&v, b, 4);
        p.integer = false;
        p.fraction = v;
        break;
    }
    case DataType::DOUBLE:
        std::memcpy(&p.fraction, b, 8);
        p.integer = false;
        break;
    default:
        // Reached by long double and by the unsigned types wider than 8 bits. `integer` is still
        // true here, so only `known` tells that there is no peak.
        p.known = false;
        break;
    }
    return p;
}

// Counts the bone itself and, by recursion, all its descendants. A root with two children, one of
// which has a child, gives 1 + 2 + 1 = 4.
UInt_64 CountBones(const Bone& bone)
{
    UInt_64 n = 1;
    for (UInt_64 i = 0; i < bone.GetChildren().Size(); ++i)
        n += CountBones(bone.GetChildren()[i]);
    return n;
}

// A model without a skeleton still has a default root, which is no bone of the model's.
UInt_64 BoneCount(const Mdl& mdl)
{
    const Bone& root = mdl.GetSkeleton();
    // Both signs must be missing: an unnamed root with children is counted, and so is a named root
    // that stands alone.
    if (!root.GetName().Size() && !root.GetChildren().Size())
        return 0;
    return CountBones(root);
}

// Builds the whole block as one string ending in a newline; RunInfo puts the blank line between
// blocks.
Str_8 Text(const Str_8& path, const MediaFile& f)
{
    Str_8 t = path + ": ";
    switch (f.kind)
    {
    case Kind::IMAGE:
    {
        const Vec2_u64 res = f.img.GetResolution();
        t += "image, " + f.format + "\n";
        t += "  size: " + Num(res.x) + " x " + Num(res.y) + " pixels\n";
        t += "  channels: " + Num(f.img.GetChannels()) + " (" + LayoutName(f.img.GetChannels()) + ")\n";
        t += "  bits: " + Num(f.img.GetBitDepth()) + " per sample\n";
        break;
    }
    case Kind::AUDIO:
    {
        const Audio& a = f.audio;
        const Peak peak = PeakOf(a);
        t += "audio, " + f.format + "\n";
        t += "  rate: " + Num(a.GetSampleRate()) + " Hz\n";
        t += Str_8("  type: ") + TypeName(a.GetDataType()) + "\n";
        t += "  channels: " + Num(a.GetChannels()) + "\n";
        t += "  frames: " + Num(a.GetFrameCount()) + "\n";
        t += "  duration: " + Real(a.GetLength()) + " s\n";
        if (!peak.known)
            t += "  peak: unknown\n";
        else if (peak.integer)
            t += "  peak: " + Str_8::FromNum(peak.value) + " (" + Real(peak.fraction) + " of full scale)\n";
        else
            t += "  peak: " + Real(peak.fraction) + "\n";
        break;
    }
    case Kind::MODEL:
    {
        const Mdl& m = f.mdl;
        t += "model, " + f.format + "\n";
        t += "  meshes: " + Num(m.GetMeshes().Size()) + "\n";
        for (UInt_64 i = 0; i < m.GetMeshes().Size(); ++i)
        {
            const Mesh& mesh = m.GetMeshes()[i];
            t += "    " + mesh.GetId() + ": " + Num(mesh.GetVertices().Size()) + " vertices, " +
                 Num(mesh.GetIndices().Size()) + " indices\n";
        }
        t += "  bones: " + Num(BoneCount(m)) + "\n";
        t += "  animations: " + Num(m.GetAnimations().Size()) + "\n";
        for (UInt_64 i = 0; i < m.GetAnimations().Size(); ++i)
        {
            const Animation& anim = m.GetAnimations()[i];
            t += "    " + anim.GetId() + ": " + Real(anim.GetDuration()) + " s, " + Num(anim.GetAnimated().Size()) +
                 " tracks\n";
        }
        break;
    }
    case Kind::NONE:
        break;
    }
    return t;
}

JsonObj Describe(const Str_8& path, const MediaFile& f)
{
    JsonObj o(8);
    // Paths, mesh names and animation names may hold quotes or broken UTF-8, so they go through
    // JsonText::Text to be escaped. Fixed words such as "image" need no escaping and go straight
    // into JsonVar.
    o.AddVar(JsonText::Text("file", path));
    o.AddVar(JsonText::Count("bytes", f.bytes));
    o.AddVar(JsonText::Text("format", f.format));
    switch (f.kind)
    {
    case Kind::IMAGE:
    {
        const Vec2_u64 res = f.img.GetResolution();
        o.AddVar(JsonVar("kind", "image"));
        o.AddVar(JsonText::Count("width", res.x));
        o.AddVar(JsonText::Count("height", res.y));
        // The cast selects the unsigned overload of Count; a narrower integer would convert
        // equally well to either one and the call would not compile.
        o.AddVar(JsonText::Count("channels", UInt_64(f.img.GetChannels())));
        o.AddVar(JsonText::Count("bits", UInt_64(f.img.GetBitDepth())));
        break;
    }
    case Kind::AUDIO:
    {
        const Audio& a = f.audio;
        const Peak peak = PeakOf(a);
        o.AddVar(JsonVar("kind", "audio"));
        o.AddVar(JsonText::Count("rate", a.GetSampleRate()));
        o.AddVar(JsonVar("type", TypeName(a.GetDataType())));
        o.AddVar(JsonText::Count("channels", UInt_64(a.GetChannels())));
        o.AddVar(JsonText::Count("frames", a.GetFrameCount()));
        o.AddVar(JsonText::Real("duration", a.GetLength()));
        // The member is present in each case, as null when the peak is unknown. An integer peak
        // may be negative, and its SInt_64 type selects the signed Count.
        if (!peak.known)
            o.AddVar(JsonVar("peak", JsonBase()));
        else if (peak.integer)
            o.AddVar(JsonText::Count("peak", peak.value));
        else
            o.AddVar(JsonText::Real("peak", peak.fraction));
        // JsonText::Real turns NAN into null, so an unknown peak needs no branch of its own.
        o.AddVar(JsonText::Real("peakOfFullScale", peak.known ? peak.fraction : NAN));
        break;
    }
    case Kind::MODEL:
    {
        const Mdl& m = f.mdl;
        o.AddVar(JsonVar("kind", "model"));
        JsonArray meshes(m.GetMeshes().Size());
        for (UInt_64 i = 0; i < m.GetMeshes().Size(); ++i)
        {
            const Mesh& mesh = m.GetMeshes()[i];
            JsonObj e(3);
            e.AddVar(JsonText::Text("name", mesh.GetId()));
            e.AddVar(JsonText::Count("vertices", mesh.GetVertices().Size()));
            e.AddVar(JsonText::Count("indices", mesh.GetIndices().Size()));
            meshes.Push(e);
        }
        o.AddVar(JsonVar("meshes", meshes));
        o.AddVar(JsonText::Count("bones", BoneCount(m)));
        JsonArray anims(m.GetAnimations().Size());
        for (UInt_64 i = 0; i < m.GetAnimations().Size(); ++i)
        {
            const Animation& anim = m.GetAnimations()[i];
            JsonObj e(3);
            e.AddVar(JsonText::Text("name", anim.GetId()));
            e.AddVar(JsonText::Real("duration", anim.GetDuration()));
            e.AddVar(JsonText::Count("tracks", anim.GetAnimated().Size()));
            anims.Push(e);
        }
        o.AddVar(JsonVar("animations", anims));
        break;
    }
    case Kind::NONE:
        break;
    }
    return o;
}

} // namespace

int RunInfo(const std::vector<std::string>& files, bool json)
{
    // Once set to exitFailed it stays so, but the remaining files are still handled.
    int result = exitOk;
    JsonArray list(files.size());
    bool first = true;
    for (const std::string& name : files)
    {
        const Str_8 path = ToStr8(name);
        MediaFile f;
        Str_8 error;
        if (!f.Load(path, error))
        {
            Output::Error(path + ": " + error);
            result = exitFailed;
            // A failed file gets an entry too, so the list keeps one element per argument, in the
            // order given.
            if (json)
            {
                JsonObj o(2);
                o.AddVar(JsonText::Text("file", path));
                o.AddVar(JsonText::Text("error", error));
                list.Push(o);
            }
            continue;
        }
        if (json)
            list.Push(Describe(path, f));
        else
        {
            // `first` is cleared only after a block is printed, so files that failed before it
            // cause no leading blank line.
            Output::Out((first ? "" : "\n") + Text(path, f));
            first = false;
        }
    }
    if (json)
    {
        JsonObj root(1);
        root.AddVar(JsonVar("files", list));
        Output::OutLine(Json(root).ToStr(false));
    }
    return result;
}

} // namespace ulm::media
