/*
 * Checks the audio container, its sample type and channel layout conversions, and the UXA and WAV
 * codecs, mostly against bytes and numbers worked out by hand. Tests share two pieces of
 * process-wide state: the codec registry, which the fixtures fill, and the last log, which the
 * fixture empties before a test and the ExpectError and ExpectNoLog helpers take. The later
 * fixtures build on AudioTest and add a temporary directory and the builders for WAV files.
 * Attempt and Describe turn one way of decoding into a text, so that decoding from memory, from a
 * handed-over buffer and from a file can be compared as a whole.
 */
#include "ulm/io/audio/Audio.h"
#include "support/FuzzInputs.h"
#include "support/Process.h"
#include "support/RaisedLog.h"
#include "ulm/Log.h"
#include "ulm/io/Resource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

using namespace ulm;
using test::Raised;
using test::Std;
using test::TakeLog;

// Under AddressSanitizer an allocation that cannot be served aborts unless it may return null; the tests
// of refused allocations need the null the plain allocator gives.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}

namespace
{

// Takes the pending log, so it has to follow the step that raised it directly, and a second call
// would need a second log. Code, tag and message are compared exactly, which makes the wording of
// messages part of what these tests hold fixed.
void ExpectError(UInt_64 code, const std::string& tag, const std::string& msg)
{
    Raised r = TakeLog();
    EXPECT_EQ(r.type, LogType::ERR);
    EXPECT_EQ(r.code, code);
    EXPECT_EQ(r.tag, tag);
    EXPECT_EQ(r.msg, msg);
}

// With nothing pending, taking the log gives one of type SUCCESS, which is how silence is
// recognised.
void ExpectNoLog()
{
    EXPECT_EQ(TakeLog().type, LogType::SUCCESS);
}

// Builds a clip at 48000 Hz. The frame count is samples.size() / channels, so samples that fill no
// whole frame are left out. The peak is whatever the caller passes, zero by default, and is not
// worked out from the samples; mixing divides by it, so tests of mixes must choose it on purpose.
template <typename T>
Audio Make(DataType type, UInt_8 channels, const std::vector<T>& samples, T peak = T())
{
    Audio a("clip", 48000, type, channels, samples.size() / channels, reinterpret_cast<const Byte*>(samples.data()));
    a.SetPeak(sizeof(T), reinterpret_cast<const Byte*>(&peak));
    return a;
}

// Copies the bytes out instead of casting the pointer, so the source needs no alignment. A count
// of zero skips the copy, because the source may then be null, which memcpy does not allow even
// for no bytes.
template <typename T>
std::vector<T> Samples(const Byte* bytes, UInt_64 count)
{
    std::vector<T> out(count);
    if (count)
        std::memcpy(out.data(), bytes, count * sizeof(T));
    return out;
}

// The width check catches a T that does not match the audio's type, for which the sample count
// times sizeof(T) would not be the size of the buffer.
template <typename T>
std::vector<T> Samples(const Audio& a)
{
    EXPECT_EQ(a.GetByteDepth(), sizeof(T));
    return Samples<T>(a, a.GetSampleCount());
}

// Needs an audio that has a peak: an empty one returns null from GetPeak, and this copy would read
// through it.
template <typename T>
T Peak(const Audio& a)
{
    T v;
    std::memcpy(&v, a.GetPeak(), sizeof(T));
    return v;
}

class AudioTest : public ::testing::Test
{
protected:
    // Drops a log left by an earlier test, which the first ExpectNoLog or ExpectError here would
    // otherwise take for its own.
    void SetUp() override { Log::GetLastLog(); }
};

} // namespace

TEST_F(AudioTest, DepthsOfEveryDataType)
{
    struct Case
    {
        UInt_8 type;
        UInt_8 bytes;
    };
    // Pairs of type number and bytes a sample. The numbers 0 to 12 are types with a width; 13 and
    // 255 lie beyond them and have to give 0 rather than fail, since a decoder may meet such a
    // number in a file.
    const Case cases[] = {{0, 16}, {1, 8}, {2, 8},  {3, 8},  {4, 4},  {5, 4},  {6, 4},  {7, 3},
                          {8, 3},  {9, 2}, {10, 2}, {11, 1}, {12, 1}, {13, 0}, {255, 0}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(ToByteDepth(static_cast<DataType>(c.type)), c.bytes) << int(c.type);
        EXPECT_EQ(ToBitDepth(static_cast<DataType>(c.type)), c.bytes * 8) << int(c.type);
    }

    struct Bits
    {
        UInt_16 bits;
        DataType type;
    };
    // Odd widths behave as if cut to whole bytes: 31 bits count as 3 bytes and give SINT_24, and
    // 12 bits count as 1 and give SINT_8. A width without an entry of its own falls back to
    // SINT_8, even 64, although the WAV decoder gives SINT_64 for 64-bit integers.
    const Bits bits[] = {{0, DataType::SINT_8},   {8, DataType::SINT_8},   {12, DataType::SINT_8},
                         {16, DataType::SINT_16}, {24, DataType::SINT_24}, {31, DataType::SINT_24},
                         {32, DataType::SINT_32}, {40, DataType::SINT_8},  {64, DataType::SINT_8}};
    for (const Bits& b : bits)
        EXPECT_EQ(FromAudioBitDepth(b.bits), b.type) << b.bits;
}

// The hash has to follow the id through construction, copy, move and SetId, because lookups
// compare the hash alone. An empty resource is marked by a hash of 0, and so is one that was moved
// from.
TEST_F(AudioTest, ResourceKeepsIdAndHashTogether)
{
    Resource empty;
    EXPECT_FALSE(empty.IsValid());
    EXPECT_EQ(empty.GetHashId(), 0u);

    Resource r(Str_8("music"));
    EXPECT_TRUE(r.IsValid());
    EXPECT_EQ(r.GetHashId(), Str_8("music").Hash_64());
    EXPECT_TRUE(r == Str_8("music").Hash_64());
    EXPECT_TRUE(r != Str_8("other").Hash_64());

    Resource copy(r);
    EXPECT_EQ(Std(copy.GetId()), "music");
    EXPECT_EQ(copy.GetHashId(), r.GetHashId());

    Resource moved(std::move(copy));
    EXPECT_EQ(Std(moved.GetId()), "music");
    EXPECT_EQ(copy.GetHashId(), 0u);
    EXPECT_FALSE(copy.IsValid());

    moved.SetId("voice");
    EXPECT_EQ(moved.GetHashId(), Str_8("voice").Hash_64());
    // Assigning a resource to itself must not release the id before it is copied.
    moved = moved;
    EXPECT_EQ(Std(moved.GetId()), "voice");

    // The clone is a new heap object that belongs to the caller, hence the delete below.
    Resource* clone = r.Clone();
    EXPECT_EQ(Std(clone->GetId()), "music");
    EXPECT_EQ(clone->GetHashId(), r.GetHashId());
    EXPECT_EQ(std::string(clone->GetTypeId()), "Resource");
    delete clone;
}

// The first codec for an extension wins, and the second is turned down by the return value alone,
// without a log. The entry stays in the registry for the rest of the process, so no other test
// should rely on "tst" being free.
TEST_F(AudioTest, RegistryRefusesADuplicateExtensionAndMatchesExactly)
{
    EXPECT_TRUE(Audio::AddCodec(AudioCodec("First", "tst", Endianness::LE, nullptr, nullptr)));
    EXPECT_FALSE(Audio::AddCodec(AudioCodec("Second", "tst", Endianness::BE, nullptr, nullptr)));
    ExpectNoLog();

    const AudioCodec* codec = Audio::GetCodec("tst");
    ASSERT_NE(codec, nullptr);
    EXPECT_EQ(Std(codec->GetId()), "First");
    EXPECT_EQ(codec->GetEndianness(), Endianness::LE);
    // The same address from the text and from its hash shows that both lookups reach one record.
    // The case-sensitive misses below return null quietly.
    EXPECT_EQ(codec, Audio::GetCodec(Str_8("tst").Hash_64()));
    EXPECT_TRUE(Audio::HasCodec("tst"));
    EXPECT_TRUE(Audio::HasCodec(Str_8("tst").Hash_64()));
    EXPECT_FALSE(Audio::HasCodec("TST"));
    EXPECT_EQ(Audio::GetCodec("TST"), nullptr);
    EXPECT_EQ(Audio::GetCodec(""), nullptr);
}

TEST_F(AudioTest, CodecCopiesAndMoves)
{
    // Big endian is chosen because little endian is the value a moved-from codec goes back to;
    // with LE here, the checks after the moves could not tell a reset from a value left behind.
    AudioCodec codec("Name", "ext", Endianness::BE, nullptr, nullptr, LoadUXA);
    EXPECT_EQ(codec.GetHashExt(), Str_8("ext").Hash_64());
    EXPECT_TRUE(codec.HasLoader());
    EXPECT_FALSE(AudioCodec("Name", "ext", Endianness::BE, nullptr, nullptr).HasLoader());
    AudioCodec copy(codec);
    EXPECT_EQ(Std(copy.GetExt()), "ext");
    EXPECT_EQ(copy.GetEndianness(), Endianness::BE);
    EXPECT_TRUE(copy.HasLoader());
    AudioCodec moved(std::move(copy));
    EXPECT_EQ(Std(moved.GetId()), "Name");
    EXPECT_EQ(moved.GetHashExt(), codec.GetHashExt());
    EXPECT_TRUE(moved.HasLoader());
    // A moved-from codec equals a default one: hash 0, little endian and no loader. Both move
    // construction and move assignment are held to this.
    EXPECT_EQ(copy.GetHashExt(), 0u);
    EXPECT_EQ(copy.GetEndianness(), Endianness::LE);
    EXPECT_FALSE(copy.HasLoader());
    AudioCodec assigned;
    EXPECT_EQ(assigned.GetHashExt(), 0u);
    EXPECT_FALSE(assigned.HasLoader());
    assigned = std::move(moved);
    EXPECT_EQ(assigned.GetEndianness(), Endianness::BE);
    EXPECT_TRUE(assigned.HasLoader());
    EXPECT_EQ(moved.GetEndianness(), Endianness::LE);
    EXPECT_FALSE(moved.HasLoader());
}

// Each constructor derives the frame count in its own way: given directly, or worked out from the
// bytes as size / (channels * byte depth), rounded down.
TEST_F(AudioTest, ConstructionSetsFormatAndLength)
{
    Audio empty;
    // An empty audio reports FLOAT as its type but a byte depth of 0, so the depth, not the type,
    // tells that there is nothing in it.
    EXPECT_EQ(empty.GetDataType(), DataType::FLOAT);
    EXPECT_EQ(empty.GetByteDepth(), 0);
    EXPECT_EQ(static_cast<const Byte*>(empty), nullptr);
    EXPECT_EQ(empty.GetPeak(), nullptr);
    EXPECT_FALSE(empty.IsValid());

    std::vector<SInt_16> samples(44100 * 2, 7);
    Audio a = Make<SInt_16>(DataType::SINT_16, 2, samples, 7);
    // Make divides 88200 samples by 2 channels into 44100 frames, and at 2 bytes a sample the size
    // is 176400 bytes.
    EXPECT_EQ(a.GetSampleRate(), 48000u);
    EXPECT_EQ(a.GetFrameCount(), 44100u);
    EXPECT_EQ(a.GetSampleCount(), 88200u);
    EXPECT_EQ(a.GetSize(), 176400u);
    EXPECT_EQ(a.GetBitDepth(), 16);
    EXPECT_EQ(Samples<SInt_16>(a), samples);

    // No samples are passed here, so the peak has to start as zero. 44100 frames at 44100 Hz last
    // exactly one second.
    Audio second("s", 44100, DataType::FLOAT, 1, 44100);
    EXPECT_EQ(second.GetLength(), 1.0f);
    EXPECT_EQ(Peak<float>(second), 0.0f);

    // A trailing partial frame is kept in the buffer but not counted.
    Array<Byte, UInt_64> bytes(10);
    for (UInt_64 i = 0; i < 10; ++i)
        static_cast<Byte*>(bytes)[i] = static_cast<Byte>(i);
    Audio fromArray("arr", 8000, DataType::SINT_16, 2, bytes);
    // A frame takes 2 channels * 2 bytes = 4 bytes, so 10 bytes hold 2 frames and GetSize reports
    // 8. The comparison over all 10 bytes shows that the last two are still in the buffer.
    EXPECT_EQ(fromArray.GetFrameCount(), 2u);
    EXPECT_EQ(fromArray.GetSize(), 8u);
    EXPECT_EQ(std::memcmp(static_cast<const Byte*>(fromArray), static_cast<const Byte*>(bytes), 10), 0);

    Vector<Byte, UInt_64> vec;
    for (Byte b = 0; b < 12; ++b)
        vec.Push(b);
    Audio fromVector("vec", 8000, DataType::SINT_32, 3, vec);
    // Three channels of 4 bytes make a frame of 12 bytes, so the 12 bytes are exactly one frame.
    EXPECT_EQ(fromVector.GetFrameCount(), 1u);
    EXPECT_EQ(fromVector.GetLength(), 1.0f / 8000.0f);

    // The moving form takes the serializer's buffer itself.
    Serializer<UInt_64> ser(Endianness::LE, static_cast<const Byte*>(bytes), 10, 0);
    // Remembers the address before the move; finding it again in the audio proves that the buffer
    // changed owner and was not copied. The serializer is left with size 0 and a null buffer.
    const Byte* buffer = ser;
    Audio adopted("ser", 8000, DataType::SINT_16, 2, std::move(ser));
    EXPECT_EQ(static_cast<const Byte*>(adopted), buffer);
    EXPECT_EQ(adopted.GetFrameCount(), 2u);
    EXPECT_EQ(ser.Size(), 0u);
    EXPECT_EQ(static_cast<const Byte*>(ser), nullptr);
    Audio fromTemporary("ser", 8000, DataType::SINT_16, 2, Serializer<UInt_64>(Endianness::LE, bytes, 10, 0));
    EXPECT_EQ(fromTemporary.GetFrameCount(), 2u);
    Audio fromEmpty("ser", 8000, DataType::SINT_16, 2, Serializer<UInt_64>());
    // An empty serializer still gives a non-null buffer with no frames in it, unlike a default
    // audio or one whose size was refused, where the buffer is null.
    EXPECT_NE(static_cast<const Byte*>(fromEmpty), nullptr);
    EXPECT_EQ(fromEmpty.GetFrameCount(), 0u);
    // A const serializer cannot give its buffer away, so the audio has to make a copy at another
    // address.
    const Serializer<UInt_64> constSer(Endianness::LE, bytes, 10, 0);
    Audio fromConst("ser", 8000, DataType::SINT_16, 2, constSer);
    EXPECT_NE(static_cast<const Byte*>(fromConst), static_cast<const Byte*>(constSer));
    EXPECT_EQ(fromConst.GetFrameCount(), 2u);

    // A sample rate of zero gives a length of 0 instead of a division by zero.
    Audio noRate("r", 0, DataType::SINT_8, 1, 10);
    EXPECT_EQ(noRate.GetLength(), 0.0f);
}

TEST_F(AudioTest, SizesThatDoNotFitAreRefusedAndLeaveTheAudioEmpty)
{
    struct Case
    {
        const char* what;
        DataType type;
        UInt_8 channels;
        UInt_64 frames;
        UInt_64 code;
        std::string msg;
    };
    // The first size is 2^63 * 2 bytes = 2^64, which would wrap to 0 bytes. The second wraps in
    // the number of samples alone. The type without a width needs 0 bytes, yet 3 * (2^63 - 1)
    // samples still exceed 64 bits, so the sample count needs a check of its own. The last, 2^62
    // bytes, fits in 64 bits and fails only at the allocation, hence code 2.
    const Case cases[] = {
        {"bytes of 2^63 16-bit frames", DataType::SINT_16, 1, 1ull << 63, 1,
         "Audio of 9223372036854775808 frames of 1 channels at 2 bytes a sample does not fit in 64 bits."},
        {"samples of 2^63 stereo frames", DataType::SINT_8, 2, 1ull << 63, 1,
         "Audio of 9223372036854775808 frames of 2 channels at 1 bytes a sample does not fit in 64 bits."},
        {"every frame of 255 long doubles", DataType::LDOUBLE, 255, ~0ull, 1,
         "Audio of 18446744073709551615 frames of 255 channels at 16 bytes a sample does not fit in 64 bits."},
        {"samples of a type without a width", static_cast<DataType>(13), 3, ~0ull / 2, 1,
         "Audio of 9223372036854775807 frames of 3 channels at 0 bytes a sample does not fit in 64 bits."},
        {"more than any allocator gives", DataType::SINT_8, 1, 1ull << 62, 2,
         "Failed to allocate 4611686018427387904 bytes for audio samples."},
    };
    const Byte bytes[4] = {1, 2, 3, 4};
    for (const Case& c : cases)
        for (const Byte* source : {static_cast<const Byte*>(nullptr), bytes})
        {
            SCOPED_TRACE(c.what);
            Audio a = source ? Audio("big", 44100, c.type, c.channels, c.frames, source)
                             : Audio("big", 44100, c.type, c.channels, c.frames);
            ExpectError(c.code, "Audio", c.msg);
            // A refusal keeps the id, so that the audio can still be named, but clears format,
            // frames and buffers together; a frame count left without a buffer would mislead every
            // later reader.
            EXPECT_EQ(Std(a.GetId()), "big");
            EXPECT_EQ(static_cast<const Byte*>(a), nullptr);
            EXPECT_EQ(a.GetPeak(), nullptr);
            EXPECT_EQ(a.GetFrameCount(), 0u);
            EXPECT_EQ(a.GetChannels(), 0);
            EXPECT_EQ(a.GetSampleCount(), 0u);
            EXPECT_EQ(a.GetSize(), 0u);
            EXPECT_EQ(a.GetLength(), 0.0f);
            // Nothing reads or writes past the buffer that is not there.
            EXPECT_EQ(a.SampleAsSInt_16(5), 0);
            a.ToChannels(2);
            a.ToDataType(DataType::FLOAT);
            EXPECT_EQ(a.FrameAsStereo(0).Size(), 0u);
            // Drops what the conversions above may have raised, so that ExpectNoLog below speaks
            // for the copy alone.
            Log::GetLastLog();
            Audio copy(a);
            EXPECT_EQ(static_cast<const Byte*>(copy), nullptr);
            ExpectNoLog();
        }
}

TEST_F(AudioTest, CopiesOwnTheirBuffersAndMovesEmptyTheSource)
{
    Audio a = Make<SInt_16>(DataType::SINT_16, 1, {1, 2, 3}, 3);
    EXPECT_EQ(a.GetHierarchySize(), 3u);
    EXPECT_EQ(std::string(a.GetHierarchy()[0].GetId()), "Audio");
    EXPECT_EQ(std::string(a.GetHierarchy()[1].GetId()), "Resource");

    Audio copy(a);
    // Separate addresses for samples and peak, and the write of 99 that does not reach the source,
    // show that a copy is deep. The 99 later marks which buffer a move carried along.
    EXPECT_NE(static_cast<const Byte*>(copy), static_cast<const Byte*>(a));
    EXPECT_NE(copy.GetPeak(), a.GetPeak());
    reinterpret_cast<SInt_16*>(static_cast<Byte*>(copy))[0] = 99;
    EXPECT_EQ(Samples<SInt_16>(a), (std::vector<SInt_16>{1, 2, 3}));
    EXPECT_EQ(Peak<SInt_16>(copy), 3);

    Audio assigned;
    assigned = a;
    EXPECT_EQ(Samples<SInt_16>(assigned), (std::vector<SInt_16>{1, 2, 3}));
    EXPECT_EQ(Std(assigned.GetId()), "clip");
    // Assigning to itself must not free the samples before they are copied.
    assigned = assigned;
    EXPECT_EQ(Samples<SInt_16>(assigned), (std::vector<SInt_16>{1, 2, 3}));

    Audio moved(std::move(copy));
    EXPECT_EQ(Samples<SInt_16>(moved), (std::vector<SInt_16>{99, 2, 3}));
    // A moved-from audio goes back to the FLOAT type with a byte depth of 4, while a released one
    // below reports a depth of 0. Both have no buffer, so test the pointer or the frame count, not
    // the depth, to find out whether samples are present.
    EXPECT_EQ(copy.GetByteDepth(), 4);
    EXPECT_EQ(copy.GetDataType(), DataType::FLOAT);
    EXPECT_EQ(copy.GetFrameCount(), 0u);
    EXPECT_EQ(static_cast<const Byte*>(copy), nullptr);

    assigned = std::move(moved);
    EXPECT_EQ(Samples<SInt_16>(assigned), (std::vector<SInt_16>{99, 2, 3}));
    EXPECT_EQ(moved.GetPeak(), nullptr);

    // Release drops the samples and the format but leaves the id, as the last check of this group
    // shows.
    assigned.Release();
    EXPECT_EQ(assigned.GetByteDepth(), 0);
    EXPECT_EQ(assigned.GetDataType(), DataType::FLOAT);
    EXPECT_EQ(assigned.GetSampleRate(), 0u);
    EXPECT_EQ(static_cast<const Byte*>(assigned), nullptr);
    EXPECT_EQ(Std(assigned.GetId()), "clip");

    // Cloning an audio yields a plain Resource with the same id and hash: the cast back to Audio
    // gives null, so no samples come along. Copy construction is the way to duplicate the sound.
    Resource* clone = a.Clone();
    EXPECT_EQ(Std(clone->GetId()), "clip");
    EXPECT_EQ(clone->GetHashId(), a.GetHashId());
    EXPECT_EQ(dynamic_cast<Audio*>(clone), nullptr);
    delete clone;
}

TEST_F(AudioTest, SetPeakCopiesNoMoreThanTheByteDepth)
{
    Audio a = Make<SInt_16>(DataType::SINT_16, 1, {0});
    // The samples are 2 bytes wide, so of the four bytes offered only 0x34 and 0x12 are taken,
    // giving 0x1234 on a little-endian machine. Offering the single byte 0xFF replaces the low
    // byte alone and leaves 0x12FF.
    const Byte bytes[] = {0x34, 0x12, 0xFF, 0xFF};
    a.SetPeak(4, bytes);
    EXPECT_EQ(Peak<SInt_16>(a), 0x1234);
    a.SetPeak(1, bytes + 2);
    EXPECT_EQ(Peak<SInt_16>(a), 0x12FF);
}

// Reading as another type divides by the largest value of the source type, multiplies by that of
// the target, clamps and cuts off the fraction. Reading in the sample's own type returns it
// unchanged.
TEST_F(AudioTest, SamplesReadAsOtherTypes)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Audio s16 = Make<SInt_16>(DataType::SINT_16, 1, {32767, -32768, 16384, 0}, 16384);
    EXPECT_EQ(s16.SampleAsFloat(0), 1.0f);
    EXPECT_EQ(s16.SampleAsFloat(1), -32768.0f / 32767.0f);
    // 16384 / 32767 * 127 is about 63.5 and is cut to 63, not rounded to 64. The lowest value
    // comes to about -127.004 and so gives -127, not -128.
    EXPECT_EQ(s16.SampleAsSInt_8(2), 63);
    EXPECT_EQ(s16.SampleAsSInt_8(1), -127);
    EXPECT_EQ(s16.SampleAsSInt_16(1), -32768);
    EXPECT_EQ(s16.SampleAsSInt_32(0), 2147483647);
    EXPECT_EQ(s16.SampleAsSInt_64(3), 0);
    EXPECT_EQ(s16.PeakAsSInt_8(), 63);
    EXPECT_EQ(s16.PeakAsFloat(), 16384.0f / 32767.0f);
    EXPECT_EQ(s16.SampleAsSInt_16(4), 0) << "past the last sample";

    Audio s8 = Make<SInt_8>(DataType::SINT_8, 1, {-128, 127, 1});
    // -128 / 127 * 32767 is about -33025, below what 16 bits hold, so it stops at -32768; wrapped,
    // it would turn into a large positive value. For the sample 1 the result is 32767 / 127, about
    // 258.01.
    EXPECT_EQ(s8.SampleAsSInt_16(0), -32768) << "clamped, not wrapped";
    EXPECT_EQ(s8.SampleAsSInt_16(1), 32767);
    EXPECT_EQ(s8.SampleAsSInt_16(2), 258);
    EXPECT_EQ(s8.SampleAsFloat(0), -128.0f / 127.0f);

    Audio s32 = Make<SInt_32>(DataType::SINT_32, 1, {2147483647, -2147483647 - 1});
    EXPECT_EQ(s32.SampleAsSInt_16(0), 32767);
    EXPECT_EQ(s32.SampleAsSInt_16(1), -32767);
    // As floats both numbers round to 2^31, so the expected quotient is exactly 1.
    EXPECT_EQ(s32.SampleAsFloat(0), 2147483647.0f / 2147483648.0f);

    Audio s64 = Make<SInt_64>(DataType::SINT_64, 1, {std::numeric_limits<SInt_64>::max(), 1ll << 62});
    EXPECT_EQ(s64.SampleAsSInt_64(0), std::numeric_limits<SInt_64>::max());
    EXPECT_EQ(s64.SampleAsSInt_8(0), 127);
    // 2^62 is half of the 64-bit range, and half of 2147483647 is 1073741823.5, cut to 1073741823.
    EXPECT_EQ(s64.SampleAsSInt_32(1), 1073741823);
    EXPECT_EQ(s64.SampleAsFloat(1), 0.5f);

    // Values outside -1 to 1 are allowed in a float audio and clamp to the limits of an integer
    // target. A not-a-number has no integer to clamp to and reads as 0, but stays what it is when
    // read as a float.
    Audio f = Make<float>(DataType::FLOAT, 1, {0.5f, -1.0f, 2.0f, nan}, 2.0f);
    EXPECT_EQ(f.SampleAsSInt_8(0), 63);
    EXPECT_EQ(f.SampleAsSInt_8(1), -127);
    EXPECT_EQ(f.SampleAsSInt_8(2), 127);
    EXPECT_EQ(f.SampleAsSInt_64(2), std::numeric_limits<SInt_64>::max());
    EXPECT_EQ(f.SampleAsSInt_32(3), 0) << "not-a-number";
    EXPECT_TRUE(std::isnan(f.SampleAsFloat(3)));
    EXPECT_EQ(f.PeakAsSInt_16(), 32767);

    Audio s24("x", 8000, DataType::SINT_24, 1, 1);
    EXPECT_EQ(s24.SampleAsSInt_16(0), 0);
    EXPECT_EQ(s24.SampleAsFloat(0), 0.0f);
    EXPECT_EQ(s24.PeakAsSInt_32(), 0);
}

TEST_F(AudioTest, WholeBufferConversionScalesAndClamps)
{
    Audio s16 = Make<SInt_16>(DataType::SINT_16, 1, {32767, 0, -32768, 16384}, 32767);
    // The converted audio is a new one with the rate and frame count of its source but no id, and
    // the source keeps its samples.
    Audio to32 = s16.GetAsDataType(DataType::SINT_32);
    EXPECT_EQ(Std(to32.GetId()), "");
    EXPECT_EQ(to32.GetDataType(), DataType::SINT_32);
    EXPECT_EQ(to32.GetFrameCount(), 4u);
    EXPECT_EQ(to32.GetSampleRate(), 48000u);
    // One 16-bit step is worth 2147483647 / 32767, a little over 65538, so 16384 becomes
    // 1073774592. The same factor takes -32768 below the 32-bit range, where it is clamped to the
    // lowest value.
    EXPECT_EQ(Samples<SInt_32>(to32), (std::vector<SInt_32>{2147483647, 0, -2147483647 - 1, 1073774592}));
    EXPECT_EQ(Peak<SInt_32>(to32), 2147483647);
    EXPECT_EQ(Samples<SInt_16>(s16), (std::vector<SInt_16>{32767, 0, -32768, 16384})) << "source untouched";

    Audio f = Make<float>(DataType::FLOAT, 2, {0.5f, -1.0f, 2.0f, -3.0f}, 2.0f);
    f.ToDataType(DataType::SINT_8);
    EXPECT_EQ(f.GetDataType(), DataType::SINT_8);
    EXPECT_EQ(f.GetByteDepth(), 1);
    EXPECT_EQ(f.GetSize(), 4u);
    // 0.5 * 127 = 63.5 is cut to 63, 2.0 stops at 127, and -3.0 would be -381 and stops at -128.
    // The peak of 2.0 is converted by the same rule and gives 127.
    EXPECT_EQ(Samples<SInt_8>(f), (std::vector<SInt_8>{63, -127, 127, -128}));
    EXPECT_EQ(Peak<SInt_8>(f), 127);

    Audio s8 = Make<SInt_8>(DataType::SINT_8, 1, {127, -64}, 127);
    s8.ToDataType(DataType::FLOAT);
    EXPECT_EQ(Samples<float>(s8), (std::vector<float>{1.0f, -64.0f / 127.0f}));
    s8.ToDataType(DataType::SINT_64);
    EXPECT_EQ(Samples<SInt_64>(s8)[0], std::numeric_limits<SInt_64>::max());

    // 2^30 is just over half of 2^31 - 1, and scaled by 32767 it gives about 16383.5, cut to
    // 16383.
    Audio s32 = Make<SInt_32>(DataType::SINT_32, 1, {1 << 30});
    s32.ToDataType(DataType::SINT_16);
    EXPECT_EQ(Samples<SInt_16>(s32), (std::vector<SInt_16>{16383}));
    ExpectNoLog();
}

TEST_F(AudioTest, TypeConversionToTheSameTypeOrAnUnhandledOneChangesNothing)
{
    Audio s16 = Make<SInt_16>(DataType::SINT_16, 1, {1, 2});
    // The address of the buffer is kept to show that nothing was reallocated, for the same type
    // and for a refused one alike.
    const Byte* before = s16;
    s16.ToDataType(DataType::SINT_16);
    EXPECT_EQ(static_cast<const Byte*>(s16), before);
    // Asking for the type the audio already has returns a full copy, id included, whereas a real
    // conversion returns an audio without an id.
    Audio same = s16.GetAsDataType(DataType::SINT_16);
    EXPECT_EQ(Samples<SInt_16>(same), (std::vector<SInt_16>{1, 2}));
    EXPECT_EQ(Std(same.GetId()), "clip");
    ExpectNoLog();

    // 24-bit samples can be stored but not converted, in either direction. A refusal changes
    // nothing in place and is an error log; the form that returns an audio gives an empty one.
    s16.ToDataType(DataType::SINT_24);
    EXPECT_EQ(static_cast<const Byte*>(s16), before);
    EXPECT_EQ(s16.GetDataType(), DataType::SINT_16);
    ExpectError(0, "ToDataType", "Conversion from data type #9, to data type #7 is unsupported.");

    Audio s24("x", 8000, DataType::SINT_24, 1, 2);
    s24.ToDataType(DataType::FLOAT);
    EXPECT_EQ(s24.GetDataType(), DataType::SINT_24);
    ExpectError(0, "ToDataType", "Conversion from data type #7, to data type #4 is unsupported.");
    Audio none = s24.GetAsDataType(DataType::SINT_16);
    EXPECT_EQ(static_cast<const Byte*>(none), nullptr);
    ExpectError(0, "GetAsDataType", "Conversion from data type #7, to data type #9 is unsupported.");

    // An empty audio has no samples to convert, so its type does not change.
    Audio empty;
    empty.ToDataType(DataType::SINT_16);
    EXPECT_EQ(empty.GetDataType(), DataType::FLOAT);
}

TEST_F(AudioTest, EveryLayoutConverter)
{
    // Frames of SINT_16 whose samples name their position (10 + position), peak 5; M = 21 / 10 = 2.
    struct Case
    {
        UInt_8 from;
        UInt_8 to;
        std::vector<SInt_16> frame;
    };
    // For stereo, M is (10 + 11) / (2 * 5) = 2 in whole numbers. Going up from stereo, M fills the
    // third and fourth place and the pair is repeated after it. Going down from 8 to 6 drops the
    // last two samples, and going down to stereo keeps the first two unmixed. Mono is repeated in
    // every place.
    const Case cases[] = {
        {2, 1, {2}},
        {3, 1, {2}},
        {6, 1, {2}},
        {8, 1, {2}},
        {1, 2, {10, 10}},
        {6, 2, {10, 11}},
        {8, 2, {10, 11}},
        {1, 6, {10, 10, 10, 10, 10, 10}},
        {2, 6, {10, 11, 2, 2, 10, 11}},
        {8, 6, {10, 11, 12, 13, 14, 15}},
        {1, 8, {10, 10, 10, 10, 10, 10, 10, 10}},
        {2, 8, {10, 11, 2, 2, 10, 11, 10, 11}},
        {6, 8, {10, 11, 12, 13, 14, 15, 10, 11}},
    };
    for (const Case& c : cases)
    {
        std::vector<SInt_16> samples;
        // Two equal frames let the single-frame calls below be checked at frame 1, where a wrong
        // frame offset would read other samples, and they show that a whole-buffer conversion
        // steps correctly on both sides.
        for (int f = 0; f < 2; ++f)
            for (int p = 0; p < c.from; ++p)
                samples.push_back(static_cast<SInt_16>(10 + p));
        Audio a = Make<SInt_16>(DataType::SINT_16, c.from, samples, 5);
        std::vector<SInt_16> expected = c.frame;
        expected.insert(expected.end(), c.frame.begin(), c.frame.end());

        // The copying form runs first and must leave its source alone, because the same audio is
        // read frame by frame next and converted in place last.
        Audio copy = a.GetAsChannels(c.to);
        EXPECT_EQ(copy.GetChannels(), c.to);
        EXPECT_EQ(copy.GetFrameCount(), 2u);
        // The peak is carried over as it is and not worked out again, even where mixing changed
        // the values.
        EXPECT_EQ(Peak<SInt_16>(copy), 5);
        EXPECT_EQ(Std(copy.GetId()), "");
        EXPECT_EQ(Samples<SInt_16>(copy), expected) << int(c.from) << " -> " << int(c.to);

        // A frame converter returns the bytes of one frame, so their size divided by 2 is the
        // number of 16-bit samples in it.
        Array<Byte, UInt_64> frame;
        switch (c.to)
        {
        case 1:
            frame = a.FrameAsMono(1);
            break;
        case 2:
            frame = a.FrameAsStereo(1);
            break;
        case 6:
            frame = a.FrameAsFive_One(1);
            break;
        default:
            frame = a.FrameAsSeven_One(1);
            break;
        }
        EXPECT_EQ(Samples<SInt_16>(frame, frame.Size() / 2), c.frame) << int(c.from) << " -> " << int(c.to);

        a.ToChannels(c.to);
        EXPECT_EQ(a.GetChannels(), c.to);
        EXPECT_EQ(a.GetFrameCount(), 2u);
        EXPECT_EQ(Samples<SInt_16>(a), expected) << int(c.from) << " -> " << int(c.to);
    }
    ExpectNoLog();
}

// For two channels the mix is the sum of the samples divided by twice the peak, clamped to the
// type. Sum and divisor can each outgrow the sample type, so they have to be worked out in
// something wider.
TEST_F(AudioTest, MixedValueInEachType)
{
    Audio f = Make<float>(DataType::FLOAT, 2, {0.5f, 0.25f}, 0.5f);
    f.ToChannels(6);
    // M is (0.5 + 0.25) / (2 * 0.5) = 0.75.
    EXPECT_EQ(Samples<float>(f), (std::vector<float>{0.5f, 0.25f, 0.75f, 0.75f, 0.5f, 0.25f}));

    struct Case
    {
        const char* what;
        Audio audio;
        Byte expected[8];
    };
    // Stores the expected value as raw bytes, so that cases of different sample types fit one
    // table. Eight bytes are enough for the widest type used here, the 64-bit integer.
    auto bytes = [](auto v)
    {
        Case c{};
        std::memcpy(c.expected, &v, sizeof(v));
        return c;
    };
    const SInt_32 s32max = std::numeric_limits<SInt_32>::max();
    const SInt_64 s64max = std::numeric_limits<SInt_64>::max();
    std::vector<Case> cases;
    auto add = [&](const char* what, Audio a, auto expected)
    {
        Case c = bytes(expected);
        c.what = what;
        c.audio = std::move(a);
        cases.push_back(std::move(c));
    };
    // A peak of zero would mean a division by zero, so the mix is defined as 0, for floats as well
    // as for integers.
    add("zero peak, float", Make<float>(DataType::FLOAT, 2, {0.5f, 0.5f}, 0.0f), 0.0f);
    add("zero peak, integer", Make<SInt_16>(DataType::SINT_16, 2, {100, 100}, 0), SInt_16(0));
    // -7 / (2 * 2) is -1.75, which whole-number division cuts towards zero to -1.
    add("integer division truncates", Make<SInt_16>(DataType::SINT_16, 2, {-7, 0}, 2), SInt_16(-1));
    add("16-bit sum beyond the type", Make<SInt_16>(DataType::SINT_16, 2, {30000, 30000}, 1), SInt_16(30000));
    // The peak is 2^30, so the divisor 2^31 is already too large for a signed 32-bit number. The
    // sum 2^32 - 2 divided by it is just below 2 and gives 1.
    add("32-bit divisor beyond 32 bits", Make<SInt_32>(DataType::SINT_32, 2, {s32max, s32max}, s32max / 2 + 1),
        SInt_32(1));
    add("32-bit sum beyond 32 bits", Make<SInt_32>(DataType::SINT_32, 2, {s32max, s32max}, 1), s32max);
    add("64-bit sum beyond 64 bits", Make<SInt_64>(DataType::SINT_64, 2, {s64max, s64max}, 1), s64max);
    // -256 / -2 = 128 is one more than a signed byte holds, so the result is clamped to 127.
    add("negative peak past the type", Make<SInt_8>(DataType::SINT_8, 2, {-128, -128}, -1), SInt_8(127));
    for (Case& c : cases)
    {
        Array<Byte, UInt_64> m = c.audio.FrameAsMono(0);
        ASSERT_EQ(m.Size(), c.audio.GetByteDepth()) << c.what;
        EXPECT_EQ(std::memcmp(static_cast<const Byte*>(m), c.expected, m.Size()), 0) << c.what;
    }
    ExpectNoLog();
}

TEST_F(AudioTest, UnsupportedLayoutsAreReportedAndChangeNothing)
{
    Audio stereo = Make<SInt_16>(DataType::SINT_16, 2, {1, 2, 3, 4});
    const Byte* before = stereo;
    // The address shows that a refused conversion leaves the buffer in place, not merely the same
    // values.
    stereo.ToChannels(3);
    EXPECT_EQ(static_cast<const Byte*>(stereo), before);
    EXPECT_EQ(stereo.GetChannels(), 2);
    ExpectError(0, "ToChannels", "Conversion from 2 channels, to 3 channels is unsupported.");

    Audio none = stereo.GetAsChannels(4);
    EXPECT_EQ(static_cast<const Byte*>(none), nullptr);
    ExpectError(0, "GetAsChannels", "Conversion from 2 channels, to 4 channels is unsupported.");

    stereo.ToChannels(2);
    // For the layout the audio already has, GetAsChannels returns an empty audio without a log.
    // This differs from GetAsDataType, which returns a full copy, so a caller has to compare the
    // channel count first.
    EXPECT_EQ(static_cast<const Byte*>(stereo.GetAsChannels(2)), nullptr);
    ExpectNoLog();

    // Four channels have no converter to the larger layouts or to stereo, but can still be mixed
    // to mono, which gives one 2-byte sample. A refused frame comes back as an empty array with an
    // error log.
    Audio quad = Make<SInt_16>(DataType::SINT_16, 4, {1, 2, 3, 4});
    EXPECT_EQ(quad.FrameAsStereo(0).Size(), 0u);
    ExpectError(0, "FrameAsStereo", "Conversion from 4 channels, to 2 channels is unsupported.");
    EXPECT_EQ(quad.FrameAsFive_One(0).Size(), 0u);
    ExpectError(0, "FrameAsFive_One", "Conversion from 4 channels, to 6 channels is unsupported.");
    EXPECT_EQ(quad.FrameAsSeven_One(0).Size(), 0u);
    ExpectError(0, "FrameAsSeven_One", "Conversion from 4 channels, to 8 channels is unsupported.");
    EXPECT_EQ(quad.FrameAsMono(0).Size(), 2u);
    // The layout is one that cannot be converted either, but the log names the frame, so the range
    // of the index is checked first.
    EXPECT_EQ(quad.FrameAsStereo(1).Size(), 0u) << "past the last frame";
    ExpectError(0, "FrameAsStereo", "Frame #1 is not among the 1 frames of the audio.");

    Audio mono = Make<SInt_16>(DataType::SINT_16, 1, {5, 6});
    EXPECT_EQ(Samples<SInt_16>(mono.FrameAsMono(1), 1), (std::vector<SInt_16>{6}));
    EXPECT_EQ(Samples<SInt_16>(mono.FrameAsStereo(1), 2), (std::vector<SInt_16>{6, 6}));

    // Unhandled types have no mix and no converters.
    Audio s24("x", 8000, DataType::SINT_24, 2, 1);
    s24.ToChannels(1);
    EXPECT_EQ(s24.GetChannels(), 2);
    ExpectError(0, "ToChannels", "Audio of data type #7 cannot be converted.");
    EXPECT_EQ(s24.FrameAsMono(0).Size(), 0u);
    ExpectError(0, "FrameAsMono", "Audio of data type #7 cannot be converted.");
    // Two channels of 3 bytes make 6. No arithmetic on the samples is needed when the layout stays
    // the same, so even a type that cannot be mixed is copied.
    EXPECT_EQ(s24.FrameAsStereo(0).Size(), 6u) << "its own layout is only a copy";
}

namespace
{

// The built-in codecs as the entry registers them, and a scratch directory for files.
class AudioCodecTest : public AudioTest
{
protected:
    test::TempDir tmp;
    // Refers to the path inside tmp, so tmp has to stay declared before it: members are
    // initialised in the order of their declaration.
    const std::string& dir = tmp.Path();

    // The registry outlives a single test, so from the second test on AddCodec turns the entry
    // down, and its answer is ignored. The base SetUp runs last so that the log is empty when the
    // test body starts.
    void SetUp() override
    {
        Audio::AddCodec(AudioCodec("Ulmarin Audio", "uxa", Endianness::LE, EncodeUXA, DecodeUXA, LoadUXA));
        ASSERT_FALSE(dir.empty());
        AudioTest::SetUp();
    }

    std::string Path(const std::string& name) const { return tmp / name; }

    // Takes the whole buffer from its start, wherever the cursor stands after encoding.
    static std::vector<Byte> Bytes(const Serializer<UInt_64>& ser)
    {
        const Byte* b = ser;
        return std::vector<Byte>(b, b + ser.Size());
    }

    static std::vector<Byte> ReadFile(const std::string& path)
    {
        std::ifstream f(path, std::ios::binary);
        return std::vector<Byte>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }

    static void WriteFile(const std::string& path, const std::vector<Byte>& bytes)
    {
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // The serializer starts at offset 0 and has to hold its own copy of the bytes, since callers
    // pass temporary vectors that are gone by the time it is read.
    static Serializer<UInt_64> Ser(const std::vector<Byte>& bytes)
    {
        return Serializer<UInt_64>(Endianness::LE, bytes.data(), bytes.size(), 0);
    }

    static const AudioCodec* Uxa() { return Audio::GetCodec("uxa"); }

    // Loads the bytes from a file, as an application does: the audio then holds the buffer the file was read
    // into. Its samples must sit at a multiple of their type's alignment, and the block must survive a move,
    // a copy and an assignment over it (the sanitizers see a block freed from the wrong place).
    Audio LoadFromFile(const std::vector<Byte>& bytes, const char* ext) const
    {
        const std::string path = Path(std::string("loaded.") + ext);
        WriteFile(path, bytes);
        Audio loaded(Str_8(path.c_str()));
        // The depth serves as the alignment of the sample type, except for 24-bit samples, which
        // are three single bytes and may start anywhere. A depth of 0 means nothing was loaded,
        // and the check is skipped because a remainder by zero is undefined.
        const UInt_8 depth = loaded.GetByteDepth();
        const UInt_64 align = depth == 3 ? 1 : depth;
        if (align)
        {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(static_cast<const Byte*>(loaded)) % align, 0u);
        }
        // The audio is moved, copied and then assigned over, and the copy is returned, so the
        // caller's checks see samples that went through each of these and not the first buffer.
        Audio moved = std::move(loaded);
        Audio copied = moved;
        moved = copied;
        return copied;
    }
};

} // namespace

// The header is 31 bytes: 12 for the version, 8 for the rate, one each for type, byte depth and
// channels, and 8 for the frame count. With 3 * 2 * 2 = 12 bytes of samples and a 2-byte peak the
// file has 45. Other tests patch bytes by these offsets: version at 0, type at 20, depth at 21,
// channels at 22, frames at 23.
TEST_F(AudioCodecTest, UxaLayoutByteForByte)
{
    Audio a = Make<SInt_16>(DataType::SINT_16, 2, {1, -1, 300, 2, 5, 5}, 300);
    a.SetId("song");
    Serializer<UInt_64> out;
    ASSERT_TRUE(Uxa()->Encode(out, &a));
    const std::vector<Byte> expected = {1,    0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, // version 1.0.0
                                        0x80, 0xBB, 0,    0,    0,    0, 0, 0,             // 48000
                                        9,    2,    2,                                     // SINT_16, 2, 2
                                        3,    0,    0,    0,    0,    0, 0, 0,             // 3 frames
                                        1,    0,    0xFF, 0xFF, 0x2C, 1, 2, 0, 5, 0, 5, 0, // samples
                                        0x2C, 1};                                          // peak 300
    EXPECT_EQ(out.Size(), 45u);
    EXPECT_EQ(Bytes(out), expected);
    EXPECT_EQ(out.GetEndianness(), Endianness::LE);
}

TEST_F(AudioCodecTest, UxaRoundTripOfEveryHandledTypeAndLayout)
{
    const DataType types[] = {DataType::SINT_8,  DataType::SINT_16, DataType::SINT_24, DataType::SINT_32,
                              DataType::SINT_64, DataType::FLOAT,   DataType::DOUBLE,  DataType::UINT_8};
    const UInt_8 layouts[] = {1, 2, 6, 8};
    for (DataType type : types)
        for (UInt_8 channels : layouts)
        {
            // The samples are a byte pattern and the peak is simply the second sample, so the
            // codec has to carry both as they are. For float types the pattern may be any value,
            // even not-a-number, which is why bytes are compared and not numbers.
            const UInt_8 depth = ToByteDepth(type);
            const UInt_64 frames = 5;
            std::vector<Byte> samples(frames * channels * depth);
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = static_cast<Byte>(i * 37 + 11);
            Audio a("x", 22050, type, channels, frames, samples.data());
            a.SetPeak(depth, samples.data() + depth);

            Serializer<UInt_64> file;
            ASSERT_TRUE(Uxa()->Encode(file, &a));
            EXPECT_EQ(file.Size(), 31 + samples.size() + depth);
            // Decoding starts at the cursor, so it is put back to the header first.
            file.SetOffset(0);
            Audio back;
            back.SetId("kept");
            ASSERT_TRUE(Uxa()->Decode(file, &back));
            // The format holds no id, so decoding has to leave the one the caller set.
            EXPECT_EQ(Std(back.GetId()), "kept");
            EXPECT_EQ(back.GetSampleRate(), 22050u);
            EXPECT_EQ(back.GetDataType(), type);
            EXPECT_EQ(back.GetChannels(), channels);
            EXPECT_EQ(back.GetFrameCount(), frames);
            EXPECT_EQ(back.GetLength(), a.GetLength());
            EXPECT_EQ(std::memcmp(static_cast<const Byte*>(back), samples.data(), samples.size()), 0);
            EXPECT_EQ(std::memcmp(back.GetPeak(), a.GetPeak(), depth), 0);
            EXPECT_EQ(file.Size(), 31 + samples.size() + depth) << "the caller keeps its bytes";

            const Audio loaded = LoadFromFile(Bytes(file), "uxa");
            EXPECT_EQ(loaded.GetDataType(), type);
            EXPECT_EQ(loaded.GetFrameCount(), frames);
            EXPECT_EQ(std::memcmp(static_cast<const Byte*>(loaded), samples.data(), samples.size()), 0);
            EXPECT_EQ(std::memcmp(loaded.GetPeak(), a.GetPeak(), depth), 0);
        }
    ExpectNoLog();

    // Nothing but the format survives from an empty audio, and that loads back.
    Audio empty;
    Serializer<UInt_64> file;
    ASSERT_TRUE(Uxa()->Encode(file, &empty));
    EXPECT_EQ(file.Size(), 31u);
    file.SetOffset(0);
    // The target starts with a sample in it, so the checks show that decoding an empty file
    // replaces the old contents and does not merely add nothing.
    Audio back = Make<SInt_8>(DataType::SINT_8, 1, {42});
    ASSERT_TRUE(Uxa()->Decode(file, &back));
    EXPECT_EQ(back.GetChannels(), 0);
    EXPECT_EQ(back.GetFrameCount(), 0u);
    ExpectNoLog();
}

TEST_F(AudioCodecTest, UxaRefusals)
{
    Audio source = Make<SInt_16>(DataType::SINT_16, 2, {1, 2, 3, 4, 5, 6}, 6);
    Serializer<UInt_64> good;
    ASSERT_TRUE(Uxa()->Encode(good, &source));
    const std::vector<Byte> valid = Bytes(good);

    // Returns a copy of the valid file with some bytes replaced from an offset on, so that a case
    // differs from a good file in one place only.
    auto patched = [&](size_t at, std::vector<Byte> with)
    {
        std::vector<Byte> b = valid;
        for (size_t i = 0; i < with.size(); ++i)
            b[at + i] = with[i];
        return b;
    };
    auto cut = [&](size_t n) { return std::vector<Byte>(valid.begin(), valid.begin() + n); };

    struct Case
    {
        const char* what;
        std::vector<Byte> bytes;
        UInt_64 code;
        const char* msg;
    };
    // The valid file is 45 bytes: cut to 30 it lacks the last header byte, at 40 it ends in the
    // samples, and at 44 it lacks half of the peak. The wrapping count is 2^62 frames, and times 2
    // channels times 2 bytes that is 2^64, which would pass as 0 bytes if multiplied in 64 bits.
    // Without channels no number of frames needs any bytes, so a size check alone would let such
    // counts through.
    const Case cases[] = {
        {"empty", {}, 1, "Ulmarin Audio data ends before its header is complete."},
        {"header cut short", cut(30), 1, "Ulmarin Audio data ends before its header is complete."},
        {"version 1.0.1", patched(8, {1}), 0, "Incompatible audio file version."},
        {"version 2.0.0", patched(0, {2}), 0, "Incompatible audio file version."},
        {"data type 13", patched(20, {13}), 2, "Ulmarin Audio data has an unknown data type of 13."},
        {"byte depth above the type's", patched(21, {3}), 3,
         "Ulmarin Audio data has a byte depth of 3, more than the 2 of its data type."},
        {"samples cut short", cut(40), 4, "Ulmarin Audio data ends before its samples and peak are complete."},
        {"peak cut short", cut(44), 4, "Ulmarin Audio data ends before its samples and peak are complete."},
        {"frame count that wraps", patched(23, {0, 0, 0, 0, 0, 0, 0, 0x40}), 4,
         "Ulmarin Audio data ends before its samples and peak are complete."},
        {"frame count of all ones", patched(23, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), 4,
         "Ulmarin Audio data ends before its samples and peak are complete."},
        {"frames without channels", patched(22, {0}), 5, "Ulmarin Audio data has 3 frames but no channels."},
        {"every frame of no long doubles", patched(20, {0, 16, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), 5,
         "Ulmarin Audio data has 18446744073709551615 frames but no channels."},
    };
    for (const Case& c : cases)
    {
        // The audio already holds one sample, so a decoder that wrote its fields before checking
        // all of them would be noticed. The unmoved cursor lets the caller try the same bytes
        // again.
        Audio out = Make<SInt_8>(DataType::SINT_8, 1, {42});
        Serializer<UInt_64> in = Ser(c.bytes);
        EXPECT_FALSE(Uxa()->Decode(in, &out)) << c.what;
        ExpectError(c.code, "DecodeUXA", c.msg);
        EXPECT_EQ(in.GetOffset(), 0u) << c.what << ": a refusal leaves the cursor where it was";
        EXPECT_EQ(out.GetDataType(), DataType::SINT_8) << c.what;
        EXPECT_EQ(Samples<SInt_8>(out), (std::vector<SInt_8>{42})) << c.what;
    }

    // A smaller stored byte depth is read as far as it goes.
    Audio out;
    // The stored byte depth is lowered from 2 to 1. The samples still take the 2 bytes of their
    // type, 12 in all, so the peak begins at byte 43, and only its first byte, 6, is read.
    Serializer<UInt_64> in = Ser(patched(21, {1}));
    ASSERT_TRUE(Uxa()->Decode(in, &out));
    EXPECT_EQ(out.GetByteDepth(), 2);
    EXPECT_EQ(Peak<SInt_16>(out), 6);
}

// A codec may lack either callback. Encode and Decode then return false with a log that names the
// format, instead of calling through null.
TEST_F(AudioCodecTest, CodecWithoutCallbacksRefuses)
{
    AudioCodec none("Nothing", "non", Endianness::LE, nullptr, nullptr);
    Serializer<UInt_64> ser;
    Audio a;
    EXPECT_FALSE(none.Encode(ser, &a));
    ExpectError(0, "Encode", "Encoding is not supported for the Nothing format.");
    EXPECT_FALSE(none.Decode(ser, &a));
    ExpectError(0, "Decode", "Decoding is not supported for the Nothing format.");
}

TEST_F(AudioCodecTest, LoadAndExportByExtension)
{
    Audio a = Make<float>(DataType::FLOAT, 2, {0.5f, -0.5f, 0.25f, 1.0f}, 1.0f);
    ASSERT_TRUE(a.Export(Str_8(Path("take.uxa").c_str())));
    // 31 bytes of header, 4 floats of 4 bytes and a 4-byte peak make 51.
    EXPECT_EQ(ReadFile(Path("take.uxa")).size(), 31u + 16 + 4);

    Audio loaded(Str_8(Path("take.uxa").c_str()));
    EXPECT_EQ(Std(loaded.GetId()), "take");
    EXPECT_EQ(Samples<float>(loaded), (std::vector<float>{0.5f, -0.5f, 0.25f, 1.0f}));
    EXPECT_EQ(Peak<float>(loaded), 1.0f);

    Audio converted(Str_8(Path("take.uxa").c_str()), DataType::SINT_16);
    EXPECT_EQ(Std(converted.GetId()), "take");
    // -0.5 * 32767 = -16383.5 is cut towards zero to -16383, and 0.25 gives 8191.75, cut to 8191.
    // The id still comes from the file name, although a converted audio by itself has none.
    EXPECT_EQ(Samples<SInt_16>(converted), (std::vector<SInt_16>{16383, -16383, 8191, 32767}));

    // Exporting over a longer file leaves no stale tail behind.
    WriteFile(Path("long.uxa"), std::vector<Byte>(500, 0xEE));
    ASSERT_TRUE(a.Export(Str_8(Path("long.uxa").c_str())));
    EXPECT_EQ(ReadFile(Path("long.uxa")).size(), 51u);

    // The extension is matched exactly.
    WriteFile(Path("music.UXA"), ReadFile(Path("take.uxa")));
    Audio upper(Str_8(Path("music.UXA").c_str()));
    ExpectError(0, "Audio", "Codec not found for file extension, \"UXA\".");
    // The id is set from the file name even when no codec is found, so a failed load can still be
    // told apart from others by name.
    EXPECT_EQ(Std(upper.GetId()), "music");
    EXPECT_EQ(static_cast<const Byte*>(upper), nullptr);

    Audio typed(Str_8(Path("music.UXA").c_str()), DataType::SINT_8);
    ExpectError(0, "Audio", "Codec not found for file extension, \"UXA\".");
    EXPECT_EQ(typed.GetByteDepth(), 0);

    EXPECT_FALSE(a.Export(Str_8(Path("out.xyz").c_str())));
    ExpectError(0, "Export", "Codec not found for file extension, \"xyz\".");
    // The codec is looked up before the file is opened, so a refused export leaves no empty file
    // behind.
    EXPECT_FALSE(std::filesystem::exists(Path("out.xyz")));

    // A file that is not there loads as an empty audio named after it; the last log is the file's own,
    // which says why, not a decoder's complaint about empty data.
    Audio missing(Str_8(Path("absent.uxa").c_str()));
    EXPECT_EQ(Std(missing.GetId()), "absent");
    EXPECT_EQ(static_cast<const Byte*>(missing), nullptr);
    EXPECT_EQ(TakeLog().tag, "File");

    EXPECT_FALSE(a.Export(Str_8((dir + "/no/such/dir/x.uxa").c_str())));
}

// Runs a separate program, because the fixtures here fill this process's registry themselves and
// would hide a codec that the entry point failed to register. The expected output also shows that
// extensions are matched exactly and that unknown ones have no codec.
TEST(AudioEntryTest, MainRegistersTheAudioCodecs)
{
    test::ProcessResult r = test::RunCommand(test::AppPath("audio_registry_app"));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "wav Waveform Audio LE file\nuxa Ulmarin Audio LE file\nWAV none\npng none\n");
}

namespace
{

// Appends the low bytes of the value, lowest first, which is the order RIFF uses. Bits above the
// requested width are dropped.
void Put(std::vector<Byte>& out, UInt_64 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<Byte>(value >> (8 * i)));
}

// The size field counts the body alone. A body of odd length is followed by a zero byte that the
// size does not count, as RIFF aligns chunks to even offsets.
std::vector<Byte> Chunk(const char* id, const std::vector<Byte>& body)
{
    std::vector<Byte> out(id, id + 4);
    Put(out, body.size(), 4);
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() & 1)
        out.push_back(0);
    return out;
}

// A chunk whose size field says what it is given rather than what it holds.
std::vector<Byte> Raw(const char* id, UInt_32 declared, const std::vector<Byte>& body)
{
    // No padding is added here, so a body of odd length leaves the next chunk at an odd offset.
    std::vector<Byte> out(id, id + 4);
    Put(out, declared, 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Writes the 16-byte format body. The byte rate and the frame size use bits / 8 rounded down, so
// for 12 bits they speak of 1 byte a sample although the data comes in 2-byte slots. The tests
// therefore expect the decoder to take the slot width from the bits, rounded up, not from these
// two fields.
std::vector<Byte> Fmt(UInt_16 tag, UInt_16 channels, UInt_32 rate, UInt_16 bits)
{
    std::vector<Byte> body;
    Put(body, tag, 2);
    Put(body, channels, 2);
    Put(body, rate, 4);
    Put(body, static_cast<UInt_64>(rate) * channels * (bits / 8), 4);
    Put(body, channels * (bits / 8), 2);
    Put(body, bits, 2);
    return Chunk("fmt ", body);
}

// The outer size covers the form name and the chunks, but not the 8 bytes of "RIFF" and the size
// field before them.
std::vector<Byte> Riff(const char* form, const std::vector<std::vector<Byte>>& chunks)
{
    std::vector<Byte> body(form, form + 4);
    for (const std::vector<Byte>& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    std::vector<Byte> out = {'R', 'I', 'F', 'F'};
    Put(out, body.size(), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<Byte> Wav(UInt_16 tag, UInt_16 channels, UInt_32 rate, UInt_16 bits, const std::vector<Byte>& data)
{
    return Riff("WAVE", {Fmt(tag, channels, rate, bits), Chunk("data", data)});
}

// Copies each value into the low bytes of a 64-bit number, which needs a little-endian machine and
// a type of at most 8 bytes, and then writes as many bytes as the type has.
template <typename T>
std::vector<Byte> LE(const std::vector<T>& values)
{
    std::vector<Byte> out;
    for (T v : values)
    {
        UInt_64 bits = 0;
        std::memcpy(&bits, &v, sizeof(T));
        Put(out, bits, sizeof(T));
    }
    return out;
}

class WavTest : public AudioCodecTest
{
protected:
    // Registers the WAV codec without an encoder, then lets the base fixture add UXA, check the
    // directory and empty the log last.
    void SetUp() override
    {
        Audio::AddCodec(AudioCodec("Waveform Audio", "wav", Endianness::LE, nullptr, DecodeWAV, LoadWAV));
        AudioCodecTest::SetUp();
    }

    static const AudioCodec* Wave() { return Audio::GetCodec("wav"); }

    // Decodes into an audio that already holds one sample, so that a refusal can be seen to leave it.
    static bool Decode(const std::vector<Byte>& bytes, Audio& out)
    {
        out = Make<SInt_8>(DataType::SINT_8, 1, {42});
        out.SetId("target");
        Serializer<UInt_64> in = Ser(bytes);
        const bool decoded = Wave()->Decode(in, &out);
        // The caller keeps its bytes: only a disposable input is taken over.
        EXPECT_EQ(in.Size(), bytes.size());
        return decoded;
    }
};

} // namespace

TEST_F(WavTest, DecodesEverySampleWidth)
{
    struct Case
    {
        const char* what;
        std::vector<Byte> file;
        DataType type;
        UInt_8 channels;
        UInt_64 frames;
        std::vector<Byte> samples;
        std::vector<Byte> peak;
    };
    const std::vector<Byte> s16 = LE<SInt_16>({1, -1, 300, 2, 5, 5, -7, 0});
    // Longer than the pieces the peak is found in, each with a smaller peak of its own.
    std::vector<SInt_16> ramp(20000);
    // The values run from -50 to 49 again and again, so any stretch of a hundred samples has a
    // largest value of 49. The one 500 near the start is lost if a later piece's maximum replaces
    // the earlier one instead of being compared with it.
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<SInt_16>(i % 100 - 50);
    ramp[10] = 500;
    // Peaks are the largest signed value, not the largest magnitude, and start at 0. 8-bit WAV
    // samples are unsigned and are shifted down by 128, so 128, 255 and 0 become 0, 127 and -128,
    // the last written here as the byte 128. Widths of 12 and 20 bits round up to 2 and 3 bytes. A
    // declared data size beyond the end is cut to what is there, then to whole frames: 6 bytes of
    // 16-bit stereo give one frame, and the sample 3 left over does not count for the peak.
    const Case cases[] = {
        {"16-bit stereo", Wav(1, 2, 44100, 16, s16), DataType::SINT_16, 2, 4, s16, LE<SInt_16>({300})},
        {"8-bit mono", Wav(1, 1, 8000, 8, {128, 255, 0}), DataType::SINT_8, 1, 3, {0, 127, 128}, {127}},
        {"24-bit, negative first",
         Wav(1, 1, 8000, 24, {0x01, 0x02, 0x80, 0x00, 0x00, 0x01}),
         DataType::SINT_24,
         1,
         2,
         {0x01, 0x02, 0x80, 0x00, 0x00, 0x01},
         {0x00, 0x00, 0x01}},
        {"32-bit integer", Wav(1, 1, 8000, 32, LE<SInt_32>({-5, 70000, 69999})), DataType::SINT_32, 1, 3,
         LE<SInt_32>({-5, 70000, 69999}), LE<SInt_32>({70000})},
        {"32-bit float", Wav(3, 2, 8000, 32, LE<float>({0.25f, -1.0f, 0.75f, 0.5f})), DataType::FLOAT, 2, 2,
         LE<float>({0.25f, -1.0f, 0.75f, 0.5f}), LE<float>({0.75f})},
        {"64-bit integer", Wav(1, 1, 8000, 64, LE<SInt_64>({1ll << 40, -1})), DataType::SINT_64, 1, 2,
         LE<SInt_64>({1ll << 40, -1}), LE<SInt_64>({1ll << 40})},
        {"64-bit float", Wav(3, 1, 8000, 64, LE<double>({-0.5, 0.125})), DataType::DOUBLE, 1, 2,
         LE<double>({-0.5, 0.125}), LE<double>({0.125})},
        {"12 bits in 16-bit slots", Wav(1, 1, 8000, 12, LE<SInt_16>({0x7FF0, -16, 0x0010})), DataType::SINT_16, 1, 3,
         LE<SInt_16>({0x7FF0, -16, 0x0010}), LE<SInt_16>({0x7FF0})},
        {"20 bits in 24-bit slots",
         Wav(1, 2, 8000, 20, {0x10, 0x00, 0x80, 0xF0, 0xFF, 0x7F}),
         DataType::SINT_24,
         2,
         1,
         {0x10, 0x00, 0x80, 0xF0, 0xFF, 0x7F},
         {0xF0, 0xFF, 0x7F}},
        {"empty data chunk", Wav(1, 2, 8000, 16, {}), DataType::SINT_16, 2, 0, {}, {0, 0}},
        {"data shorter than a frame", Wav(1, 3, 8000, 16, {1, 0, 2, 0, 3}), DataType::SINT_16, 3, 0, {}, {0, 0}},
        {"data size left unset by a streaming writer",
         Riff("WAVE", {Fmt(1, 1, 8000, 16), Raw("data", 0xFFFFFFFF, LE<SInt_16>({5, -5, 7}))}), DataType::SINT_16, 1, 3,
         LE<SInt_16>({5, -5, 7}), LE<SInt_16>({7})},
        {"recording cut inside its data",
         Riff("WAVE", {Fmt(1, 2, 8000, 16), Raw("data", 1000, LE<SInt_16>({1, 2, 3}))}), DataType::SINT_16, 2, 1,
         LE<SInt_16>({1, 2}), LE<SInt_16>({2})},
        {"peak starts from zero", Wav(1, 1, 8000, 16, LE<SInt_16>({-3, -1})), DataType::SINT_16, 1, 2,
         LE<SInt_16>({-3, -1}), LE<SInt_16>({0})},
        {"stray bytes after the last frame",
         Wav(1, 2, 8000, 16, {1, 0, 2, 0, 9, 9, 9}),
         DataType::SINT_16,
         2,
         1,
         {1, 0, 2, 0},
         {2, 0}},
        {"32-bit samples two bytes out of line",
         Riff("WAVE", {Chunk("LIST", {1, 2}), Fmt(1, 1, 8000, 32), Chunk("data", LE<SInt_32>({-9, 9, 8}))}),
         DataType::SINT_32, 1, 3, LE<SInt_32>({-9, 9, 8}), LE<SInt_32>({9})},
        {"a peak in every piece of a long recording, the largest in the first", Wav(1, 1, 8000, 16, LE<SInt_16>(ramp)),
         DataType::SINT_16, 1, ramp.size(), LE<SInt_16>(ramp), LE<SInt_16>({500})},
        {"other chunks, data before fmt",
         Riff("WAVE", {Chunk("LIST", {1, 2, 3}), Chunk("data", {10, 0}), Fmt(1, 1, 8000, 16), Chunk("data", {})}),
         DataType::SINT_16,
         1,
         1,
         {10, 0},
         {10, 0}},
    };
    for (const Case& c : cases)
    {
        Audio out;
        ASSERT_TRUE(Decode(c.file, out)) << c.what;
        EXPECT_EQ(Std(out.GetId()), "target") << c.what;
        EXPECT_EQ(out.GetDataType(), c.type) << c.what;
        EXPECT_EQ(out.GetByteDepth(), ToByteDepth(c.type)) << c.what;
        EXPECT_EQ(out.GetChannels(), c.channels) << c.what;
        EXPECT_EQ(out.GetFrameCount(), c.frames) << c.what;
        EXPECT_EQ(Samples<Byte>(out, out.GetSize()), c.samples) << c.what;
        EXPECT_EQ(Samples<Byte>(out.GetPeak(), out.GetByteDepth()), c.peak) << c.what;

        // The same file again, through the loader that reads from disk. In the case with a
        // two-byte LIST chunk the samples begin at byte 54, which is no multiple of 4, so
        // LoadFromFile also checks that they were brought to an aligned address.
        const Audio loaded = LoadFromFile(c.file, "wav");
        EXPECT_EQ(loaded.GetDataType(), c.type) << c.what;
        EXPECT_EQ(loaded.GetChannels(), c.channels) << c.what;
        EXPECT_EQ(loaded.GetFrameCount(), c.frames) << c.what;
        EXPECT_EQ(Samples<Byte>(loaded, loaded.GetSize()), c.samples) << c.what;
        EXPECT_EQ(Samples<Byte>(loaded.GetPeak(), loaded.GetByteDepth()), c.peak) << c.what;
    }
    ExpectNoLog();

    Audio out;
    ASSERT_TRUE(Decode(Wav(1, 2, 44100, 16, s16), out));
    EXPECT_EQ(out.GetSampleRate(), 44100u);
    EXPECT_EQ(out.GetLength(), 4.0f / 44100.0f);
}

TEST_F(WavTest, Refusals)
{
    const std::vector<Byte> data = LE<SInt_16>({1, 2, 3, 4});
    struct Case
    {
        std::vector<Byte> file;
        UInt_64 code;
        std::string msg;
    };
    // The codes follow the order of the checks. Both chunks have to be there before the format is
    // looked at, so the format chunk that declares 0xFFFFFFFF bytes is reported as a missing data
    // chunk. 256 channels would become 0 in the 8-bit channel count, and 2056 bits are 257 bytes,
    // which would look like 1 if kept in 8 bits, so both have to be refused at full width.
    const Case cases[] = {
        {{}, 0, "Data is not in WAVE format."},
        {{'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}, 0, "Data is not in WAVE format."},
        {Riff("AVI ", {Fmt(1, 1, 8000, 16), Chunk("data", data)}), 0, "Data is not in WAVE format."},
        {Riff("WAVE", {Chunk("data", data)}), 1, "Wave does not have a format chunk."},
        {Riff("WAVE", {Fmt(1, 1, 8000, 16)}), 2, "Wave does not have a data chunk."},
        {Wav(2, 1, 8000, 16, data), 3, "Microsoft ADPCM compression unsupported."},
        {Wav(6, 1, 8000, 16, data), 4, "ITU G.711 a-law compression unsupported."},
        {Wav(7, 1, 8000, 16, data), 5, "ITU G.711 \xC3\x82\xC2\xB5-law compression unsupported."},
        {Wav(17, 1, 8000, 16, data), 6, "IMA ADPCM compression unsupported."},
        {Wav(22, 1, 8000, 16, data), 7, "TU G.723 ADPCM (Yamaha) compression unsupported."},
        {Wav(49, 1, 8000, 16, data), 8, "GSM 6.10 compression unsupported."},
        {Wav(64, 1, 8000, 16, data), 9, "ITU G.721 ADPCM compression unsupported."},
        {Wav(80, 1, 8000, 16, data), 10, "MPEG compression unsupported."},
        {Wav(65535, 1, 8000, 16, data), 11, "Experimental compression unsupported."},
        {Wav(65534, 2, 8000, 16, data), 12, "Wave has unknown compression of 65534."},
        {Wav(0, 1, 8000, 16, data), 12, "Wave has unknown compression of 0."},
        {Wav(85, 1, 8000, 16, data), 12, "Wave has unknown compression of 85."},
        {Riff("WAVE", {Chunk("fmt ", {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0, 0, 0, 0, 2, 0}), Chunk("data", data)}), 13,
         "Wave format chunk holds 14 bytes, fewer than the 16 it needs."},
        {Wav(1, 0, 8000, 16, data), 14, "Wave has 0 channels; from 1 to 255 are supported."},
        {Wav(1, 256, 8000, 16, data), 14, "Wave has 256 channels; from 1 to 255 are supported."},
        {Wav(1, 1, 0, 16, data), 15, "Wave has a sample rate of 0."},
        {Wav(1, 1, 8000, 0, data), 16, "Wave has 0 bits per sample, which is unsupported."},
        {Wav(1, 1, 8000, 2056, data), 16, "Wave has 2056 bits per sample, which is unsupported."},
        {Wav(1, 1, 8000, 65535, data), 16, "Wave has 65535 bits per sample, which is unsupported."},
        {Riff("WAVE", {Raw("fmt ", 0xFFFFFFFF, {1, 0})}), 2, "Wave does not have a data chunk."},
        {Wav(3, 1, 8000, 40, data), 16, "Wave has 40 bits per sample, which is unsupported."},
        {Wav(1, 1, 8000, 128, data), 16, "Wave has 128 bits per sample, which is unsupported."},
    };
    for (const Case& c : cases)
    {
        Audio out;
        EXPECT_FALSE(Decode(c.file, out)) << c.msg;
        ExpectError(c.code, "DecodeWAV", c.msg);
        // Decode placed one sample of 42 and the id "target" in the audio, and both must still be
        // there after a refusal.
        EXPECT_EQ(Std(out.GetId()), "target");
        EXPECT_EQ(out.GetDataType(), DataType::SINT_8) << c.msg;
        EXPECT_EQ(Samples<SInt_8>(out), (std::vector<SInt_8>{42})) << c.msg;
    }
}

namespace
{

// Every ERR and WARN log raised while a step runs, in order.
std::vector<Raised>& Caught()
{
    static std::vector<Raised> logs;
    return logs;
}

// Runs as the log callback while Attempt has it installed. The tag is the third one, read only if
// the log has at least four; otherwise it stays empty, so such a log is still recorded.
void Catch(const Log& log)
{
    Raised r{log.GetType(), log.GetCode(), "", Std(log.GetMsg())};
    if (log.GetTags().Size() >= 4)
        r.tag = Std(static_cast<const Str_8*>(log.GetTags())[2]);
    Caught().push_back(r);
}

// What one way of decoding gave: its answer, the audio it left and the logs it raised.
struct Outcome
{
    bool ok = false;
    Audio audio;
    std::vector<Raised> logs;
};

// Runs one decode on a prepared audio and gathers everything it did. The list is cleared before
// the callback goes in, and the default callback and mode are put back afterwards, so later tests
// see logs in the usual way. The last log is dropped because it is already in the list. The step
// must not throw or return early past this function, or the callback would stay installed.
template <typename Step>
Outcome Attempt(Step step)
{
    Outcome o;
    o.audio = Make<SInt_8>(DataType::SINT_8, 1, {42});
    o.audio.SetId("target");
    Caught().clear();
    Log::EnableImmediateMode(true);
    Log::SetRaisedCallback(&Catch);
    o.ok = step(o.audio);
    Log::SetRaisedCallback(&Log::DefaultRaisedCb);
    Log::EnableImmediateMode(false);
    Log::GetLastLog();
    o.logs = Caught();
    return o;
}

// Puts the whole outcome into one text, so a failed comparison prints each field side by side. The
// samples go in as a hash, because they can be hundreds of kilobytes, and the peak as bytes, which
// also compares not-a-number and negative zero exactly.
std::string Describe(const Outcome& o)
{
    const Audio& a = o.audio;
    std::string text = (o.ok ? "decoded " : "refused ") + Std(a.GetId()) + " rate " +
                       std::to_string(a.GetSampleRate()) + " type " + std::to_string(int(a.GetDataType())) + " depth " +
                       std::to_string(a.GetByteDepth()) + " channels " + std::to_string(a.GetChannels()) + " frames " +
                       std::to_string(a.GetFrameCount()) + " length " + std::to_string(a.GetLength());
    text += a.GetPeak() ? " peak" : " no peak";
    for (UInt_64 i = 0; a.GetPeak() && i < a.GetByteDepth(); ++i)
        text += " " + std::to_string(a.GetPeak()[i]);
    const Byte* samples = a;
    // A string cannot be built from a null pointer, so an audio without a buffer uses empty text
    // and is marked "(none)", which keeps it distinct from a buffer with no samples.
    std::string bytes = samples ? std::string(reinterpret_cast<const char*>(samples), a.GetSize()) : "";
    text += " samples hash " + std::to_string(std::hash<std::string>()(bytes)) + (samples ? "" : " (none)");
    for (const Raised& r : o.logs)
        text += "\n  log " + std::to_string(int(r.type)) + " " + std::to_string(r.code) + " " + r.tag + ": " + r.msg;
    return text;
}

} // namespace

// Loading straight from a file reads the file in parts: every input gives what decoding its bytes from
// memory gives, the same audio, answer and logs, whether the caller keeps the bytes or hands them over.
TEST_F(WavTest, FileLoadsMatchDecodesFromMemory)
{
    // 300000 samples take 600000 bytes, enough for a loader that works in pieces to need several.
    // The ramp stays between -500 and 499, so only the two planted values of 9000 decide the peak.
    std::vector<SInt_16> ramp(300000);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<SInt_16>(i % 1000 - 500);
    ramp[200000] = 9000; // in the second of the file's pieces
    ramp[250001] = 9000; // the same value later does not move the peak
    // Both lengths are chosen to come out uneven. 200001 bytes need a padding byte in their chunk,
    // and the 210003 bytes read as 24-bit samples in 3 channels make 23333 frames of 9 bytes with
    // 6 bytes left over.
    std::vector<Byte> bytes(200001), triples(3 * 70001);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<Byte>(i * 7);
    for (size_t i = 0; i < triples.size(); ++i)
        triples[i] = static_cast<Byte>(i * 13 + 5);
    // 3000 empty chunks put 24000 bytes of bare headers ahead of the format chunk, so the loader
    // has to walk many chunks before it finds anything of use.
    std::vector<std::vector<Byte>> emptyChunks;
    for (int i = 0; i < 3000; ++i)
        emptyChunks.push_back(Chunk("junk", {}));
    emptyChunks.push_back(Fmt(1, 2, 8000, 16));
    emptyChunks.push_back(Chunk("data", LE<SInt_16>({4, -4, 8, 1})));
    const std::vector<Byte> data = LE<SInt_16>({1, 2, 3, 4});
    // Good and refused files together, since the comparison covers refusals and their logs too.
    // The id "LIS" works because a string literal ends in a zero byte, which becomes the fourth
    // character.
    std::vector<std::vector<Byte>> wavs = {
        {},
        {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V'},
        {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'},
        {'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'A', 'V', 'E'},
        Riff("AVI ", {Fmt(1, 1, 8000, 16), Chunk("data", data)}),
        Riff("WAVE", {Chunk("data", data)}),
        Riff("WAVE", {Fmt(1, 1, 8000, 16)}),
        Wav(2, 1, 8000, 16, data),
        Wav(7, 1, 8000, 16, data),
        Wav(65534, 2, 8000, 16, data),
        Riff("WAVE", {Chunk("fmt ", {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0, 0, 0, 0, 2, 0}), Chunk("data", data)}),
        Wav(1, 0, 8000, 16, data),
        Wav(1, 256, 8000, 16, data),
        Wav(1, 1, 0, 16, data),
        Wav(1, 1, 8000, 2056, data),
        Riff("WAVE", {Raw("fmt ", 0xFFFFFFFF, {1, 0})}),
        Riff("WAVE", {Raw("fmt ", 20, {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0, 0, 0, 0, 2, 0, 16})}),
        Wav(1, 2, 44100, 16, LE<SInt_16>({1, -1, 300, 2, 5, 5, -7, 0})),
        Wav(1, 1, 8000, 8, {128, 255, 0}),
        Wav(1, 1, 8000, 8, bytes),
        Wav(1, 1, 8000, 24, {0x01, 0x02, 0x80, 0x00, 0x00, 0x01}),
        Wav(1, 3, 8000, 24, triples),
        Wav(1, 1, 8000, 32, LE<SInt_32>({-5, 70000, 69999})),
        Wav(3, 2, 8000, 32, LE<float>({-0.0f, 0.0f, std::nanf(""), 0.5f, 0.5f, -1.0f})),
        Wav(1, 1, 8000, 64, LE<SInt_64>({1ll << 40, -1})),
        Wav(3, 1, 8000, 64, LE<double>({-0.5, 0.125})),
        Wav(1, 1, 8000, 12, LE<SInt_16>({0x7FF0, -16, 0x0010})),
        Wav(1, 2, 8000, 16, {}),
        Wav(1, 3, 8000, 16, {1, 0, 2, 0, 3}),
        Wav(1, 2, 8000, 16, {1, 0, 2, 0, 9, 9, 9}),
        Wav(1, 1, 8000, 16, LE<SInt_16>(ramp)),
        Riff("WAVE", {Fmt(1, 1, 8000, 16), Raw("data", 0xFFFFFFFF, LE<SInt_16>({5, -5, 7}))}),
        Riff("WAVE", {Fmt(1, 2, 8000, 16), Raw("data", 1000, LE<SInt_16>({1, 2, 3}))}),
        Riff("WAVE", {Chunk("LIST", {1, 2}), Fmt(1, 1, 8000, 32), Chunk("data", LE<SInt_32>({-9, 9, 8}))}),
        Riff("WAVE", {Chunk("LIST", {1, 2, 3}), Chunk("data", {10, 0}), Fmt(1, 1, 8000, 16), Chunk("data", {})}),
        Riff("WAVE", {Fmt(1, 1, 8000, 16), Chunk("data", {7, 0, 9}), Raw("LIS", 0, {})}),
        Riff("WAVE", emptyChunks),
    };
    // Stored inputs from earlier fuzzing are added to the hand-made ones; the comparison needs no
    // expected result for them, only that the ways of decoding agree.
    for (const test::FuzzInput& input : test::FuzzInputs("regress/DecodeWAV"))
        wavs.emplace_back(input.bytes.begin(), input.bytes.end());
    for (const test::FuzzInput& input : test::FuzzInputs("corpus/DecodeWAV"))
        wavs.emplace_back(input.bytes.begin(), input.bytes.end());

    Audio source = Make<SInt_16>(DataType::SINT_16, 2, {1, 2, 3, 4, 5, 6}, 6);
    Serializer<UInt_64> encoded;
    ASSERT_TRUE(Uxa()->Encode(encoded, &source));
    const std::vector<Byte> uxa = Bytes(encoded);
    auto patched = [&](size_t at, std::vector<Byte> with)
    {
        std::vector<Byte> b = uxa;
        for (size_t i = 0; i < with.size(); ++i)
            b[at + i] = with[i];
        return b;
    };
    std::vector<std::vector<Byte>> uxas = {
        {},
        std::vector<Byte>(uxa.begin(), uxa.begin() + 30),
        std::vector<Byte>(uxa.begin(), uxa.begin() + 31),
        std::vector<Byte>(uxa.begin(), uxa.begin() + 40),
        std::vector<Byte>(uxa.begin(), uxa.begin() + 44),
        uxa,
        patched(8, {1}),
        patched(20, {13}),
        patched(21, {3}),
        patched(21, {1}),
        patched(21, {0}),
        patched(22, {0}),
        patched(23, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
        patched(20, {0, 16, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
    };
    uxas.back().push_back(1); // a byte past the peak is left alone
    const DataType types[] = {DataType::SINT_8,  DataType::SINT_16, DataType::SINT_24, DataType::SINT_32,
                              DataType::SINT_64, DataType::FLOAT,   DataType::DOUBLE,  DataType::LDOUBLE};
    for (DataType type : types)
    {
        // The same bytes are read as samples of each type, so the frame count is the size divided
        // by 2 channels and by the type's width, rounded down.
        Audio a("x", 44100, type, 2, triples.size() / 2 / ToByteDepth(type), triples.data());
        a.SetPeak(ToByteDepth(type), triples.data() + 3);
        Serializer<UInt_64> file;
        ASSERT_TRUE(Uxa()->Encode(file, &a));
        uxas.push_back(Bytes(file));
    }
    Serializer<UInt_64> empty;
    Audio none;
    ASSERT_TRUE(Uxa()->Encode(empty, &none));
    uxas.push_back(Bytes(empty));
    for (const test::FuzzInput& input : test::FuzzInputs("regress/DecodeUXA"))
        uxas.emplace_back(input.bytes.begin(), input.bytes.end());
    for (const test::FuzzInput& input : test::FuzzInputs("corpus/DecodeUXA"))
        uxas.emplace_back(input.bytes.begin(), input.bytes.end());

    struct Format
    {
        const char* ext;
        const AudioCodec* codec;
        const std::vector<std::vector<Byte>>& inputs;
    };
    const Format formats[] = {{"wav", Wave(), wavs}, {"uxa", Uxa(), uxas}};
    for (const Format& f : formats)
    {
        ASSERT_TRUE(f.codec->HasLoader()) << f.ext;
        for (size_t i = 0; i < f.inputs.size(); ++i)
        {
            const std::vector<Byte>& input = f.inputs[i];
            SCOPED_TRACE(std::string(f.ext) + " input " + std::to_string(i) + " of " + std::to_string(input.size()) +
                         " bytes");
            // The decode that leaves the bytes with the caller is the reference for the other two.
            // Each attempt builds its own serializer or file, so none can see what another did to
            // the input.
            const Outcome kept = Attempt(
                [&](Audio& out)
                {
                    Serializer<UInt_64> in = Ser(input);
                    return f.codec->Decode(in, &out);
                });
            const Outcome handedOver = Attempt(
                [&](Audio& out)
                {
                    Serializer<UInt_64> in = Ser(input);
                    // Marks the bytes as free to be taken over, so the decoder may keep this
                    // buffer for the samples instead of allocating one.
                    in.SetDisposable(true);
                    return f.codec->Decode(in, &out);
                });
            const std::string path = Path(std::string("same.") + f.ext);
            WriteFile(path, input);
            const Outcome loaded = Attempt(
                [&](Audio& out)
                {
                    File file(Str_8(path.c_str()), Mode::READ, Disposition::OPEN);
                    // LoadFrom reads through the file in the codec's own loader, which was checked
                    // to be present above, so this is the way that works in parts.
                    return f.codec->LoadFrom(file, &out);
                });
            EXPECT_EQ(Describe(loaded), Describe(kept));
            EXPECT_EQ(Describe(handedOver), Describe(kept));
        }
    }
}

// A real file that is cut short just before its n-th read, as when another program truncates it while it
// loads.
class ShrinkingFile : public File
{
private:
    std::string path;
    UInt_64 cut;
    int readsLeft;

public:
    ShrinkingFile(const std::string& path, UInt_64 cut, int beforeRead)
        : File(Str_8(path.c_str()), Mode::READ, Disposition::OPEN), path(path), cut(cut), readsLeft(beforeRead)
    {
    }

    // Counts the reads down and cuts the file on disk just before the one that brings the count to
    // zero, then reads as usual, so the loader sees a short read from a real file. The count goes
    // on below zero with further reads, which is why the cut happens once and Shrank tests for
    // zero or less.
    UInt_64 Read(Byte* data, UInt_64 size) override
    {
        if (--readsLeft == 0)
            std::filesystem::resize_file(path, cut);
        return File::Read(data, size);
    }

    /// Whether the load came to the read the file was cut before.
    bool Shrank() const { return readsLeft <= 0; }
};

// A file that shrinks while it loads, at any of its reads and to any length, is the one log that it could not
// be read whole, exactly as a load that reads the whole file raises, and the audio is left as it was; so is a
// file that says it holds more than a read gives.
TEST_F(WavTest, FilesThatShrinkWhileLoadedAreLogs)
{
    std::vector<SInt_16> ramp(150000);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<SInt_16>(i % 300);
    const std::vector<Byte> wav =
        Riff("WAVE", {Chunk("LIST", {1, 2, 3}), Fmt(1, 2, 8000, 16), Chunk("data", LE<SInt_16>(ramp)),
                      Chunk("junk", std::vector<Byte>(100, 1))});
    Audio source("x", 8000, DataType::SINT_16, 2, 75000, reinterpret_cast<const Byte*>(ramp.data()));
    Serializer<UInt_64> encoded;
    ASSERT_TRUE(Uxa()->Encode(encoded, &source));
    const std::vector<Byte> uxa = Bytes(encoded);
    struct Format
    {
        const char* ext;
        const AudioCodec* codec;
        const std::vector<Byte>& bytes;
        std::vector<size_t> cuts;
    };
    // Inside the first chunk's header, the format chunk, the samples' first and a later piece, the chunk after
    // the samples (never read but for its header), the last byte; for UXA the header, the peak.
    const Format formats[] = {
        {"wav", Wave(), wav, {0, 20, 40, 60, 200000, wav.size() - 50, wav.size() - 1}},
        {"uxa", Uxa(), uxa, {0, 10, 31, 200000, uxa.size() - 1}},
    };
    for (const Format& f : formats)
        for (size_t cut : f.cuts)
            for (int beforeRead = 1; beforeRead <= 8; ++beforeRead)
            {
                // Names the cut and the read, as one check serves all combinations.
                SCOPED_TRACE(std::string(f.ext) + " cut to " + std::to_string(cut) + " before read " +
                             std::to_string(beforeRead));
                const std::string path = Path(std::string("shrinks.") + f.ext);
                // An earlier run cut the file on disk, so it is written anew before each attempt.
                WriteFile(path, f.bytes);
                // The reference: the file is cut before its first read and goes through the way
                // that reads everything into memory first. Its outcome is what a cut at any later
                // read of the loader must match.
                const Outcome whole = Attempt(
                    [&](Audio& out)
                    {
                        ShrinkingFile file(path, cut, 1);
                        return media::ReadAndDecode(*f.codec, file, &out, "Audio");
                    });
                WriteFile(path, f.bytes);
                bool shrank = false;
                const Outcome parts = Attempt(
                    [&](Audio& out)
                    {
                        ShrinkingFile file(path, cut, beforeRead);
                        const bool loaded = f.codec->LoadFrom(file, &out);
                        // Kept outside, because the file object is gone once the step returns.
                        shrank = file.Shrank();
                        return loaded;
                    });
                // Past the last read the file loads whole; the first read always comes.
                if (!shrank && beforeRead > 1)
                {
                    // The loader finished in fewer reads than this, so the cut never happened.
                    // Larger numbers would not be reached either, which ends the loop for this
                    // length.
                    EXPECT_TRUE(parts.ok);
                    break;
                }
                EXPECT_FALSE(parts.ok);
                // Exactly one log is allowed: the failed read must not be followed by a decoder's
                // complaint about incomplete data. The size in its message is that of the file as
                // it was opened, before the cut.
                ASSERT_EQ(parts.logs.size(), 1u) << Describe(parts);
                EXPECT_EQ(parts.logs[0].code, MediaError::NOT_READ_WHOLE);
                EXPECT_EQ(parts.logs[0].tag, "Audio");
                EXPECT_EQ(parts.logs[0].msg, "File at file path, \"" + path + "\", of " +
                                                 std::to_string(f.bytes.size()) +
                                                 " bytes could not be read into memory whole.");
                EXPECT_EQ(Describe(parts), Describe(whole));
            }

    // A file of the system's that reports a page's size and holds a line.
    const std::string sys = "/sys/kernel/mm/transparent_hugepage/enabled";
    // Skipped on systems that do not have the file. Its reported size is more than a read returns,
    // so it acts like a shrunken file without being changed.
    if (std::filesystem::exists(sys))
        for (const AudioCodec* codec : {Wave(), Uxa()})
        {
            const Outcome whole = Attempt(
                [&](Audio& out)
                {
                    File file(Str_8(sys.c_str()), Mode::READ, Disposition::OPEN);
                    return media::ReadAndDecode(*codec, file, &out, "Audio");
                });
            const Outcome parts = Attempt(
                [&](Audio& out)
                {
                    File file(Str_8(sys.c_str()), Mode::READ, Disposition::OPEN);
                    return codec->LoadFrom(file, &out);
                });
            EXPECT_EQ(Describe(parts), Describe(whole));
            // The list must not be empty before its last entry is read.
            ASSERT_FALSE(parts.logs.empty());
            EXPECT_EQ(parts.logs.back().code, MediaError::NOT_READ_WHOLE);
        }
}

TEST_F(WavTest, MatchesTheSamplesSoxWrites)
{
    struct Case
    {
        const char* name;
        const char* format;
        int channels;
        DataType type;
        // sox's raw output in the decoder's own terms: 8-bit unsigned comes back as signed bytes.
        const char* rawFormat;
        // Defaults to false, so only the piped case has to name it.
        bool piped = false;
    };
    const Case cases[] = {
        {"u8_mono", "-e unsigned -b 8", 1, DataType::SINT_8, "-e signed -b 8"},
        {"u8_stereo", "-e unsigned -b 8", 2, DataType::SINT_8, "-e signed -b 8"},
        {"s16_mono", "-e signed -b 16", 1, DataType::SINT_16, "-e signed -b 16"},
        {"s16_stereo", "-e signed -b 16", 2, DataType::SINT_16, "-e signed -b 16"},
        {"f32_mono", "-e floating-point -b 32", 1, DataType::FLOAT, "-e floating-point -b 32"},
        {"f32_stereo", "-e floating-point -b 32", 2, DataType::FLOAT, "-e floating-point -b 32"},
        // Written to a pipe, sox cannot go back to fill in the sizes and leaves them far too large.
        {"s16_piped", "-e signed -b 16", 2, DataType::SINT_16, "-e signed -b 16", true},
    };
    for (const Case& c : cases)
    {
        const std::string wav = Path(std::string(c.name) + ".wav");
        const std::string raw = Path(std::string(c.name) + ".raw");
        // Noise over a tone reaches both ends of the range and gives every sample its own value.
        const std::string make = "sox -D -n -r 11025 -c " + std::to_string(c.channels) + " " + c.format + " " +
                                 (c.piped ? "-t wav -" : wav) + " synth 0.2 sine 440 whitenoise remix - gain -1" +
                                 (c.piped ? " 2>/dev/null | cat > " + wav : " 2>&1");
        test::ProcessResult made = test::RunCommand(make);
        ASSERT_EQ(made.exitCode, 0) << make << "\n" << made.out;
        // sox reads its own WAV and writes the bare samples, low byte first because of -L. With -D
        // it adds no dither, so the bytes can be compared exactly with what the decoder gives.
        const std::string dump = "sox -D " + wav + " -t raw " + c.rawFormat + " -L " + raw + " 2>&1";
        test::ProcessResult dumped = test::RunCommand(dump);
        ASSERT_EQ(dumped.exitCode, 0) << dump << "\n" << dumped.out;
        const std::vector<Byte> expected = ReadFile(raw);

        Audio a(Str_8(wav.c_str()));
        ExpectNoLog();
        EXPECT_EQ(Std(a.GetId()), c.name);
        ASSERT_EQ(a.GetDataType(), c.type) << c.name;
        EXPECT_EQ(a.GetChannels(), c.channels) << c.name;
        EXPECT_EQ(a.GetSampleRate(), 11025u) << c.name;
        // 0.2 seconds at 11025 Hz are 2205 frames. The piped case has to give the same number
        // although its header claims far more.
        EXPECT_EQ(a.GetFrameCount(), 2205u) << c.name;
        ASSERT_EQ(a.GetSize(), expected.size()) << c.name;
        EXPECT_EQ(Samples<Byte>(a, a.GetSize()), expected) << c.name;

        // The peak is the largest value sox reports, and never below zero.
        std::vector<Byte> peak(a.GetByteDepth(), 0);
        double best = 0.0;
        for (UInt_64 i = 0; i < a.GetSampleCount(); ++i)
        {
            double v = c.type == DataType::FLOAT ? a.SampleAsFloat(i) : static_cast<double>(a.SampleAsSInt_64(i));
            if (v > best)
            {
                best = v;
                std::memcpy(peak.data(), static_cast<const Byte*>(a) + i * a.GetByteDepth(), a.GetByteDepth());
            }
        }
        EXPECT_EQ(Samples<Byte>(a.GetPeak(), a.GetByteDepth()), peak) << c.name;
        // Makes sure that the signal had positive samples; for silence, a decoder that left the
        // peak at zero would pass.
        EXPECT_GT(best, 0.0) << c.name;
    }
}

TEST_F(WavTest, SoxExtensibleFilesAreRefused)
{
    // For more than 16 bits of integer or more than 2 channels, sox writes the extensible format
    // tag 65534 instead of 1, and the decoder turns that tag down as unknown.
    const char* formats[] = {"-c 2 -e signed -b 24", "-c 3 -e signed -b 16", "-c 6 -e signed -b 16",
                             "-c 1 -e signed -b 32"};
    for (const char* format : formats)
    {
        const std::string wav = Path("ext.wav");
        const std::string make = std::string("sox -D -n -r 8000 ") + format + " " + wav + " synth 0.01 sine 300 2>&1";
        test::ProcessResult made = test::RunCommand(make);
        ASSERT_EQ(made.exitCode, 0) << make << "\n" << made.out;
        Audio a(Str_8(wav.c_str()));
        ExpectError(12, "DecodeWAV", "Wave has unknown compression of 65534.");
        EXPECT_EQ(Std(a.GetId()), "ext");
        EXPECT_EQ(static_cast<const Byte*>(a), nullptr);
        // The name is used again for the next format, so the file goes away first and a run that
        // wrote nothing could not be mistaken for a good one.
        std::filesystem::remove(wav);
    }
}

TEST_F(WavTest, LoadsByExtensionButHasNoEncoder)
{
    // The extension is already taken by the fixture's codec, so the newcomer is refused and the
    // lookup below still finds the first.
    EXPECT_FALSE(Audio::AddCodec(AudioCodec("Other", "wav", Endianness::BE, EncodeUXA, DecodeUXA)));
    EXPECT_EQ(Std(Wave()->GetId()), "Waveform Audio");
    EXPECT_EQ(Audio::HasCodec("wav"), Audio::HasCodec(Str_8("wav").Hash_64()));

    WriteFile(Path("tone.wav"), Wav(1, 1, 8000, 16, LE<SInt_16>({5, -5})));
    Audio a(Str_8(Path("tone.wav").c_str()));
    EXPECT_EQ(Std(a.GetId()), "tone");
    EXPECT_EQ(Samples<SInt_16>(a), (std::vector<SInt_16>{5, -5}));

    Audio f(Str_8(Path("tone.wav").c_str()), DataType::FLOAT);
    // Integer samples are divided by 32767, the largest 16-bit value, so 5 becomes 5 / 32767.
    EXPECT_EQ(Samples<float>(f), (std::vector<float>{5.0f / 32767.0f, -5.0f / 32767.0f}));

    WriteFile(Path("music.WAV"), ReadFile(Path("tone.wav")));
    Audio upper(Str_8(Path("music.WAV").c_str()));
    ExpectError(0, "Audio", "Codec not found for file extension, \"WAV\".");
    EXPECT_EQ(Std(upper.GetId()), "music");
    EXPECT_EQ(upper.GetFrameCount(), 0u);

    // A codec is found here, unlike for an unknown extension, but it cannot encode. The log
    // therefore comes from Encode and not from Export, and no file may be created.
    EXPECT_FALSE(a.Export(Str_8(Path("copy.wav").c_str())));
    ExpectError(0, "Encode", "Encoding is not supported for the Waveform Audio format.");
    EXPECT_FALSE(std::filesystem::exists(Path("copy.wav")));

    // A WAV loaded and exported as UXA comes back the same.
    ASSERT_TRUE(a.Export(Str_8(Path("tone.uxa").c_str())));
    Audio back(Str_8(Path("tone.uxa").c_str()));
    EXPECT_EQ(Samples<SInt_16>(back), (std::vector<SInt_16>{5, -5}));
    // WAV has no field for the peak, so the 5 was found while loading and then stored in the UXA
    // file.
    EXPECT_EQ(Peak<SInt_16>(back), 5);
}

// The stored inputs may decode or be refused; either is fine, and the logs are dropped. What
// counts is that the decoder returns at all and does not claim more frames than the input has
// bytes, so a tiny file cannot ask for a huge buffer.
TEST_F(WavTest, FuzzerFindingsStayFixed)
{
    struct Target
    {
        const char* name;
        const AudioCodec* codec;
    };
    const Target targets[] = {{"DecodeWAV", Wave()}, {"DecodeUXA", Uxa()}};
    for (const Target& t : targets)
    {
        for (const test::FuzzInput& input : test::FuzzInputs(std::string("regress/") + t.name))
        {
            SCOPED_TRACE(input.path);
            Audio out;
            Serializer<UInt_64> in = Ser(std::vector<Byte>(input.bytes.begin(), input.bytes.end()));
            // Every decoded frame is backed by at least one byte of the input.
            if (t.codec->Decode(in, &out))
            {
                EXPECT_LE(out.GetFrameCount(), input.bytes.size());
            }
            Log::GetLastLog();
        }
    }
}
