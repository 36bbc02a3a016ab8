/*
 * Builds small images from literal bytes and compares what comes out of layout, depth and size
 * conversions, copies, moves, codecs and files. Make turns a byte list into an image and PixelsOf
 * reads it back. Failures are checked through the log, which the whole process shares, so TakeLog
 * must follow the call under test before anything else logs. The codec registry and the pixel
 * limit are shared too: tests that need codecs call RegisterCodecs themselves, and a changed limit
 * is held by a PixelLimit that restores it at the end of the scope.
 */
#include "ImgFixtures.h"
#include "support/Process.h"

#include "ulm/io/img/Img.h"
#include "ulm/io/img/PNG.h"
#include "ulm/io/img/QOI.h"

#include <gtest/gtest.h>

#include <fstream>

#include <filesystem>
#include <vector>

using namespace ulm;
using imgtest::Bytes;
using imgtest::PixelsOf;
using imgtest::TakeLog;

namespace
{

// The constructor is given a bare pointer, so pixels must hold at least w × h × channels ×
// byteDepth bytes: a 2 by 2 RGBA image at depth 1 needs 16. Samples wider than a byte are written
// least significant byte first. Images made here are called "pic", which later checks on ids rely
// on.
Img Make(UInt_8 byteDepth, UInt_8 channels, UInt_64 w, UInt_64 h, const Bytes& pixels)
{
    return Img("pic", byteDepth, channels, Vec2_u64(w, h), pixels.data());
}

// The codecs as the framework's entry registers them.
void RegisterCodecs()
{
    // The PNG entry has no encoder, which the export test needs to see a refusal. The results are
    // ignored: an extension that is already taken is refused, so several tests can call this in
    // one process and the first registration stays.
    Img::AddCodec(ImgCodec("Portable Network Graphic", "png", Endianness::BE, nullptr, DecodePNG));
    Img::AddCodec(ImgCodec("Quite OK Image", "qoi", Endianness::BE, EncodeQOI, DecodeQOI));
}

} // namespace

TEST(ImgChannels, ConversionsGiveTheLayoutsPixels)
{
    struct Case
    {
        const char* name;
        UInt_8 depth;
        UInt_8 channels;
        Bytes in;
        void (Img::*convert)();
        UInt_8 newChannels;
        Bytes out;
    };
    // Grey is the integer mean of the three colour samples, without alpha: (10 + 20 + 31) / 3
    // gives 20, and (1 + 2 + 4) / 3 gives 2. Going from grey repeats the sample for each colour,
    // and an alpha that the source lacks becomes full scale. In the wide rows the bytes 0x34, 0x12
    // are the sample 0x1234. Three white 16-bit samples sum to 196605, which no longer fits in 16
    // bits, and three white 32-bit samples need 34 bits.
    const Case cases[] = {
        {"white RGB to grey", 1, 3, {255, 255, 255}, &Img::ToMono, 1, {255}},
        {"RGB to grey rounds down", 1, 3, {10, 20, 31}, &Img::ToMono, 1, {20}},
        {"grey to RGBA", 1, 1, {7}, &Img::ToRGBA, 4, {7, 7, 7, 255}},
        {"grey to RGB", 1, 1, {7}, &Img::ToRGB, 3, {7, 7, 7}},
        {"grey to grey alpha", 1, 1, {7}, &Img::ToMonoA, 2, {7, 255}},
        {"grey alpha to RGB drops alpha", 1, 2, {9, 100}, &Img::ToRGB, 3, {9, 9, 9}},
        {"grey alpha to RGBA keeps alpha", 1, 2, {9, 100}, &Img::ToRGBA, 4, {9, 9, 9, 100}},
        {"grey alpha to grey", 1, 2, {9, 100}, &Img::ToMono, 1, {9}},
        {"RGB to RGBA", 1, 3, {1, 2, 3}, &Img::ToRGBA, 4, {1, 2, 3, 255}},
        {"RGB to grey alpha", 1, 3, {1, 2, 4}, &Img::ToMonoA, 2, {2, 255}},
        {"RGBA to RGB", 1, 4, {1, 2, 3, 4}, &Img::ToRGB, 3, {1, 2, 3}},
        {"RGBA to grey alpha keeps alpha", 1, 4, {30, 60, 90, 4}, &Img::ToMonoA, 2, {60, 4}},
        {"RGBA to grey", 1, 4, {30, 60, 91, 4}, &Img::ToMono, 1, {60}},
        // Wider samples: the sum must not overflow and the full-scale alpha is the depth's own.
        {"16-bit grey to RGBA", 2, 1, {0x34, 0x12}, &Img::ToRGBA, 4, {0x34, 0x12, 0x34, 0x12, 0x34, 0x12, 0xFF, 0xFF}},
        {"16-bit white RGB to grey", 2, 3, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, &Img::ToMono, 1, {0xFF, 0xFF}},
        {"24-bit grey to grey alpha", 3, 1, {1, 2, 3}, &Img::ToMonoA, 2, {1, 2, 3, 0xFF, 0xFF, 0xFF}},
        {"32-bit white RGB to grey", 4, 3, Bytes(12, 0xFF), &Img::ToMono, 1, Bytes(4, 0xFF)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Img img = Make(c.depth, c.channels, 1, 1, c.in);
        (img.*c.convert)();
        EXPECT_EQ(img.GetChannels(), c.newChannels);
        EXPECT_EQ(img.GetByteDepth(), c.depth);
        EXPECT_EQ(img.GetSize(), c.out.size());
        EXPECT_EQ(PixelsOf(img), c.out);
    }
}

TEST(ImgChannels, CopyingFormsMatchInPlaceAndKeepTheSource)
{
    Bytes rgb = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    Img src = Make(1, 3, 3, 1, rgb);
    // The two arrays are paired by index, so both must list the layouts in the same order. The
    // source is RGB, so the second pair also covers a conversion to the layout it already has.
    Img (Img::*copies[])() const = {&Img::GetAsRGBA, &Img::GetAsRGB, &Img::GetAsMonoA, &Img::GetAsMono};
    void (Img::*inPlace[])() = {&Img::ToRGBA, &Img::ToRGB, &Img::ToMonoA, &Img::ToMono};
    for (int i = 0; i < 4; ++i)
    {
        Img copy = (src.*copies[i])();
        Img converted = src;
        (converted.*inPlace[i])();
        EXPECT_EQ(copy.GetId(), "pic");
        EXPECT_EQ(copy.GetChannels(), converted.GetChannels());
        EXPECT_EQ(copy.GetResolution(), Vec2_u64(3, 1));
        EXPECT_EQ(PixelsOf(copy), PixelsOf(converted));
    }
    EXPECT_EQ(PixelsOf(src), rgb);
}

TEST(ImgChannels, SameOrUnknownLayoutIsLeftAlone)
{
    Bytes rgba = {1, 2, 3, 4};
    Img img = Make(1, 4, 1, 1, rgba);
    img.ToRGBA();
    EXPECT_EQ(PixelsOf(img), rgba);
    Img copy = img.GetAsRGBA();
    EXPECT_EQ(copy.GetChannels(), 4);
    EXPECT_EQ(PixelsOf(copy), rgba);

    // Five channels is no known layout. The copying form answers with an invalid image, while the
    // in-place form keeps the pixels as they are. The byte vector lives only until the end of this
    // statement, so the comparison below also shows that the image holds its own copy.
    Img five("five", 1, 5, Vec2_u64(1, 1), Bytes(5, 9).data());
    EXPECT_FALSE(five.GetAsRGBA().IsValid());
    five.ToMono();
    EXPECT_EQ(five.GetChannels(), 5);
    EXPECT_EQ(PixelsOf(five), Bytes(5, 9));
}

TEST(ImgDepth, ConversionsScaleInSinglePrecision)
{
    struct Case
    {
        const char* name;
        UInt_8 depth;
        Bytes in;
        void (Img::*convert)();
        UInt_8 newDepth;
        Bytes out;
    };
    // A sample is scaled by the ratio of the two full-scale values, then truncated: 128 × 65535 /
    // 255 = 32896, or 0x8080, and 32768 × 255 / 65535 = 127.5 gives 127. A float cannot hold
    // 4294967295 and rounds it to 4294967296, one more than 32 bits can store, hence the clamp at
    // full scale.
    const Case cases[] = {
        {"8 to 16, full scale", 1, {255}, &Img::To16, 2, {0xFF, 0xFF}},
        {"8 to 16, 128 gives 32896", 1, {128}, &Img::To16, 2, {0x80, 0x80}},
        {"8 to 32, full scale clamps to 4294967295", 1, {255}, &Img::To32, 4, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"8 to 32, zero", 1, {0}, &Img::To32, 4, {0, 0, 0, 0}},
        {"32 to 8, full scale", 4, {0xFF, 0xFF, 0xFF, 0xFF}, &Img::To8, 1, {255}},
        {"16 to 8 truncates", 2, {0x00, 0x80}, &Img::To8, 1, {127}},
        {"8 to 24, full scale", 1, {255}, &Img::To24, 3, {0xFF, 0xFF, 0xFF}},
        {"24 to 16, least significant byte first", 3, {0xFF, 0xFF, 0xFF}, &Img::To16, 2, {0xFF, 0xFF}},
        {"16 to 32, full scale", 2, {0xFF, 0xFF}, &Img::To32, 4, {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Img img = Make(c.depth, 1, 1, 1, c.in);
        (img.*c.convert)();
        EXPECT_EQ(img.GetByteDepth(), c.newDepth);
        EXPECT_EQ(img.GetBitDepth(), c.newDepth * 8);
        EXPECT_EQ(img.GetSize(), c.out.size());
        EXPECT_EQ(PixelsOf(img), c.out);
    }
}

TEST(ImgDepth, SameOrUnknownDepthIsLeftAlone)
{
    Img img = Make(1, 2, 1, 1, {5, 6});
    img.To8();
    EXPECT_EQ(PixelsOf(img), Bytes({5, 6}));
    Img copy = img.GetAs8();
    EXPECT_EQ(PixelsOf(copy), Bytes({5, 6}));
    Img wide = img.GetAs16();
    EXPECT_EQ(wide.GetByteDepth(), 2);
    EXPECT_EQ(wide.GetSize(), 4u);
    EXPECT_EQ(PixelsOf(img), Bytes({5, 6}));

    Img odd("odd", 5, 1, Vec2_u64(1, 1), Bytes(5, 1).data());
    EXPECT_FALSE(odd.GetAs8().IsValid());
    odd.To16();
    EXPECT_EQ(odd.GetByteDepth(), 5);
}

TEST(ImgResize, NearestNeighbourPicksTheFlooredSource)
{
    // Pixel values name their source position: 10 × y + x.
    Bytes grid4x2 = {0, 1, 2, 3, 10, 11, 12, 13};
    Img img = Make(1, 1, 4, 2, grid4x2);
    // Each target position maps to floor(position × source size / target size) on either axis.
    // Here x = 0, 1 reads source x = 0, 2 and the one row reads row 0, which gives 0 and 2.
    Img half = img.GetResized(Resampling::NEAREST_NEIGHBOR, Vec2_u64(2, 1));
    EXPECT_EQ(PixelsOf(half), Bytes({0, 2}));
    img.Resize(Resampling::NEAREST_NEIGHBOR, Vec2_u64(2, 1));
    EXPECT_EQ(PixelsOf(img), Bytes({0, 2}));
    EXPECT_EQ(img.GetSize(), 2u * 1 * img.GetChannels() * img.GetByteDepth());
    EXPECT_EQ(img.GetResolution(), Vec2_u64(2, 1));

    Img rgb = Make(1, 3, 2, 2, {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4});
    rgb.Resize(Resampling::NEAREST_NEIGHBOR, Vec2_u64(2, 4));
    EXPECT_EQ(PixelsOf(rgb), Bytes({1, 1, 1, 2, 2, 2, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 3, 3, 3, 4, 4, 4}));

    // Seven columns from three: x × 3 / 7 floors to 0, 0, 0, 1, 1, 2, 2, so the extra column goes
    // to the first source pixel.
    Img up = Make(1, 1, 3, 1, {7, 8, 9}).GetResized(Resampling::NEAREST_NEIGHBOR, Vec2_u64(7, 1));
    EXPECT_EQ(PixelsOf(up), Bytes({7, 7, 7, 8, 8, 9, 9}));
}

TEST(ImgResize, NoneAndImagesWithoutPixelsChangeNothing)
{
    Img img = Make(1, 1, 2, 1, {1, 2});
    EXPECT_FALSE(img.GetResized(Resampling::NONE, Vec2_u64(4, 4)).IsValid());
    img.Resize(Resampling::NONE, Vec2_u64(4, 4));
    EXPECT_EQ(img.GetResolution(), Vec2_u64(2, 1));

    // A zero-width image has no pixel to sample from: resizing it must not read anything.
    Img empty("empty", 1, 4, Vec2_u64(0, 3));
    empty.Resize(Resampling::NEAREST_NEIGHBOR, Vec2_u64(2, 2));
    EXPECT_EQ(empty.GetResolution(), Vec2_u64(0, 3));
    EXPECT_FALSE(empty.GetResized(Resampling::NEAREST_NEIGHBOR, Vec2_u64(2, 2)).IsValid());
}

TEST(ImgObject, AssignmentKeepsTheTargetsId)
{
    Img a = Make(1, 1, 1, 1, {1});
    a.SetId("a");
    Img b = Make(1, 3, 2, 1, {1, 2, 3, 4, 5, 6});
    b.SetId("b");

    // Assignment takes layout and pixels but not the id or its hash. The write to a's first byte
    // must then not show in b, so the pixels are a copy, not shared.
    a = b;
    EXPECT_EQ(a.GetId(), "a");
    EXPECT_EQ(a.GetHashId(), Str_8("a").Hash_64());
    EXPECT_EQ(a.GetChannels(), 3);
    EXPECT_EQ(PixelsOf(a), PixelsOf(b));
    static_cast<Byte*>(a)[0] = 99;
    EXPECT_EQ(static_cast<const Byte*>(b)[0], 1);

    a = std::move(b);
    EXPECT_EQ(a.GetId(), "a");
    EXPECT_EQ(b.GetId(), "b");
    EXPECT_FALSE(b.IsValid());
    EXPECT_EQ(b.GetChannels(), 0);
    EXPECT_EQ(static_cast<const Byte*>(b), nullptr);
    EXPECT_EQ(PixelsOf(a), Bytes({1, 2, 3, 4, 5, 6}));

    // Move construction differs from move assignment: the new image takes the id as well. The
    // source is left with an empty id text, while its hash is still that of "a".
    Img moved(std::move(a));
    EXPECT_EQ(moved.GetId(), "a");
    EXPECT_TRUE(a.GetId() == "");
    EXPECT_EQ(a.GetHashId(), Str_8("a").Hash_64());
    EXPECT_EQ(a.GetSize(), 0u);

    Img copy(moved);
    EXPECT_EQ(copy.GetId(), "a");
    EXPECT_EQ(PixelsOf(copy), PixelsOf(moved));
    EXPECT_TRUE(copy.HasType("Img"));
    EXPECT_TRUE(copy.HasType("BaseObj"));

    copy.Release();
    EXPECT_EQ(copy.GetId(), "a");
    EXPECT_FALSE(copy.IsValid());
    EXPECT_EQ(copy.GetResolution(), Vec2_u64(0, 0));
}

TEST(ImgObject, PixelAccessByIndexAndPosition)
{
    Img img("p", 2, 2, Vec2_u64(3, 2));
    const Byte pixel[4] = {1, 2, 3, 4};
    // Position (2, 1) in an image 3 wide is index 1 × 3 + 2 = 5. A pixel is 2 channels × 2 bytes =
    // 4 bytes, so it starts at byte 5 × 4 = 20. Writing by position and reading by index must
    // agree on this.
    img.SetPixel(2, 1, pixel);
    Byte back[4] = {};
    img.GetPixel(5, back);
    EXPECT_EQ(Bytes(back, back + 4), Bytes(pixel, pixel + 4));
    EXPECT_EQ(Bytes(static_cast<Byte*>(img) + 20, static_cast<Byte*>(img) + 24), Bytes(pixel, pixel + 4));
}

TEST(ImgObject, SizeThatOverflowsGivesAnEmptyImage)
{
    // 2^40 × 2^40 pixels is 2^80, far past 64 bits. A product that wrapped around would be 0 and
    // could pass as a small image, so the size has to be checked before it is used.
    Img img("huge", 4, 4, Vec2_u64(1ull << 40, 1ull << 40));
    EXPECT_FALSE(img.IsValid());
    EXPECT_EQ(static_cast<const Byte*>(img), nullptr);
    EXPECT_EQ(TakeLog().GetType(), LogType::ERR);
}

TEST(ImgLimit, ImagesAboveThePixelLimitAreRefusedBeforeAllocating)
{
    EXPECT_EQ(Img::GetPixelLimit(), 1ull << 28);
    imgtest::PixelLimit limit(100);
    EXPECT_EQ(Img::GetPixelLimit(), 100u);
    Bytes pixels(4 * 101, 7);
    Img small = Make(1, 4, 2, 2, Bytes(16, 3));

    struct Case
    {
        const char* name;
        Img (*make)(const Bytes& pixels, const Img& small);
        const char* tag;
        const char* msg;
    };
    const Case cases[] = {
        {"sized", [](const Bytes&, const Img&) { return Img("big", 1, 4, Vec2_u64(11, 10)); }, "Img",
         "Image of 11 by 10 pixels exceeds the pixel limit of 100."},
        {"from pixels", [](const Bytes& p, const Img&) { return Img("big", 1, 4, Vec2_u64(101, 1), p.data()); }, "Img",
         "Image of 101 by 1 pixels exceeds the pixel limit of 100."},
        // Would need 16 TiB: refused by count, never asked of the allocator.
        {"huge", [](const Bytes&, const Img&) { return Img("big", 4, 4, Vec2_u64(1ull << 20, 1ull << 20)); }, "Img",
         "Image of 1048576 by 1048576 pixels exceeds the pixel limit of 100."},
        {"adopted", [](const Bytes&, const Img&) { return Img::Adopt("big", 1, 1, Vec2_u64(1, 101), new Byte[101]); },
         "Adopt", "Image of 1 by 101 pixels exceeds the pixel limit of 100."},
        {"resized copy",
         [](const Bytes&, const Img& s) { return s.GetResized(Resampling::NEAREST_NEIGHBOR, Vec2_u64(20, 20)); }, "Img",
         "Image of 20 by 20 pixels exceeds the pixel limit of 100."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Img img = c.make(pixels, small);
        Log log = TakeLog();
        EXPECT_EQ(log.GetType(), LogType::ERR);
        // Code 1 goes with a refusal by the pixel limit, code 2 with an allocation that failed.
        EXPECT_EQ(log.GetCode(), 1u);
        EXPECT_TRUE(log.HasTag(c.tag));
        EXPECT_EQ(log.GetMsg(), c.msg);
        EXPECT_FALSE(img.IsValid());
        EXPECT_EQ(img.GetChannels(), 0);
        EXPECT_EQ(static_cast<const Byte*>(img), nullptr);
    }

    // 11 × 10 = 110 pixels is above the limit of 100. An in-place resize that is refused must keep
    // the old image whole, size and pixels, where a refused constructor gives an empty one.
    small.Resize(Resampling::NEAREST_NEIGHBOR, Vec2_u64(11, 10));
    Log log = TakeLog();
    EXPECT_EQ(log.GetCode(), 1u);
    EXPECT_TRUE(log.HasTag("Resize"));
    EXPECT_EQ(small.GetResolution(), Vec2_u64(2, 2));
    EXPECT_EQ(PixelsOf(small), Bytes(16, 3));
    // A size that cannot be counted is said so, and changes nothing either.
    small.Resize(Resampling::NEAREST_NEIGHBOR, Vec2_u64(1ull << 40, 1ull << 40));
    EXPECT_EQ(TakeLog().GetMsg(), "Image of 1099511627776 by 1099511627776 pixels is too large.");
    EXPECT_EQ(small.GetResolution(), Vec2_u64(2, 2));

    // Exactly at the limit is allowed, whichever way the image comes to be.
    EXPECT_EQ(Img("ok", 1, 4, Vec2_u64(10, 10)).GetSize(), 400u);
    EXPECT_EQ(PixelsOf(Img("ok", 1, 4, Vec2_u64(100, 1), pixels.data())), Bytes(400, 7));
    // The parentheses zero the array, so the 100 zero bytes expected below are defined. The test
    // does not delete the arrays it gives to Adopt, so ownership passes with the call.
    Img adopted = Img::Adopt("ok", 1, 1, Vec2_u64(4, 25), new Byte[100]());
    EXPECT_EQ(adopted.GetId(), "ok");
    EXPECT_EQ(PixelsOf(adopted), Bytes(100, 0));
    EXPECT_FALSE(Img::Adopt("none", 1, 1, Vec2_u64(4, 25), nullptr).IsValid());
    small.Resize(Resampling::NEAREST_NEIGHBOR, Vec2_u64(10, 10));
    EXPECT_EQ(small.GetSize(), 400u);
}

TEST(ImgObject, AllocationThatFailsIsAnErrorLog)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator ends the process on a request it cannot serve";
#endif
    imgtest::PixelLimit limit(~0ull);
    // 2^63 bytes pass every count check, but no system can give them.
    const Vec2_u64 huge(1ull << 31, 1ull << 29);
    Img img("huge", 4, 2, huge);
    Log log = TakeLog();
    EXPECT_EQ(log.GetCode(), 2u);
    EXPECT_TRUE(log.HasTag("Img"));
    EXPECT_EQ(log.GetMsg(),
              "Failed to allocate 9223372036854775808 bytes for an image of 2147483648 by 536870912 pixels.");
    EXPECT_FALSE(img.IsValid());
    EXPECT_EQ(img.GetChannels(), 0);

    Img small = Make(1, 1, 2, 1, {1, 2});
    // One byte per pixel still asks for 2^60 bytes, so this fails in the allocator too. The old
    // pixels must survive, which requires the new buffer to be obtained before the old one is
    // given up.
    small.Resize(Resampling::NEAREST_NEIGHBOR, huge);
    EXPECT_TRUE(TakeLog().HasTag("Resize"));
    EXPECT_EQ(PixelsOf(small), Bytes({1, 2}));
    EXPECT_FALSE(small.GetResized(Resampling::NEAREST_NEIGHBOR, huge).IsValid());
    EXPECT_EQ(TakeLog().GetCode(), 2u);
}

TEST(ImgCodecs, RegistryIsExactAndRefusesDuplicates)
{
    RegisterCodecs();
    // The extension is what must be unique: another name and byte order do not help. The checks
    // that follow show that the first entry is still the one found, by text and by hash.
    EXPECT_FALSE(Img::AddCodec(ImgCodec("Another", "qoi", Endianness::LE, nullptr, nullptr)));
    const ImgCodec* qoi = Img::GetCodec("qoi");
    ASSERT_NE(qoi, nullptr);
    EXPECT_EQ(qoi->GetId(), "Quite OK Image");
    EXPECT_EQ(qoi->GetEndianness(), Endianness::BE);
    EXPECT_EQ(Img::GetCodec(Str_8("qoi").Hash_64()), qoi);
    EXPECT_TRUE(Img::HasCodec("png"));
    EXPECT_EQ(Img::HasCodec(Str_8("png").Hash_64()), Img::HasCodec("png"));
    EXPECT_FALSE(Img::HasCodec("PNG"));
    EXPECT_EQ(Img::GetCodec(""), nullptr);
}

TEST(ImgCodecs, MissingCallbacksAreReported)
{
    ImgCodec codec("Nothing", "nul", Endianness::BE, nullptr, nullptr);
    Serializer<UInt_64> data;
    Img img;
    EXPECT_FALSE(codec.Encode(data, &img));
    Log log = TakeLog();
    EXPECT_EQ(log.GetMsg(), "Encoding is not supported for the Nothing format.");
    EXPECT_TRUE(log.HasTag("Encode"));
    EXPECT_FALSE(codec.Decode(data, &img));
    log = TakeLog();
    EXPECT_EQ(log.GetMsg(), "Decoding is not supported for the Nothing format.");
    EXPECT_TRUE(log.HasTag("Decode"));

    ImgCodec moved(std::move(codec));
    EXPECT_EQ(moved.GetExt(), "nul");
    EXPECT_EQ(moved.GetHashExt(), Str_8("nul").Hash_64());
    EXPECT_EQ(codec.GetHashExt(), 0u);
    EXPECT_EQ(codec.GetEndianness(), Endianness::LE);
}

TEST(ImgFiles, LoadAndExportByExtension)
{
    RegisterCodecs();
    imgtest::TempDir dir;
    Bytes rgba = {1, 2, 3, 255, 4, 5, 6, 128, 7, 8, 9, 0, 250, 251, 252, 253};
    Img img = Make(1, 4, 2, 2, rgba);
    ASSERT_TRUE(img.Export(Str_8((dir / "photo.qoi").c_str())));

    Img loaded(Str_8((dir / "photo.qoi").c_str()));
    EXPECT_EQ(loaded.GetId(), "photo");
    EXPECT_EQ(loaded.GetHashId(), Str_8("photo").Hash_64());
    EXPECT_EQ(loaded.GetResolution(), Vec2_u64(2, 2));
    EXPECT_EQ(PixelsOf(loaded), rgba);

    // Exporting over a longer file leaves exactly the new image: no tail of the old one follows it.
    const std::string over = dir / "over.qoi";
    // The temporary stream closes at the end of the statement, so the 4096 bytes are written
    // before the export starts. Sizes are compared as well as pixels, because a decoder could stop
    // at the end of the image and not notice a tail.
    std::ofstream(over) << std::string(4096, 'x');
    ASSERT_TRUE(img.Export(Str_8(over.c_str())));
    EXPECT_EQ(std::filesystem::file_size(over), std::filesystem::file_size(dir / "photo.qoi"));
    EXPECT_EQ(PixelsOf(Img(Str_8(over.c_str()))), rgba);

    // A file that cannot be opened is refused, and loading one reports the file's failure alone.
    EXPECT_FALSE(img.Export(Str_8((dir / "no/such/dir/x.qoi").c_str())));
    Img missing{Str_8((dir / "absent.qoi").c_str())};
    EXPECT_TRUE(TakeLog().HasTag("File"));
    EXPECT_FALSE(missing.IsValid());
}

TEST(ImgFiles, ExtensionsWithoutAnEncoderOrCodecAreRefused)
{
    RegisterCodecs();
    imgtest::TempDir dir;
    Img img = Make(1, 4, 1, 1, {1, 2, 3, 4});

    std::string png = dir / "out.png";
    EXPECT_FALSE(img.Export(Str_8(png.c_str())));
    Log log = TakeLog();
    EXPECT_EQ(log.GetMsg(), "Encoding is not supported for the Portable Network Graphic format.");
    // The refusal must come before the output is opened, or an empty file would be left behind.
    EXPECT_FALSE(std::filesystem::exists(png));

    EXPECT_FALSE(img.Export(Str_8((dir / "out.xyz").c_str())));
    log = TakeLog();
    EXPECT_EQ(log.GetMsg(), "Codec not found for file extension, \"xyz\".");
    EXPECT_TRUE(log.HasTag("Export"));

    // Lookup is case-sensitive: an upper-case extension finds no codec, and the image keeps its name.
    std::string upper = dir / "shot.PNG";
    std::filesystem::copy_file(ULM_SOURCE_DIR "/fuzz/corpus/DecodePNG/rgba8.png", upper);
    Img loaded{Str_8(upper.c_str())};
    log = TakeLog();
    EXPECT_EQ(log.GetMsg(), "Codec not found for file extension, \"PNG\".");
    EXPECT_EQ(log.GetCode(), 0u);
    EXPECT_TRUE(log.HasTag("Img"));
    EXPECT_EQ(loaded.GetId(), "shot");
    EXPECT_FALSE(loaded.IsValid());
}

TEST(ImgEntry, MainRegistersTheImageCodecs)
{
    // A separate program is run because the tests here register codecs themselves; only a fresh
    // process shows what the framework's entry registers. The png line lacks encode, as in
    // RegisterCodecs.
    ulm::test::ProcessResult r = ulm::test::RunCommand(ulm::test::AppPath("img_registry_app"));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out,
              "png Portable Network Graphic BE decode\nqoi Quite OK Image BE encode decode\nPNG none\nwav none\n");
}
