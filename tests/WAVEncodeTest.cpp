// The WAV writer: every sample type it holds read back by sox, and the PCM ones by Python's wave module,
// to exactly the samples written; the framework's own reader takes every file back; refusals are logs.

#include "support/Process.h"
#include "ulm/io/audio/Audio.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

using namespace ulm;
using Bytes = std::vector<Byte>;

Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An empty result means that EncodeWAV refused the audio. The bytes are copied out because the
// serializer ends with this function.
Bytes Encode(const Audio& audio)
{
    Serializer<UInt_64> out;
    if (!EncodeWAV(nullptr, out, &audio))
        return Bytes();
    const Byte* b = out;
    return Bytes(b, b + out.Size());
}

// Appends the value's bytes in the host's order, which on a little-endian machine is also the
// order of samples in a WAV file.
template <typename T>
void Put(Bytes& b, T v)
{
    const Byte* p = reinterpret_cast<const Byte*>(&v);
    b.insert(b.end(), p, p + sizeof(T));
}

// One row per sample type the writer accepts, with what the outside tools should say about the
// resulting file.
struct TypeCase
{
    DataType type;
    const char* soxEncoding; // as sox --i -e names it
    const char* soxRaw;      // sox's raw output in the file's own encoding
    bool pcm;                // readable by Python's wave module
};

// Samples that reach both ends of each type; floats are multiples of 2^-15, which sox carries exactly
// through its 32-bit integer samples.
Bytes Samples(DataType type, UInt_64 count)
{
    Bytes b;
    for (UInt_64 i = 0; i < count; ++i)
    {
        // The multiplier is odd, so no value of k repeats within 65536 samples. Sample 0 gives
        // -32768 and sample 1 gives -1615.
        const SInt_64 k = SInt_64(i * 2654435761u % 65536) - 32768; // -32768 to 32767, well spread
        // Samples 0, 7, 14 and so on take the type's minimum, and 3, 10, 17 and so on its maximum,
        // so even a short run reaches both ends.
        const bool low = i % 7 == 0, high = i % 7 == 3;
        switch (type)
        {
        case DataType::SINT_8:
            Put<SInt_8>(b, low ? -128 : high ? 127 : SInt_8(k >> 8));
            break;
        case DataType::UINT_8:
            // The shift brings k to -128 to 127 and the offset moves that to 0 to 255: -1615
            // becomes -7, then 121.
            Put<UInt_8>(b, low ? 0 : high ? 255 : UInt_8((k >> 8) + 128));
            break;
        case DataType::SINT_16:
            Put<SInt_16>(b, low ? -32768 : high ? 32767 : SInt_16(k));
            break;
        case DataType::SINT_24:
        {
            // k * 255 stays between -8355840 and 8355585, inside the 24-bit range, so only low and
            // high reach its ends.
            const SInt_32 v = low ? -8388608 : high ? 8388607 : SInt_32(k * 255);
            // There is no 3-byte integer to copy, so the bytes are added one by one, lowest first:
            // -411825 is stored as 4F B7 F9.
            b.push_back(Byte(v));
            b.push_back(Byte(v >> 8));
            b.push_back(Byte(v >> 16));
            break;
        }
        case DataType::SINT_32:
            // The product is computed in 64 bits and stays within 32, at most 2147385345.
            Put<SInt_32>(b, low ? INT32_MIN : high ? INT32_MAX : SInt_32(k * 65535));
            break;
        case DataType::FLOAT:
            // There is no high case: the largest value is 32767/32768, because a signed integer
            // scale ends just below 1.0 and sox could not carry 1.0 exactly.
            Put<float>(b, low ? -1.0f : float(k) / 32768.0f);
            break;
        // Only DOUBLE from the table below arrives here; any other type added to the table needs a
        // case of its own.
        default:
            Put<double>(b, low ? -1.0 : double(k) / 32768.0);
            break;
        }
    }
    return b;
}

// What the file's data chunk must hold: the samples, with 8-bit ones unsigned around 128.
Bytes FileSamples(DataType type, Bytes samples)
{
    // Flipping the top bit adds 128 modulo 256: -128 becomes 0, 0 becomes 128 and 127 becomes 255.
    // The samples were passed by value, so the caller's stay as they are.
    if (type == DataType::SINT_8)
        for (Byte& s : samples)
            s ^= 0x80;
    return samples;
}

// Both 8-bit types are expected as unsigned, since WAV has no signed 8-bit PCM. The float types
// are not marked for Python, whose wave module reads integer PCM.
const TypeCase types[] = {
    {DataType::SINT_8, "Unsigned Integer PCM", "-e unsigned-integer -b 8", true},
    {DataType::UINT_8, "Unsigned Integer PCM", "-e unsigned-integer -b 8", true},
    {DataType::SINT_16, "Signed Integer PCM", "-e signed-integer -b 16", true},
    {DataType::SINT_24, "Signed Integer PCM", "-e signed-integer -b 24", true},
    {DataType::SINT_32, "Signed Integer PCM", "-e signed-integer -b 32", true},
    {DataType::FLOAT, "Floating Point PCM", "-e floating-point -b 32", false},
    {DataType::DOUBLE, "Floating Point PCM", "-e floating-point -b 64", false},
};

// One line per file of what sox --i reports for `flag`.
std::vector<std::string> Soxi(const std::string& flag, const std::vector<std::string>& paths)
{
    // One sox call covers all the files, with its answers in the order of the paths.
    std::string cmd = "sox --i " + flag;
    for (const std::string& p : paths)
        cmd += " '" + p + "'";
    // Error output is dropped so that it cannot pass for a value. A file sox cannot read may then
    // leave fewer lines than paths, so check the count before indexing.
    const std::string out = test::RunCommand(cmd + " 2>/dev/null").out;
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(out.substr(start, nl - start));
    return lines;
}

// One file on disk together with what went into it. The samples are kept as handed to the writer,
// so comparisons pass them through FileSamples first.
struct Written
{
    const TypeCase* t;
    UInt_8 channels;
    UInt_64 frames;
    Bytes samples;
    std::string wav;
};

std::vector<Written> WriteEveryCase(const test::TempDir& dir, const std::vector<UInt_8>& channelCounts, UInt_64 frames,
                                    UInt_64 rate, bool pcmOnly)
{
    std::vector<Written> all;
    for (const TypeCase& t : types)
        for (UInt_8 channels : channelCounts)
        {
            if (pcmOnly && !t.pcm)
                continue;
            // A frame holds one sample for each channel, so the sample count is frames times
            // channels.
            Written w{&t, channels, frames, Samples(t.type, frames * channels), ""};
            const Bytes file = Encode(Audio("a", rate, t.type, channels, frames, w.samples.data()));
            // Numbered by the files so far, a0.wav, a1.wav and so on, so no case overwrites
            // another. The paths are good only while the caller's dir exists.
            w.wav = dir / ("a" + std::to_string(all.size()) + ".wav");
            // The temporary stream closes at the end of this statement, so the file is complete
            // before a tool opens it.
            std::ofstream(w.wav, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
            EXPECT_FALSE(file.empty());
            // RIFF chunks are padded to an even length, so the whole file must be even too.
            EXPECT_EQ(file.size() % 2, 0u);
            all.push_back(std::move(w));
        }
    return all;
}

TEST(WAVEncode, EveryTypeReadsBackWithSoxToTheSamplesWritten)
{
    test::TempDir dir;
    // An odd frame count gives the 8-bit and 24-bit files an odd data chunk, which takes a pad byte.
    const std::vector<Written> all = WriteEveryCase(dir, {1, 2, 6}, 1001, 22050, false);
    std::vector<std::string> paths;
    for (const Written& w : all)
        paths.push_back(w.wav);
    const auto channels = Soxi("-c", paths), rates = Soxi("-r", paths), bits = Soxi("-b", paths),
               encodings = Soxi("-e", paths), frames = Soxi("-s", paths);
    ASSERT_EQ(channels.size(), all.size());
    ASSERT_EQ(frames.size(), all.size());
    for (size_t i = 0; i < all.size(); ++i)
    {
        const Written& w = all[i];
        SCOPED_TRACE(testing::Message() << int(w.t->type) << " with " << int(w.channels) << " channels");
        EXPECT_EQ(channels[i], std::to_string(w.channels));
        EXPECT_EQ(rates[i], "22050");
        EXPECT_EQ(bits[i], std::to_string(ToBitDepth(w.t->type)));
        EXPECT_EQ(encodings[i], w.t->soxEncoding);
        EXPECT_EQ(frames[i], std::to_string(w.frames));

        const std::string raw = dir / "a.raw";
        // -D turns off dithering, which would alter samples, and -L asks for little-endian output.
        // Error output is merged into out, so a warning makes the emptiness check below fail.
        const test::ProcessResult r =
            test::RunCommand("sox -D '" + w.wav + "' -t raw " + w.t->soxRaw + " -L '" + raw + "' 2>&1");
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_TRUE(r.out.empty()) << r.out; // not even a warning about the header
        // Compared inside EXPECT_TRUE, so a mismatch does not print thousands of bytes.
        EXPECT_TRUE(ReadFile(raw) == FileSamples(w.t->type, w.samples));
    }
}

TEST(WAVEncode, PcmReadsBackWithPythonsWaveModule)
{
    test::TempDir dir;
    // 255 is the largest channel count a UInt_8 can hold.
    const std::vector<Written> all = WriteEveryCase(dir, {1, 2, 255}, 37, 8000, true);
    std::string args;
    for (const Written& w : all)
        args += " '" + w.wav + "'";
    // For each file its format on one line, and its frames beside it as name.raw.
    const test::ProcessResult r =
        test::RunCommand("python3 -c \"import sys, wave\nfor p in sys.argv[1:]:\n  w = wave.open(p)\n"
                         "  print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes())\n"
                         "  open(p + '.raw', 'wb').write(w.readframes(w.getnframes()))\"" +
                         args + " 2>&1");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    std::string expected;
    // One line per file in argument order, so 24-bit stereo gives "2 3 8000 37".
    for (const Written& w : all)
        expected += std::to_string(w.channels) + " " + std::to_string(ToByteDepth(w.t->type)) + " 8000 37\n";
    EXPECT_EQ(r.out, expected);
    for (const Written& w : all)
    {
        SCOPED_TRACE(testing::Message() << int(w.t->type) << " with " << int(w.channels) << " channels");
        EXPECT_TRUE(ReadFile(w.wav + ".raw") == FileSamples(w.t->type, w.samples));
    }
}

TEST(WAVEncode, TheFrameworksReaderTakesEveryFileBack)
{
    for (const TypeCase& t : types)
    {
        SCOPED_TRACE(int(t.type));
        // 15 samples make an odd data chunk for the 8-bit and 24-bit types. The pad byte after it
        // must not turn up in the audio read back.
        const Bytes samples = Samples(t.type, 3 * 5);
        const Audio audio("a", 44100, t.type, 3, 5, samples.data());
        const Bytes file = Encode(audio);
        Serializer<UInt_64> in(Endianness::LE, file.data(), file.size());
        Audio back;
        ASSERT_TRUE(DecodeWAV(nullptr, in, &back));
        EXPECT_EQ(back.GetSampleRate(), 44100u);
        EXPECT_EQ(back.GetChannels(), 3);
        EXPECT_EQ(back.GetFrameCount(), 5u);
        // The reader takes every 8-bit file as signed samples around 0.
        const bool unsigned8 = t.type == DataType::UINT_8;
        EXPECT_EQ(back.GetDataType(), unsigned8 ? DataType::SINT_8 : t.type);
        // Unsigned samples come back shifted to signed ones, so 255 is expected as 127 and 0 as
        // -128.
        Bytes expected = samples;
        if (unsigned8)
            for (Byte& s : expected)
                s ^= 0x80;
        const Byte* got = back;
        EXPECT_TRUE(Bytes(got, got + back.GetSize()) == expected);
    }
}

TEST(WAVEncode, AudioTheFormatCannotHoldIsRefusedWithALog)
{
    // Zeros will do, as every case is refused for its format. 64 bytes cover the largest case, two
    // frames of two doubles, which takes 32.
    const Bytes two(64, 0);
    struct Case
    {
        const char* what;
        Audio audio;
        UInt_64 code;
        const char* msg;
    };
    // The code tells the reasons apart: 0 for no channels, 1 for the sample type, 2 for the rate,
    // 3 for the byte rate. In the last case the rate itself still fits 32 bits, but times 16 bytes
    // a frame it is 68719476720.
    const Case cases[] = {
        {"no samples", Audio(), 0, "at least one channel"},
        {"64-bit integers", Audio("a", 8000, DataType::SINT_64, 1, 2, two.data()), 1, "signed 64-bit"},
        {"unsigned 16-bit", Audio("a", 8000, DataType::UINT_16, 1, 2, two.data()), 1, "unsigned 16-bit"},
        {"long double", Audio("a", 8000, DataType::LDOUBLE, 1, 2, two.data()), 1, "long double"},
        {"rate 0", Audio("a", 0, DataType::SINT_16, 1, 2, two.data()), 2, "sample rate of 0"},
        {"rate above 32 bits", Audio("a", 1ull << 32, DataType::SINT_16, 1, 2, two.data()), 2, "4294967296"},
        {"byte rate above 32 bits", Audio("a", 0xFFFFFFFF, DataType::DOUBLE, 2, 2, two.data()), 3, "32 bits"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Drops any log left from earlier work, so that the one read below belongs to this call.
        Log::GetLastLog();
        Serializer<UInt_64> out(Endianness::LE);
        // Four bytes already in the output: a refusal must leave them and add nothing, hence the
        // size of 4 at the end.
        out.Write<UInt_32>(7);
        EXPECT_FALSE(EncodeWAV(nullptr, out, &c.audio));
        const Log log = Log::GetLastLog();
        EXPECT_EQ(log.GetType(), LogType::ERR);
        EXPECT_TRUE(log.HasTag("EncodeWAV"));
        EXPECT_EQ(log.GetCode(), c.code);
        EXPECT_NE(std::string(log.GetMsg()).find(c.msg), std::string::npos) << log.GetMsg();
        EXPECT_EQ(out.Size(), 4u);
    }
}

} // namespace
