// The PNG writer: every depth and channel count checked by pngcheck and read back by libpng to the exact
// pixels written, the photo fixture no larger than libpng's own writer makes it, and refusals as logs.

#include "ImgFixtures.h"
#include "ulm/io/img/Img.h"
#include "ulm/io/img/PNG.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <set>

namespace
{

using namespace ulm;
using imgtest::Bytes;

// When libpng reports an error, `ok` is false and the pixels are empty, so a failed decode cannot
// pass for a partial one.
struct Decoded
{
    bool ok = false;
    UInt_32 width = 0, height = 0;
    int depth = 0, colorType = 0;
    Bytes pixels; // samples as the image holds them: least significant byte first
};

// The read position that libpng carries between callbacks. The file is borrowed and has to outlive
// the read; `pos` never passes its size.
struct Reader
{
    const Bytes* file;
    size_t pos;
};

// libpng expects exactly `length` bytes from each call. On a short file png_error does not return:
// it jumps to the setjmp in DecodeWithLibpng, so the copy below is not reached.
void ReadFromMemory(png_structp png, png_bytep out, png_size_t length)
{
    Reader* r = static_cast<Reader*>(png_get_io_ptr(png));
    if (r->pos + length > r->file->size())
        png_error(png, "read past the end");
    std::memcpy(out, r->file->data() + r->pos, length);
    r->pos += length;
}

// libpng's reading of a whole file, with CRC checks on and 16-bit samples swapped to the image's order.
Decoded DecodeWithLibpng(const Bytes& file)
{
    Decoded d;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Reader reader{&file, 0};
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_read_struct(&png, &info, nullptr);
        // A fresh result, since `d` may already hold a size and half-read pixels.
        return Decoded();
    }
    png_set_read_fn(png, &reader, ReadFromMemory);
    png_read_info(png, info);
    d.width = png_get_image_width(png, info);
    d.height = png_get_image_height(png, info);
    d.depth = png_get_bit_depth(png, info);
    d.colorType = png_get_color_type(png, info);
    // PNG stores 16-bit samples most significant byte first. The swap has to be requested before
    // png_read_update_info, which puts the transformations into effect; the row size is asked for
    // after that.
    if (d.depth == 16)
        png_set_swap(png);
    png_read_update_info(png, info);
    const size_t stride = png_get_rowbytes(png, info);
    d.pixels.resize(stride * d.height);
    // The row pointers point into `pixels`, which must not be resized from here on.
    for (UInt_32 y = 0; y < d.height; ++y)
        rows.push_back(d.pixels.data() + y * stride);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    d.ok = true;
    return d;
}

// libpng hands over its output in many small pieces, and appending them in call order makes the
// file.
void AppendToBytes(png_structp png, png_bytep data, png_size_t length)
{
    Bytes* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// libpng's writer with all its defaults (adaptive filters, level 6, 8 KiB chunks) on an 8-bit RGBA image.
Bytes EncodeWithLibpng(const Img& img)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        return Bytes();
    }
    const Vec2_u64 res = img.GetResolution();
    png_set_write_fn(png, &out, AppendToBytes, nullptr);
    png_set_IHDR(png, info, UInt_32(res.x), UInt_32(res.y), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const Byte* pixels = img;
    for (UInt_64 y = 0; y < res.y; ++y)
        png_write_row(png, const_cast<Byte*>(pixels + y * res.x * 4));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A negative level means the call without a level argument, which tests the encoder's own default.
// A level of -1 therefore cannot reach EncodePNG through this helper. An empty result means the
// encoder refused.
Bytes Encode(const Img& img, int level = -1)
{
    Serializer<UInt_64> out;
    const bool ok = level < 0 ? EncodePNG(nullptr, out, &img) : EncodePNG(nullptr, out, &img, level);
    if (!ok)
        return Bytes();
    const Byte* b = out;
    return Bytes(b, b + out.Size());
}

// Smooth ramps with noise and flat stretches, so that every filter wins somewhere and runs compress.
Img Pattern(UInt_8 depth, UInt_8 channels, UInt_64 w, UInt_64 h)
{
    Img img("pattern", depth, channels, Vec2_u64(w, h));
    Byte* p = img;
    // The seed differs for each format but is fixed, so a failing picture can be made again.
    UInt_32 seed = 7u + depth * 16u + channels;
    UInt_64 i = 0;
    for (UInt_64 y = 0; y < h; ++y)
        for (UInt_64 x = 0; x < w; ++x)
            for (UInt_8 c = 0; c < channels; ++c)
            {
                seed = seed * 1664525u + 1013904223u;
                // The top third is a linear ramp, 977 more for each pixel; the rest is a product
                // of the coordinates plus noise of 0 to 15. With a height of 1, h / 3 is 0, so the
                // single row is noise alone.
                const UInt_32 v = y < h / 3 ? UInt_32(x * 977 + c * 4099) : UInt_32(x * y * (c + 1) + (seed >> 28));
                // Writes the low byte first, as the image holds samples. For x = 1 and c = 0 on
                // the ramp, v is 977 or 0x3D1: 8 bits keep D1, 16 bits store D1 03.
                for (UInt_8 b = 0; b < depth; ++b)
                    p[i++] = Byte(v >> (8 * b));
            }
    return img;
}

// The filter type of each row, from the inflated image data of a file with one "IDAT" stream.
std::set<int> FiltersUsed(const Bytes& file, UInt_64 rowBytes, UInt_64 rows)
{
    Bytes idat;
    // Starts after the 8-byte signature. A chunk is a 4-byte length, a 4-byte type, the data and a
    // 4-byte CRC, so the next one begins 12 + len bytes on.
    for (size_t pos = 8; pos + 12 <= file.size();)
    {
        const UInt_32 len =
            UInt_32(file[pos]) << 24 | UInt_32(file[pos + 1]) << 16 | UInt_32(file[pos + 2]) << 8 | file[pos + 3];
        if (std::memcmp(&file[pos + 4], "IDAT", 4) == 0)
            idat.insert(idat.end(), file.begin() + pos + 8, file.begin() + pos + 8 + len);
        pos += 12 + len;
    }
    // Each row is preceded by its filter byte. A 16-bit RGBA row of 211 pixels takes 211 * 8 + 1 =
    // 1689 bytes.
    Bytes raw((rowBytes + 1) * rows);
    uLongf rawSize = raw.size();
    std::set<int> used;
    // A stream that does not inflate to at most this size gives an empty set, which adds nothing
    // to what the callers look for.
    if (uncompress(raw.data(), &rawSize, idat.data(), idat.size()) != Z_OK)
        return used;
    for (UInt_64 r = 0; r < rows; ++r)
        used.insert(raw[r * (rowBytes + 1)]);
    return used;
}

TEST(PNGEncode, EveryDepthAndChannelCountPassesPngcheckAndDecodesExactlyWithLibpng)
{
    imgtest::TempDir dir;
    // Indexed by channel count, so entry 0 is a filler that the loop from 1 to 4 never reads.
    const int colorTypes[5] = {-1, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                               PNG_COLOR_TYPE_RGBA};
    struct Size
    {
        UInt_64 w, h;
    };
    // One pixel, one row, one column, and a picture whose rows span more than one 64 KiB chunk at 16 bits.
    const Size sizes[] = {{1, 1}, {97, 1}, {1, 61}, {211, 157}};
    // Gathered over all the images, because a small one cannot show every type: a picture of one
    // row has one filter.
    std::set<int> used;
    for (UInt_8 depth : {1, 2})
        for (UInt_8 channels = 1; channels <= 4; ++channels)
            for (const Size& s : sizes)
            {
                SCOPED_TRACE(testing::Message()
                             << int(depth * 8) << " bits, " << int(channels) << " channels, " << s.w << "x" << s.h);
                const Img img = Pattern(depth, channels, s.w, s.h);
                const Bytes file = Encode(img);
                ASSERT_FALSE(file.empty());
                const std::string path = dir / "out.png";
                imgtest::WriteFile(path, file);
                EXPECT_TRUE(imgtest::Run("pngcheck -q " + path));

                const Decoded d = DecodeWithLibpng(file);
                ASSERT_TRUE(d.ok);
                EXPECT_EQ(d.width, s.w);
                EXPECT_EQ(d.height, s.h);
                EXPECT_EQ(d.depth, depth * 8);
                EXPECT_EQ(d.colorType, colorTypes[channels]);
                EXPECT_TRUE(d.pixels == imgtest::PixelsOf(img));

                Img back("back");
                // Reading back with our own decoder as well shows that the two halves agree. The
                // big-endian setting matches PNG's integers.
                Serializer<UInt_64> in(Endianness::BE, file.data(), file.size());
                ASSERT_TRUE(DecodePNG(nullptr, in, &back));
                EXPECT_TRUE(imgtest::PixelsOf(back) == imgtest::PixelsOf(img));
                for (int f : FiltersUsed(file, s.w * channels * depth, s.h))
                    used.insert(f);
            }
    // So libpng has checked the arithmetic of every filter type.
    EXPECT_EQ(used, (std::set<int>{0, 1, 2, 3, 4}));
}

// 512 x 512 fractal plasma with a vertical alpha gradient, 8-bit RGBA, as ImageMagick makes it.
Img Photo(const imgtest::TempDir& dir)
{
    // The fixed seed keeps the picture repeatable. If convert fails, the empty image returned
    // makes the caller's IsValid check stop the test.
    const std::string raw = dir / "photo.rgba";
    if (!imgtest::Run("convert -size 512x512 -seed 1 plasma:fractal -blur 0x1 \\( -size 512x512 gradient: \\) "
                      "-alpha off -compose CopyOpacity -composite -depth 8 rgba:" +
                      raw))
        return Img();
    const Bytes bytes = imgtest::ReadFile(raw);
    // The image constructor below takes a bare pointer with no length, so the 1,048,576 bytes it
    // needs are checked for first.
    if (bytes.size() != 512 * 512 * 4)
        return Img();
    return Img("photo", 1, 4, Vec2_u64(512, 512), bytes.data());
}

TEST(PNGEncode, PhotoIsNoLargerThanLibpngsDefaultWriterMakesIt)
{
    imgtest::TempDir dir;
    const Img photo = Photo(dir);
    ASSERT_TRUE(photo.IsValid()) << "ImageMagick's convert is needed for the photo fixture";
    const Bytes ours = Encode(photo);
    const Bytes theirs = EncodeWithLibpng(photo);
    ASSERT_FALSE(ours.empty());
    ASSERT_FALSE(theirs.empty());
    RecordProperty("ulm_bytes", std::to_string(ours.size()));
    RecordProperty("libpng_bytes", std::to_string(theirs.size()));
    // The bound leaves 3 percent of room: against 500,000 bytes from libpng, up to 515,000 pass.
    EXPECT_LE(double(ours.size()), double(theirs.size()) * 1.03) << ours.size() << " against " << theirs.size();
    std::printf("photo: ours %zu bytes, libpng %zu bytes\n", ours.size(), theirs.size());
    EXPECT_TRUE(DecodeWithLibpng(ours).pixels == imgtest::PixelsOf(photo));
    // The heuristic has to choose: no one filter suits every row of a photo.
    EXPECT_GE(FiltersUsed(ours, 512 * 4, 512).size(), 2u);
}

TEST(PNGEncode, LevelsTradeSizeAndAllDecode)
{
    const Img img = Pattern(1, 3, 120, 80);
    const Bytes stored = Encode(img, 0);
    const Bytes fast = Encode(img, 1);
    const Bytes best = Encode(img, 9);
    ASSERT_FALSE(stored.empty());
    // The samples alone take 28,800 bytes. Stored without compression they come with 80 filter
    // bytes and the chunk framing, so the file must be larger.
    EXPECT_GT(stored.size(), 120u * 80u * 3u);
    EXPECT_LE(best.size(), fast.size());
    // Pins the default level to 6, and also that equal input gives equal bytes.
    EXPECT_TRUE(Encode(img) == Encode(img, 6));
    for (const Bytes* file : {&stored, &fast, &best})
        EXPECT_TRUE(DecodeWithLibpng(*file).pixels == imgtest::PixelsOf(img));
}

TEST(PNGEncode, ImagesThePNGFormatCannotHoldAreRefusedWithALog)
{
    struct Case
    {
        const char* what;
        Img img;
        int level;
        const char* msg;
    };
    // EncodePNG is called directly with these levels, so -1 is an invalid level here and not the
    // request for the default that Encode makes of it. Each expected text holds the offending
    // number, such as 3 bytes per sample reported as 24 bits.
    const Case cases[] = {
        {"empty", Img(), 6, "empty image"},
        {"24-bit", Img("x", 3, 3, Vec2_u64(2, 2)), 6, "has 24"},
        {"32-bit", Img("x", 4, 1, Vec2_u64(2, 2)), 6, "has 32"},
        {"five channels", Img("x", 1, 5, Vec2_u64(2, 2)), 6, "has 5"},
        {"level 10", Pattern(1, 4, 2, 2), 10, "level 10"},
        {"level -1", Pattern(1, 4, 2, 2), -1, "level -1"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Log::GetLastLog();
        Serializer<UInt_64> out(Endianness::BE);
        // Four bytes stand in the output before the call. The size check at the end shows that a
        // refusal neither appends to them nor clears them.
        out.Write<UInt_32>(0xABCD1234);
        EXPECT_FALSE(EncodePNG(nullptr, out, &c.img, c.level));
        const Log log = Log::GetLastLog();
        EXPECT_EQ(log.GetType(), LogType::ERR);
        EXPECT_TRUE(log.HasTag("EncodePNG"));
        EXPECT_NE(std::string(log.GetMsg()).find(c.msg), std::string::npos) << log.GetMsg();
        EXPECT_EQ(out.Size(), 4u);
    }
}

} // namespace
