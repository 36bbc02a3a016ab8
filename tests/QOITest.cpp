/*
 * Checks the QOI encoder and decoder against the qoi.h reference implementation and against short
 * streams worked out by hand. On the encode side, generated or plasma pixels go into an Img,
 * through Encode, and the bytes are compared with what qoi_encode makes of the same pixels;
 * decoding them again must give the source as RGBA. On the decode side, streams are put together
 * from Header, raw operation bytes and WithEnd, then compared with qoi_decode or with listed
 * pixels. Tests of refused input also read the log entry through TakeLog and look at what the
 * failed call left behind. The tests that use Plasma need the ImageMagick convert command.
 */
#include "ImgFixtures.h"
#include "support/FuzzInputs.h"

#include "ulm/io/img/Img.h"
#include "ulm/io/img/QOI.h"

#include <gtest/gtest.h>

#define QOI_IMPLEMENTATION
#include <qoi.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace ulm;
using imgtest::Bytes;
using imgtest::PixelsOf;
using imgtest::TakeLog;

namespace
{

// A failed encode is recorded but does not stop the test, so the caller still gets whatever bytes
// the serializer holds; callers that index into the result depend on the encode having worked.
Bytes Encode(const Img& img)
{
    Serializer<UInt_64> out;
    EXPECT_TRUE(EncodeQOI(nullptr, out, &img));
    const Byte* data = out;
    return Bytes(data, data + out.Size());
}

// Reads from offset 0, in big-endian order because QOI stores width and height with the high byte
// first. The result is handed back unchecked so that tests can expect a refusal as well as a
// success.
bool Decode(const Bytes& bytes, Img* out)
{
    Serializer<UInt_64> in(Endianness::BE, bytes.data(), bytes.size(), 0);
    return DecodeQOI(nullptr, in, out);
}

// The 14-byte header: magic, width, height, channel count, and a colourspace byte fixed at 1, the
// value this encoder writes. A width of 1000 becomes 0, 0, 3, 232.
Bytes Header(UInt_32 w, UInt_32 h, Byte channels)
{
    return {'q',     'o',           'i',           'f',          Byte(w >> 24), Byte(w >> 16), Byte(w >> 8),
            Byte(w), Byte(h >> 24), Byte(h >> 16), Byte(h >> 8), Byte(h),       channels,      1};
}

// Appends the 8-byte end marker to a copy of the operations. WithEnd({}) gives the marker alone,
// and WithEnd(Header(...)) a file with no operations, which still decodes: its pixels all take the
// start colour, opaque black.
Bytes WithEnd(Bytes ops)
{
    for (Byte b : {0, 0, 0, 0, 0, 0, 0, 1})
        ops.push_back(b);
    return ops;
}

// Strips the 14 header bytes and the 8 marker bytes. The input must hold at least 22 bytes, or the
// iterators cross; the caller asserts the size first.
Bytes Ops(const Bytes& encoded)
{
    return Bytes(encoded.begin() + 14, encoded.end() - 8);
}

// A natural-looking picture from an independent tool: fractal plasma, a gradient alpha and a flat
// rectangle, so that every operation occurs.
Bytes Plasma(const imgtest::TempDir& dir, int w, int h, const char* format)
{
    // The format names both the file and its raw layout, so rgb and rgba pictures in one directory
    // do not overwrite each other. The fixed -seed keeps the plasma the same from run to run.
    std::string raw = dir / (std::string("plasma.") + format);
    std::string size = std::to_string(w) + "x" + std::to_string(h);
    std::string cmd = "convert -size " + size + " -seed 9 plasma:fractal -fill '#40a0c0' -draw 'rectangle 3,3 " +
                      std::to_string(w / 2) + "," + std::to_string(h / 2) + "' \\( -size " + size +
                      " gradient: \\) -alpha off -compose CopyOpacity -composite -depth 8 " + format + ":" + raw;
    EXPECT_TRUE(imgtest::Run(cmd)) << cmd;
    return imgtest::ReadFile(raw);
}

// A fixed sequence of pseudo-random numbers, the same on every run.
class Rand
{
public:
    explicit Rand(UInt_64 seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    // A linear congruential step modulo 2^64. The result comes from the upper 31 bits because the
    // low bits of such a generator repeat after short periods. It lies in 0 to below - 1, and
    // below must not be 0, since it is the divisor.
    UInt_32 operator()(UInt_32 below)
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return UInt_32((state >> 33) % below);
    }

private:
    UInt_64 state;
};

// How a picture moves from one pixel to the next; the weights pick one move per pixel.
struct Mix
{
    const char* name;
    // Relative weights, not percentages. A weight of 0 rules a move out, and at least one must be
    // non-zero because their sum is passed to Rand as the divisor.
    UInt_32 repeat, small, medium, palette, noise, alpha;
};

// `count` pixels of `channels` bytes (alpha, when there is one, follows the mix).
Bytes Pixels(const Mix& mix, UInt_64 count, UInt_8 channels, UInt_64 seed)
{
    Rand rand(seed);
    // The entries are picked to meet special cases: transparent black equals the decoder's zeroed
    // index entries, 40 and 41 differ by one step of red, and the last entry differs from the
    // fourth in alpha alone.
    const Byte palette[6][4] = {{0, 0, 0, 255},      {0, 0, 0, 0},        {255, 255, 255, 255},
                                {40, 160, 192, 255}, {41, 160, 192, 255}, {40, 160, 192, 128}};
    Bytes out;
    Byte px[4] = {0, 0, 0, 255};
    UInt_32 total = mix.repeat + mix.small + mix.medium + mix.palette + mix.noise + mix.alpha;
    while (out.size() < count * channels)
    {
        // Each branch below that fails takes its weight off pick, so the next compares against its
        // own weight only. With the "photo" weights 2, 10, 10, 1, 2, 0 the total is 25; a pick of
        // 13 becomes 11 after repeat, then 1 after small, and 1 < 10 selects medium. The
        // subtraction cannot go below zero, as it happens only when pick is at least that weight.
        UInt_32 pick = rand(total);
        UInt_32 times = 1;
        if (pick < mix.repeat)
            times = 1 + rand(rand(4) ? 8 : 200);
        else if ((pick -= mix.repeat) < mix.small)
            for (int c = 0; c < 3; ++c)
                px[c] = Byte(px[c] + rand(4) - 2);
        else if ((pick -= mix.small) < mix.medium)
        {
            // Green moves by -32 to 31, the full LUMA range, while red and blue stray from it by
            // -10 to 9. LUMA holds only -8 to 7 there, so this move gives both LUMA operations and
            // pixels just too far off for one.
            int g = int(rand(64)) - 32;
            px[0] = Byte(px[0] + g + int(rand(20)) - 10);
            px[1] = Byte(px[1] + g);
            px[2] = Byte(px[2] + g + int(rand(20)) - 10);
        }
        else if ((pick -= mix.medium) < mix.palette)
        {
            const Byte* colour = palette[rand(6)];
            std::copy(colour, colour + 4, px);
        }
        else if ((pick -= mix.palette) < mix.noise)
            for (int c = 0; c < 3; ++c)
                px[c] = Byte(rand(256));
        else
            px[3] = Byte(rand(3) ? px[3] + rand(5) - 2 : rand(256));
        // Palette entries and alpha moves may have changed px[3]. With three channels alpha is not
        // stored, so it is put back to opaque.
        if (channels == 3)
            px[3] = 255;
        // The size test also cuts a run short at the end of the picture, so the output holds
        // exactly count pixels.
        for (; times && out.size() < count * channels; --times)
            out.insert(out.end(), px, px + channels);
    }
    return out;
}

// The weights decide which operations dominate. "noise" has a single move, giving mostly full RGB
// operations, while "palette and runs" leans on INDEX and RUN.
const Mix mixes[] = {
    {"photo", 2, 10, 10, 1, 2, 0},        {"palette and runs", 6, 1, 0, 8, 0, 0}, {"noise", 0, 0, 0, 0, 1, 0},
    {"changing alpha", 2, 4, 4, 2, 2, 3}, {"everything", 3, 3, 3, 3, 3, 2},
};

// Pixel counts around the widths that 16-byte loads and groups of pixels take, and long ones.
const UInt_64 counts[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 15, 16, 17, 21, 31, 32, 33, 63, 64, 65, 100, 503, 1000, 4099};

// Encodes the pixels as one row. QOI_LINEAR is the colourspace value 1, so the header matches this
// encoder's and the whole files can be compared without patching a byte.
Bytes ReferenceEncode(const Bytes& pixels, UInt_64 count, UInt_8 channels)
{
    qoi_desc desc = {unsigned(count), 1, channels, QOI_LINEAR};
    int len = 0;
    void* ref = qoi_encode(pixels.data(), &desc, &len);
    EXPECT_NE(ref, nullptr);
    // If the reference returns null, the length is taken as 0 and the result is empty, so the
    // comparison fails instead of reading through null. The buffer comes from malloc, hence the
    // free below.
    Bytes bytes(static_cast<Byte*>(ref), static_cast<Byte*>(ref) + (ref ? len : 0));
    std::free(ref);
    return bytes;
}

// Decoded images have four channels whatever the file declares, so three-channel sources are
// widened with alpha 255 before they are compared.
Bytes AsRGBA(const Bytes& pixels, UInt_8 channels)
{
    if (channels == 4)
        return pixels;
    Bytes out;
    for (size_t i = 0; i < pixels.size(); i += 3)
        out.insert(out.end(), {pixels[i], pixels[i + 1], pixels[i + 2], 255});
    return out;
}

} // namespace

// Each case pins the exact operation bytes, so a failure shows which operation was chosen wrongly,
// without needing the reference encoder.
TEST(QOIEncode, SmallImagesGiveTheExpectedOperations)
{
    struct Case
    {
        const char* name;
        UInt_8 channels;
        UInt_64 w;
        Bytes pixels;
        Bytes ops;
    };
    // Holds 64 opaque black pixels. They equal the start pixel, so even the first belongs to a
    // run. A run stores its length minus one and stops at 62, because 0xFE and 0xFF mean RGB and
    // RGBA: 62 gives 0xC0 + 61 = 0xFD, and the other 2 give 0xC1.
    Bytes black63(64 * 4);
    for (int i = 0; i < 64; ++i)
        black63[i * 4 + 3] = 255;
    // Worked values: 0x5A is the DIFF tag 01 with red, green and blue stored as 1, 2, 2, each
    // biased by 2, so -1, 0, 0, and red wraps from 0 to 255. The INDEX byte is 3525 % 64 = 5. In
    // the LUMA case green rises by 30, and red and blue by 25 and 28, which are -5 and -2 relative
    // to green, giving 0xBE and 0x36.
    const Case cases[] = {
        {"the start pixel is a run of one", 4, 1, {0, 0, 0, 255}, {0xC0}},
        {"red minus one wraps into a DIFF", 4, 1, {255, 0, 0, 255}, {0x5A}},
        {"64 equal pixels are runs of 62 and 2", 4, 64, black63, {0xFD, 0xC1}},
        {"a pixel seen before is an INDEX",
         3,
         3,
         {200, 10, 10, 0, 0, 0, 200, 10, 10},
         {0xFE, 200, 10, 10, 0xFE, 0, 0, 0, Byte((200 * 3 + 10 * 5 + 10 * 7 + 255 * 11) % 64)}},
        {"a small green change is a LUMA",
         3,
         2,
         {0, 0, 0, 25, 30, 28},
         {0xC0, 0x80 | (30 + 32), (-5 + 8) << 4 | (-2 + 8)}},
        {"a new alpha is an RGBA", 4, 1, {1, 2, 3, 4}, {0xFF, 1, 2, 3, 4}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Img img("q", 1, c.channels, Vec2_u64(c.w, 1), c.pixels.data());
        Bytes encoded = Encode(img);
        // Must stop the case on a mismatch, because the iterator arithmetic below needs the header
        // and the marker to be there.
        ASSERT_EQ(encoded.size(), 22 + c.ops.size());
        EXPECT_EQ(Bytes(encoded.begin(), encoded.begin() + 14), Header(UInt_32(c.w), 1, c.channels));
        EXPECT_EQ(Ops(encoded), c.ops);
        EXPECT_EQ(Bytes(encoded.end() - 8, encoded.end()), WithEnd({}));
    }
}

TEST(QOIEncode, MatchesTheReferenceEncoderByteForByte)
{
    imgtest::TempDir dir;
    const int w = 96, h = 64;
    for (int channels : {4, 3})
    {
        SCOPED_TRACE(channels);
        Bytes pixels = Plasma(dir, w, h, channels == 4 ? "rgba" : "rgb");
        // qoi_encode is told only the dimensions, not the buffer size, so a short picture file has
        // to end the test before that call.
        ASSERT_EQ(pixels.size(), size_t(w * h * channels));
        qoi_desc desc = {unsigned(w), unsigned(h), (unsigned char)channels, QOI_SRGB};
        int len = 0;
        void* ref = qoi_encode(pixels.data(), &desc, &len);
        ASSERT_NE(ref, nullptr);
        Bytes expected(static_cast<Byte*>(ref), static_cast<Byte*>(ref) + len);
        std::free(ref);

        Bytes ours = Encode(Img("q", 1, UInt_8(channels), Vec2_u64(w, h), pixels.data()));
        // Only the colourspace byte differs: this encoder always writes 1.
        ASSERT_EQ(ours.size(), expected.size());
        EXPECT_EQ(ours[13], 1);
        expected[13] = 1;
        EXPECT_EQ(ours, expected);
    }
}

TEST(QOIEncode, AgreesWithTheReferenceOnEveryKindOfPicture)
{
    for (const Mix& mix : mixes)
        for (UInt_8 channels : {4, 3})
            for (UInt_64 count : counts)
            {
                SCOPED_TRACE(std::string(mix.name) + ", " + std::to_string(channels) + " channels, " +
                             std::to_string(count) + " pixels");
                // Since channels is below 8, count * 8 + channels differs for every pairing of
                // count and channels, so each gets its own sequence. The mixes share these seeds
                // and differ through their weights.
                Bytes pixels = Pixels(mix, count, channels, count * 8 + channels);
                Img img("q", 1, channels, Vec2_u64(count, 1), pixels.data());
                Bytes ours = Encode(img);
                ASSERT_EQ(ours, ReferenceEncode(pixels, count, channels));
                Img back;
                ASSERT_TRUE(Decode(ours, &back));
                ASSERT_EQ(PixelsOf(back), AsRGBA(pixels, channels));
            }
}

TEST(QOIEncode, RunsOfEveryLengthAtEveryPlace)
{
    // Runs of 1 to 130 pixels, each starting one pixel later than the one before, so that every length
    // meets every place in a group of pixels and the 62-pixel limit is crossed twice.
    for (UInt_8 channels : {4, 3})
    {
        SCOPED_TRACE(int(channels));
        Bytes pixels;
        for (UInt_32 len = 1; len <= 130; ++len)
        {
            // The separator's red is len + 100, which matches neither this run's red, len, nor the
            // next one's, len + 1, so neighbouring runs never join. The first pixel of a run needs
            // its own operation: a length of 130 leaves 129 repeats, stored as runs of 62, 62 and
            // 5.
            Byte colour[4] = {Byte(len), Byte(len * 7), Byte(len * 13), 255};
            Byte other[4] = {Byte(len + 100), 3, 4, 255};
            for (UInt_32 i = 0; i < len; ++i)
                pixels.insert(pixels.end(), colour, colour + channels);
            pixels.insert(pixels.end(), other, other + channels);
        }
        // The last pixels are a run that ends with the image.
        const Byte last[4] = {9, 9, 9, 255};
        // After the first pixel 69 repeats remain, a run of 62 and one of 7. The second is still
        // open when the pixels end, so the encoder has to write it out before the end marker.
        for (int i = 0; i < 70; ++i)
            pixels.insert(pixels.end(), last, last + channels);
        UInt_64 count = pixels.size() / channels;
        Bytes ours = Encode(Img("r", 1, channels, Vec2_u64(count, 1), pixels.data()));
        EXPECT_EQ(ours, ReferenceEncode(pixels, count, channels));
        Img back;
        ASSERT_TRUE(Decode(ours, &back));
        EXPECT_EQ(PixelsOf(back), AsRGBA(pixels, channels));
    }
}

TEST(QOIDecode, AnyStreamDecodesAsTheReferenceDecodesIt)
{
    // Streams that no encoder would write: every first byte in any order, runs past the image's end,
    // streams that end early, and end markers of any bytes, which an operation just before them reads but
    // which are never operations themselves.
    Rand rand(7);
    const UInt_64 pixelCounts[] = {1, 2, 5, 17, 64, 500, 504, 505, 600, 2000, 20000};
    for (UInt_64 pixels : pixelCounts)
        for (UInt_64 ops : {pixels / 40 + 1, pixels / 6 + 3, pixels / 2 + 5, pixels * 2 + 9})
            for (bool realEnd : {true, false})
                for (bool literals : {false, true})
                {
                    SCOPED_TRACE(std::to_string(pixels) + " pixels, " + std::to_string(ops) + " operations" +
                                 (realEnd ? "" : ", any end marker") + (literals ? ", mostly RGBA" : ""));
                    // The channel count is drawn as 3 or 4. Both sides are made to give RGBA, so
                    // it must not affect the pixels.
                    Bytes file = Header(UInt_32(pixels), 1, Byte(3 + rand(2)));
                    for (UInt_64 i = 0; i < ops; ++i)
                    {
                        // Mostly the longest operation, so that a group of them reaches furthest towards the end
                        // marker.
                        UInt_32 kind = literals ? (rand(4) ? 15 : 13) : rand(16);
                        // Out of 16 kinds, 0 to 3 are INDEX, 4 to 7 DIFF, 8 to 11 LUMA, 12 RUN, 13
                        // and 14 RGB, and 15 RGBA. The run length is drawn below 62, so its byte
                        // ends at 0xFD and never turns into the RGB or RGBA tag.
                        if (kind < 4)
                            file.push_back(Byte(rand(64)));
                        else if (kind < 8)
                            file.push_back(Byte(0x40 | rand(64)));
                        else if (kind < 12)
                            file.insert(file.end(), {Byte(0x80 | rand(64)), Byte(rand(256))});
                        else if (kind < 13)
                            file.push_back(Byte(0xC0 | rand(62)));
                        else if (kind < 15)
                            file.insert(file.end(), {0xFE, Byte(rand(256)), Byte(rand(256)), Byte(rand(256))});
                        else
                            file.insert(file.end(),
                                        {0xFF, Byte(rand(256)), Byte(rand(256)), Byte(rand(256)), Byte(rand(256))});
                    }
                    if (realEnd)
                        file = WithEnd(file);
                    else
                        for (int i = 0; i < 8; ++i)
                            file.push_back(Byte(rand(256)));

                    qoi_desc desc;
                    // Asking for 4 channels makes the reference return RGBA whatever the header
                    // says, which is why pixels * 4 bytes can be read from it.
                    void* ref = qoi_decode(file.data(), int(file.size()), &desc, 4);
                    ASSERT_NE(ref, nullptr);
                    Bytes expected(static_cast<Byte*>(ref), static_cast<Byte*>(ref) + pixels * 4);
                    std::free(ref);
                    Img img;
                    ASSERT_TRUE(Decode(file, &img));
                    ASSERT_EQ(PixelsOf(img), expected);
                }
}

TEST(QOIDecode, ReferenceFilesDecodeToTheirPixels)
{
    imgtest::TempDir dir;
    const int w = 80, h = 50;
    for (int channels : {4, 3})
    {
        SCOPED_TRACE(channels);
        Bytes pixels = Plasma(dir, w, h, channels == 4 ? "rgba" : "rgb");
        qoi_desc desc = {unsigned(w), unsigned(h), (unsigned char)channels, QOI_SRGB};
        int len = 0;
        void* ref = qoi_encode(pixels.data(), &desc, &len);
        Bytes file(static_cast<Byte*>(ref), static_cast<Byte*>(ref) + len);
        std::free(ref);

        Img img;
        // The id is set beforehand to show that decoding replaces the pixels and format but leaves
        // the id alone.
        img.SetId("keep");
        ASSERT_TRUE(Decode(file, &img));
        EXPECT_EQ(img.GetId(), "keep");
        EXPECT_EQ(img.GetChannels(), 4);
        EXPECT_EQ(img.GetByteDepth(), 1);
        EXPECT_EQ(img.GetResolution(), Vec2_u64(w, h));
        Bytes expected = pixels;
        if (channels == 3)
            expected = PixelsOf(Img("e", 1, 3, Vec2_u64(w, h), pixels.data()).GetAsRGBA());
        EXPECT_EQ(PixelsOf(img), expected);
    }
}

TEST(QOIDecode, OwnFilesRoundTripAndReadWithTheReference)
{
    imgtest::TempDir dir;
    const int w = 70, h = 40;
    Bytes rgb = Plasma(dir, w, h, "rgb");
    Img src("s", 1, 3, Vec2_u64(w, h), rgb.data());
    Bytes encoded = Encode(src);
    // Byte 12 keeps the source's channel count, although decoding this file gives four channels.
    EXPECT_EQ(encoded[12], 3);
    EXPECT_EQ(encoded[13], 1);

    Img back;
    ASSERT_TRUE(Decode(encoded, &back));
    EXPECT_EQ(PixelsOf(back), PixelsOf(src.GetAsRGBA()));

    qoi_desc desc;
    void* ref = qoi_decode(encoded.data(), int(encoded.size()), &desc, 3);
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(Bytes(static_cast<Byte*>(ref), static_cast<Byte*>(ref) + rgb.size()), rgb);
    std::free(ref);

    Bytes rgba = Plasma(dir, w, h, "rgba");
    Img src4("s", 1, 4, Vec2_u64(w, h), rgba.data());
    ASSERT_TRUE(Decode(Encode(src4), &back));
    EXPECT_EQ(PixelsOf(back), rgba);
}

TEST(QOIEncode, OtherFormatsAreConvertedFirst)
{
    struct Case
    {
        const char* name;
        UInt_8 depth;
        UInt_8 channels;
        Bytes pixel;
        Byte storedChannels;
        Bytes decoded;
    };
    // The 16-bit samples are stored low byte first: 0x00, 0x80 is 32768, and 32768 * 255 / 65535
    // is about 127.5, which is expected to drop to 127. The stored channel count shows whether the
    // source had alpha: grey becomes 3, grey with alpha 4.
    const Case cases[] = {
        {"grey becomes RGB", 1, 1, {77}, 3, {77, 77, 77, 255}},
        {"grey and alpha becomes RGBA", 1, 2, {77, 9}, 4, {77, 77, 77, 9}},
        {"16-bit RGBA becomes 8-bit", 2, 4, {0xFF, 0xFF, 0x00, 0x80, 0x00, 0x00, 0xFF, 0xFF}, 4, {255, 127, 0, 255}},
        {"32-bit grey becomes 8-bit RGB", 4, 1, {0xFF, 0xFF, 0xFF, 0xFF}, 3, {255, 255, 255, 255}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Img img("c", c.depth, c.channels, Vec2_u64(1, 1), c.pixel.data());
        Bytes encoded = Encode(img);
        EXPECT_EQ(encoded[12], c.storedChannels);
        Img back;
        ASSERT_TRUE(Decode(encoded, &back));
        EXPECT_EQ(PixelsOf(back), c.decoded);
    }

    // Five channels have no RGB or RGBA counterpart here, so the encode must fail and log an
    // error.
    Img five("f", 1, 5, Vec2_u64(1, 1), Bytes(5).data());
    Serializer<UInt_64> out;
    EXPECT_FALSE(EncodeQOI(nullptr, out, &five));
    EXPECT_EQ(TakeLog().GetType(), LogType::ERR);
}

// The codes tell the refusals apart: 0 for a wrong magic, 1 for fewer than the 22 bytes of header
// and marker, 2 for pixel data of 4 GiB or more, 3 for the pixel limit. After each one the
// caller's one-pixel image must still hold 42.
TEST(QOIDecode, BadInputIsRefusedAndLeavesTheImage)
{
    struct Case
    {
        const char* name;
        Bytes data;
        UInt_64 code;
        const char* msg;
    };
    Bytes capital = WithEnd(Header(1, 1, 4));
    capital[3] = 'F';
    // 65536 * 16384 * 4 is exactly 2^32, the first size refused with code 2. 2147516417 *
    // 2147450880 * 4 is 2^64 + 2^32 - 131072, which wraps to just under 4 GiB, so a check on the
    // wrapped product would let it through. 32767 * 32767 * 4 is 4294705156, below 2^32, so that
    // case gets past code 2 and reaches the pixel limit.
    const Case cases[] = {
        {"capital F in the magic", capital, 0, "Given data is not in the qoif format."},
        {"shorter than header and end marker", Bytes({'q', 'o', 'i', 'f', 0, 0, 0, 1, 0, 0, 0, 1, 4, 0, 0xC0}), 1,
         nullptr},
        {"empty", Bytes(), 1, nullptr},
        {"pixel bytes reach 2^32", WithEnd(Header(65536, 16384, 4)), 2, nullptr},
        // Four bytes a pixel wrap 64 bits: to 0 (an empty success), or to a size that misses the buffer.
        {"pixel bytes wrap to 0", WithEnd(Header(1u << 31, 1u << 31, 4)), 2, nullptr},
        {"pixel bytes wrap to a small size", WithEnd(Header(2147516417u, 2147450880u, 4)), 2,
         "QOI image of 2147516417 by 2147450880 pixels reaches 4 GiB of pixel data."},
        // A 22-byte file may declare 4 GiB of repeated pixels; the default pixel limit refuses it.
        {"above the pixel limit", WithEnd(Header(32767, 32767, 4)), 3,
         "QOI image of 32767 by 32767 pixels exceeds the pixel limit of 268435456."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Img img("mine", 1, 1, Vec2_u64(1, 1), Bytes({42}).data());
        EXPECT_FALSE(Decode(c.data, &img));
        Log log = TakeLog();
        EXPECT_EQ(log.GetCode(), c.code);
        EXPECT_TRUE(log.HasTag("DecodeQOI"));
        if (c.msg)
        {
            EXPECT_EQ(log.GetMsg(), c.msg);
        }
        EXPECT_EQ(PixelsOf(img), Bytes({42}));
    }
}

TEST(QOIDecode, PixelLimitIsTheApplications)
{
    imgtest::PixelLimit limit(100);
    Img img("mine", 1, 1, Vec2_u64(1, 1), Bytes({42}).data());
    // 11 * 10 is 110 pixels, over the limit of 100. The 10 by 10 image further down meets it
    // exactly and is accepted, so the limit is inclusive and counts pixels, not bytes.
    EXPECT_FALSE(Decode(WithEnd(Header(11, 10, 4)), &img));
    Log log = TakeLog();
    EXPECT_EQ(log.GetCode(), 3u);
    EXPECT_EQ(log.GetMsg(), "QOI image of 11 by 10 pixels exceeds the pixel limit of 100.");
    EXPECT_EQ(PixelsOf(img), Bytes({42}));

    ASSERT_TRUE(Decode(WithEnd(Header(10, 10, 4)), &img));
    EXPECT_EQ(img.GetResolution(), Vec2_u64(10, 10));
}

TEST(QOIEncode, ConversionThatIsRefusedFailsTheEncode)
{
    // The 16-bit image must become an 8-bit copy, which the limit refuses: nothing is left to encode.
    Img img("wide", 2, 1, Vec2_u64(2, 1), Bytes({1, 2, 3, 4}).data());
    // Lowered only after the two-pixel source exists, so that it is the conversion inside
    // EncodeQOI that meets the limit. The serializer must stay empty, without even a header.
    imgtest::PixelLimit limit(1);
    Serializer<UInt_64> out;
    EXPECT_FALSE(EncodeQOI(nullptr, out, &img));
    EXPECT_EQ(TakeLog().GetCode(), 1u);
    EXPECT_EQ(out.Size(), 0u);
}

TEST(QOIDecode, StreamsThatEndEarlyRepeatTheLastPixel)
{
    // Three pixels declared, one RGB operation given, and the header's channel count is ignored.
    Bytes data = Header(3, 1, 3);
    for (Byte b : {0xFE, 9, 8, 7})
        data.push_back(b);
    Img img;
    ASSERT_TRUE(Decode(WithEnd(data), &img));
    EXPECT_EQ(PixelsOf(img), Bytes({9, 8, 7, 255, 9, 8, 7, 255, 9, 8, 7, 255}));
    // Long repeats, of counts that are not powers of two, fill every pixel to the last.
    for (UInt_32 w : {1000u, 1025u})
    {
        Bytes wide = Header(w, 3, 4);
        // 0x40 is a DIFF of -2 in each colour, turning 9, 8, 7 into 7, 6, 5. The first pixel
        // therefore differs from the rest, and the repeat must take the latest pixel: for w = 1000
        // it fills 2998 more after the two that have operations.
        for (Byte b : {0xFE, 9, 8, 7, 0x40})
            wide.push_back(b);
        ASSERT_TRUE(Decode(WithEnd(wide), &img));
        Bytes expected = {9, 8, 7, 255};
        for (UInt_32 i = 1; i < w * 3; ++i)
            for (Byte b : {7, 6, 5, 255})
                expected.push_back(b);
        EXPECT_EQ(PixelsOf(img), expected);
    }

    // A run longer than the image stops at its end; a zero-sized image holds no pixels.
    Bytes run = Header(2, 1, 4);
    // 0xFD asks for 62 pixels where the image has room for 2.
    run.push_back(0xFD);
    ASSERT_TRUE(Decode(WithEnd(run), &img));
    EXPECT_EQ(PixelsOf(img), Bytes({0, 0, 0, 255, 0, 0, 0, 255}));
    // A zero width is a success, not a refusal, and the pixels of the previous decode must be gone
    // from img afterwards.
    ASSERT_TRUE(Decode(WithEnd(Header(0, 5, 4)), &img));
    EXPECT_FALSE(img.IsValid());
}

TEST(QOIDecode, DecodesFromTheCurrentOffset)
{
    Bytes data = {0xAA, 0xBB};
    Bytes file = WithEnd(Header(1, 1, 4));
    // Puts one DIFF between header and marker; 0x5A takes red from 0 to 255. The two bytes placed
    // before the file would fail the magic check if decoding started at 0 instead of at offset 2.
    file.insert(file.begin() + 14, 0x5A);
    data.insert(data.end(), file.begin(), file.end());
    Serializer<UInt_64> in(Endianness::BE, data.data(), data.size(), 2);
    Img img;
    ASSERT_TRUE(DecodeQOI(nullptr, in, &img));
    EXPECT_EQ(PixelsOf(img), Bytes({255, 0, 0, 255}));
}

TEST(QOIDecode, FuzzerFindingsStayFixed)
{
    for (const test::FuzzInput& input : test::FuzzInputs("regress/DecodeQOI"))
    {
        SCOPED_TRACE(input.path);
        Img img;
        // The result is ignored because an input may be either accepted or refused; the test only
        // needs the decoder to return normally. TakeLog then collects the entry that a refusal
        // leaves.
        Decode(Bytes(input.bytes.begin(), input.bytes.end()), &img);
        TakeLog();
    }
}
