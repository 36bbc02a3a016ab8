/*
 * Decodes PNG files made by a small encoder below and by ImageMagick, and compares pixels, logs
 * and the state of the image. Noise gives repeatable samples in file order, WritePNG filters,
 * compresses and chunks them, Decode runs the decoder, and ToImageOrder turns the same samples
 * into the expected pixels. Unfiltering and inflating are also tested apart from the decoder: the
 * fast row kernels against the generic one, and Inflate against zlib alone. A refusal shows as a
 * false result plus a log, which is taken right after the call.
 */
#include "ImgFixtures.h"

#include "ulm/io/img/Img.h"
#include "ulm/io/img/PNG.h"

#include "io/img/PNG_Inflate.h"
#include "io/img/PNG_Unfilter.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <filesystem>
#include <functional>
#include <string>

using namespace ulm;
using imgtest::Bytes;
using imgtest::PixelsOf;
using imgtest::TakeLog;

namespace
{

// Calls the decoder directly, without the codec registry. The data is read big-endian from offset
// 0, and an empty vector is a valid input that must be refused.
bool Decode(const Bytes& bytes, Img* out)
{
    Serializer<UInt_64> in(Endianness::BE, bytes.data(), bytes.size(), 0);
    return DecodePNG(nullptr, in, out);
}

// Types other than 2, 4 and 6 count as one channel, which includes grey (0) and also palette (3).
UInt_8 ChannelsOf(Byte colorType)
{
    return colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1;
}

// Shifts by 24, 16, 8 and 0, so 4000 (0x0FA0) is written as 00 00 0F A0.
void PutBE32(Bytes& out, UInt_32 v)
{
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(Byte(v >> s));
}

// The CRC covers the type and the data but not the length, which is why those two are joined in
// `body` first. `type` must have at least four characters.
void PutChunk(Bytes& out, const char* type, const Bytes& data)
{
    PutBE32(out, UInt_32(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    PutBE32(out, UInt_32(crc32(0, body.data(), uInt(body.size()))));
}

// PNG's predictors, with `a` the byte to the left, `b` the one above and `c` the one above left.
// They are written out here separately from the decoder's code, so that an error there is not
// repeated in the expected data.
Byte Predict(int type, Byte a, Byte b, Byte c)
{
    switch (type)
    {
    case 1:
        return a;
    case 2:
        return b;
    case 3:
        // The sum is an int and does not wrap: 255 and 255 average to 255.
        return Byte((a + b) / 2);
    case 4:
    {
        // The estimate may lie outside 0 to 255, so it stays an int. Ties go to left, then up: for
        // a = 16, b = 10, c = 12, p is 14 and the distances are 2, 4 and 2, which gives 16.
        int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    }
    default:
        return 0;
    }
}

// What WritePNG is to produce. The default height of 7 rows is enough for all five filter types to
// occur in one file. `interlace` only goes into the header; the rows are always written from top
// to bottom.
struct PNGLayout
{
    UInt_32 w = 13, h = 7;
    Byte bitDepth = 8, colorType = 6, interlace = 0;
    // Filter type of row r is (r + firstFilter) % 5.
    int firstFilter = 0;
    // Image data split into chunks of this many bytes (0: one chunk).
    size_t idatPiece = 0;
    // Adds a text chunk before the image data, an unknown chunk after its first piece and a second
    // text chunk after the end chunk.
    bool ancillary = false;
    // Changes the zlib stream before it is split into chunks.
    std::function<void(Bytes&)> editStream;
};

// A small encoder of our own that forces each filter type: `raw` holds the samples in file order.
Bytes WritePNG(const PNGLayout& s, const Bytes& raw)
{
    // Works for whole-byte samples only: a bit depth below 8 would give 0 bytes per pixel.
    size_t bpp = ChannelsOf(s.colorType) * (s.bitDepth / 8);
    size_t line = s.w * bpp;
    Bytes filtered;
    for (size_t r = 0; r < s.h; ++r)
    {
        // With firstFilter = 4 the rows get types 4, 0, 1, 2, 3, 4, 0.
        int type = int((r + s.firstFilter) % 5);
        filtered.push_back(Byte(type));
        for (size_t i = 0; i < line; ++i)
        {
            // Left means the same byte of the previous pixel, `bpp` bytes back, not the previous
            // byte. Neighbours outside the picture count as 0. All three are read from the
            // unfiltered samples, which is what a decoder has at hand when it undoes the row.
            Byte a = i >= bpp ? raw[r * line + i - bpp] : 0;
            Byte b = r ? raw[(r - 1) * line + i] : 0;
            Byte c = r && i >= bpp ? raw[(r - 1) * line + i - bpp] : 0;
            // The difference wraps modulo 256, and the decoder's addition wraps it back: 3 - 250
            // is stored as 9, and 250 + 9 gives 3 again.
            filtered.push_back(Byte(raw[r * line + i] - Predict(type, a, b, c)));
        }
    }
    uLongf zlen = compressBound(uLong(filtered.size()));
    Bytes z(zlen);
    compress2(z.data(), &zlen, filtered.data(), uLong(filtered.size()), 9);
    z.resize(zlen);
    // Done before the split, so chunk lengths and CRCs fit the edited stream and the damage lies
    // in the stream alone.
    if (s.editStream)
        s.editStream(z);

    Bytes out = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes ihdr;
    PutBE32(ihdr, s.w);
    PutBE32(ihdr, s.h);
    // With width and height this makes 13 bytes. The header data then lies at offsets 16 to 28,
    // its CRC at 29 to 32, and the next chunk starts at 33. The tests that patch bytes by offset
    // depend on this.
    for (Byte b : {s.bitDepth, s.colorType, Byte(0), Byte(0), s.interlace})
        ihdr.push_back(b);
    PutChunk(out, "IHDR", ihdr);
    if (s.ancillary)
        PutChunk(out, "tEXt", Bytes({'a', 0, 'b'}));
    size_t piece = s.idatPiece ? s.idatPiece : z.size();
    for (size_t pos = 0; pos < z.size(); pos += piece)
    {
        // The last piece may be shorter than the others, hence the minimum.
        PutChunk(out, "IDAT", Bytes(z.begin() + pos, z.begin() + std::min(z.size(), pos + piece)));
        if (s.ancillary && pos == 0)
            PutChunk(out, "zzZz", Bytes({1, 2, 3}));
    }
    PutChunk(out, "IEND", {});
    if (s.ancillary)
        PutChunk(out, "tEXt", Bytes({'c', 0, 'd'}));
    return out;
}

// The same seed always gives the same bytes. The top byte of the generator is used, because the
// low bits of such a generator repeat after a short period.
Bytes Noise(size_t n, UInt_32 seed)
{
    Bytes out(n);
    for (Byte& b : out)
    {
        seed = seed * 1664525u + 1013904223u;
        b = Byte(seed >> 24);
    }
    return out;
}

// File-order samples as the image holds them: 16-bit samples least significant byte first.
Bytes ToImageOrder(Bytes raw, Byte bitDepth)
{
    // Turns 12 34 into 34 12; 8-bit samples pass through unchanged. `raw` is a copy, so the caller
    // keeps the file order.
    if (bitDepth == 16)
        for (size_t i = 0; i + 1 < raw.size(); i += 2)
            std::swap(raw[i], raw[i + 1]);
    return raw;
}

const char* RawFormat(Byte colorType)
{
    return colorType == 0 ? "gray" : colorType == 4 ? "graya" : colorType == 2 ? "rgb" : "rgba";
}

// What ImageMagick decodes from a PNG file, samples least significant byte first.
Bytes DecodeWithImageMagick(const imgtest::TempDir& dir, const std::string& png, Byte colorType, Byte bitDepth)
{
    std::string raw = dir / "decoded.raw";
    std::string cmd =
        "convert " + png + " -depth " + std::to_string(bitDepth) + " -endian LSB " + RawFormat(colorType) + ":" + raw;
    EXPECT_TRUE(imgtest::Run(cmd)) << cmd;
    return imgtest::ReadFile(raw);
}

// Walks the chunks by their lengths, so the four letters occurring inside some chunk's data are
// not counted. A tail of fewer than 12 bytes ends the walk.
size_t CountChunks(const Bytes& png, const char* type)
{
    size_t count = 0;
    for (size_t pos = 8; pos + 12 <= png.size();)
    {
        size_t len = size_t(png[pos]) << 24 | size_t(png[pos + 1]) << 16 | size_t(png[pos + 2]) << 8 | png[pos + 3];
        count += std::equal(type, type + 4, png.begin() + pos + 4);
        pos += 12 + len;
    }
    return count;
}

Bytes Compress(const Bytes& raw, int level)
{
    // `zlen` goes in as the capacity, the most that compression can need, and comes out as the
    // real size, to which the buffer is then cut.
    uLongf zlen = compressBound(uLong(raw.size()));
    Bytes z(zlen);
    compress2(z.data(), &zlen, raw.data(), uLong(raw.size()), level);
    z.resize(zlen);
    return z;
}

// Deflate's bits: header fields least significant bit first, Huffman codes most significant bit first.
struct BitWriter
{
    Bytes out;
    size_t bits = 0;

    // Fills each byte from its lowest bit up and starts a new zero byte after eight. Just the
    // lowest bit of `b` counts, so callers can pass a shifted value unmasked. Bits left over in
    // the last byte stay 0.
    void Bit(UInt_32 b)
    {
        if (bits % 8 == 0)
            out.push_back(0);
        out.back() = Byte(out.back() | (b & 1) << (bits % 8));
        ++bits;
    }
    // Field(2, 2) writes 0 and then 1.
    void Field(UInt_32 value, int n)
    {
        for (int i = 0; i < n; ++i)
            Bit(value >> i);
    }
    // Code(2, 2) writes 1 and then 0, the reverse of Field. A decoder reads a Huffman code from
    // its top bit down.
    void Code(UInt_32 code, int n)
    {
        for (int i = n - 1; i >= 0; --i)
            Bit(code >> i);
    }
};

// A zlib stream of one dynamic block whose header declares 287 length codes, one more than deflate has,
// then the literals of `raw` (each below 225) and the end of the block.
Bytes OverDeclaredStream(const Bytes& raw)
{
    BitWriter w;
    w.Field(1, 1);  // the final block
    w.Field(2, 2);  // dynamic codes
    w.Field(30, 5); // 257 + 30 length codes
    w.Field(0, 5);  // one distance code
    w.Field(14, 4); // 4 + 14 code length codes, in deflate's order, up to the one for length 1
    const int order[] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1};
    // One length of 1 and two of 2 fill the code exactly: 1/2 + 1/4 + 1/4 = 1. Each length takes 3
    // bits.
    for (int sym : order)
        w.Field(sym == 1 ? 1 : sym == 8 || sym == 9 ? 2 : 0, 3);
    // Code lengths coded as 1: "0", 8: "10", 9: "11". The 287 codes form a whole code: 225 of 8 bits and
    // 62 of 9 bits; the one distance code has 1 bit.
    for (int i = 0; i < 287; ++i)
        w.Code(i < 225 ? 2 : 3, 2);
    // The length 1 of the single distance code, written with the code for 1. The list of lengths
    // is then complete and the data follows.
    w.Code(0, 1);
    // The 8-bit codes are handed out from 0 in symbol order, so a literal below 225 is its own
    // code.
    for (Byte b : raw)
        w.Code(b, 8);
    // The 9-bit codes begin at 225 * 2 = 450 with symbol 225, so symbol 256 has the code 481.
    w.Code(450 + (256 - 225), 9); // the end of the block
    // The two header bytes, read as one big-endian number, must divide by 31: 0x7801 is 30721, or
    // 31 * 991.
    Bytes z = {0x78, 0x01};
    z.insert(z.end(), w.out.begin(), w.out.end());
    // The sum is taken over the uncompressed bytes and is right, so the block header is the one
    // thing in this stream that a decoder can object to.
    PutBE32(z, UInt_32(adler32(1, raw.data(), uInt(raw.size()))));
    return z;
}

// Every set of row kernels this processor runs: the one for every x86-64 processor and the fastest.
std::vector<png::Kernels> KernelSets()
{
    std::vector<png::Kernels> sets = {png::Kernels::BASE};
    // Added only when it differs, so the same kernels are not run twice.
    if (png::BestKernels() != png::Kernels::BASE)
        sets.push_back(png::BestKernels());
    return sets;
}

std::string KernelName(png::Kernels kernels)
{
    return kernels == png::Kernels::BASE ? "SSE2 kernels" : "SSE4.1 kernels";
}

// Bytes from a few values at both ends of the range: rows of them make the Paeth distances tie often and
// the sums wrap.
Bytes FewValues(size_t n, UInt_32 seed)
{
    static const Byte values[] = {0, 1, 2, 127, 128, 254, 255};
    Bytes out = Noise(n, seed);
    for (Byte& b : out)
        b = values[b % 7];
    return out;
}

} // namespace

TEST(PNGDecode, ImageMagickFilesDecodeAsImageMagickReadsThem)
{
    struct Case
    {
        const char* name;
        Byte colorType;
        Byte bitDepth;
        const char* options;
    };
    const Case cases[] = {
        {"grey 8", 0, 8, "-colorspace Gray"},
        {"grey 16", 0, 16, "-colorspace Gray"},
        {"grey alpha 8", 4, 8, "-colorspace Gray"},
        {"grey alpha 16", 4, 16, "-colorspace Gray"},
        {"RGB 8", 2, 8, ""},
        {"RGB 16", 2, 16, ""},
        {"RGBA 8", 6, 8, ""},
        {"RGBA 16", 6, 16, ""},
    };
    imgtest::TempDir dir;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string png = dir / "im.png";
        // For the types with alpha, a second picture, a gradient, is copied into the opacity
        // channel.
        bool alpha = c.colorType == 4 || c.colorType == 6;
        // Big enough that the image data spans several chunks; ImageMagick adds its ancillary chunks.
        std::string cmd = std::string("convert -size 160x96 -seed 4 plasma:fractal ") +
                          (alpha ? "\\( -size 160x96 gradient: \\) -alpha off -compose CopyOpacity -composite " : "") +
                          c.options + " -depth " + std::to_string(c.bitDepth) +
                          " -define png:color-type=" + std::to_string(c.colorType) + " " + png;
        ASSERT_TRUE(imgtest::Run(cmd)) << cmd;
        Bytes file = imgtest::ReadFile(png);
        // Several image data chunks are demanded only of the 16-bit files with more than one
        // channel, which have the most data.
        if (c.bitDepth == 16 && c.colorType != 0)
        {
            EXPECT_GT(CountChunks(file, "IDAT"), 1u);
        }
        EXPECT_GT(CountChunks(file, "tEXt") + CountChunks(file, "gAMA"), 0u);

        Img img;
        // Set beforehand to show that decoding keeps the identifier the caller gave.
        img.SetId("im");
        ASSERT_TRUE(Decode(file, &img));
        EXPECT_EQ(img.GetId(), "im");
        EXPECT_EQ(img.GetChannels(), ChannelsOf(c.colorType));
        EXPECT_EQ(img.GetByteDepth(), c.bitDepth / 8);
        EXPECT_EQ(img.GetResolution(), Vec2_u64(160, 96));
        EXPECT_EQ(PixelsOf(img), DecodeWithImageMagick(dir, png, c.colorType, c.bitDepth));
    }
}

TEST(PNGDecode, EveryFilterTypeOnEveryRowPosition)
{
    imgtest::TempDir dir;
    for (Byte colorType : {0, 2, 4, 6})
        for (Byte bitDepth : {8, 16})
            for (int first = 0; first < 5; ++first)
            {
                SCOPED_TRACE("colour type " + std::to_string(colorType) + ", depth " + std::to_string(bitDepth) +
                             ", first filter " + std::to_string(first));
                PNGLayout layout;
                layout.colorType = colorType;
                layout.bitDepth = bitDepth;
                layout.firstFilter = first;
                // Over the five starting types each filter comes first once, where the row above
                // counts as zeros, and also falls on later rows.
                Bytes raw = Noise(layout.w * layout.h * ChannelsOf(colorType) * (bitDepth / 8), 7 + first);
                Bytes file = WritePNG(layout, raw);
                Img img;
                ASSERT_TRUE(Decode(file, &img));
                EXPECT_EQ(PixelsOf(img), ToImageOrder(raw, bitDepth));
                // The outside check runs once per format. Seven rows starting at type 0 already
                // use all five types, and ImageMagick's reading would show an error that our
                // encoder and decoder have in common.
                if (first == 0)
                {
                    std::string png = dir / "own.png";
                    imgtest::WriteFile(png, file);
                    EXPECT_EQ(PixelsOf(img), DecodeWithImageMagick(dir, png, colorType, bitDepth));
                }
            }
}

TEST(PNGDecode, SplitImageDataDecodesLikeOneChunk)
{
    PNGLayout layout;
    layout.w = 40;
    layout.h = 30;
    layout.firstFilter = 4;
    // 4800 bytes of noise hardly compress, so pieces of 1000 give about five chunks, and a piece
    // of 1 puts every byte of the stream in a chunk of its own.
    Bytes raw = Noise(layout.w * layout.h * 4, 3);
    Img whole;
    ASSERT_TRUE(Decode(WritePNG(layout, raw), &whole));
    for (size_t piece : {1000, 7, 1})
    {
        SCOPED_TRACE(piece);
        layout.idatPiece = piece;
        layout.ancillary = true;
        Img split;
        ASSERT_TRUE(Decode(WritePNG(layout, raw), &split));
        EXPECT_EQ(PixelsOf(split), PixelsOf(whole));
    }
    // At 8 bits file order and image order are the same, so the samples can be compared unchanged.
    EXPECT_EQ(PixelsOf(whole), raw);
}

TEST(PNGChunks, ChunksOfOneTypeAreJoinedInFileOrder)
{
    PNGLayout layout;
    layout.idatPiece = 5;
    layout.ancillary = true;
    Bytes file = WritePNG(layout, Noise(13 * 7 * 4, 1));
    Serializer<UInt_64> data(Endianness::BE, file.data(), file.size(), 0);
    PNG png("pic", data);
    EXPECT_EQ(png.GetId(), "pic");
    // Reading goes on to the end of the file and does not stop at the end chunk.
    EXPECT_EQ(data.GetOffset(), file.size());

    PNG_Chunk* idat = png.GetChunk("IDAT");
    ASSERT_NE(idat, nullptr);
    Bytes joined;
    size_t firstCrc = 0;
    for (size_t pos = 8; pos < file.size();)
    {
        size_t len = size_t(file[pos]) << 24 | size_t(file[pos + 1]) << 16 | size_t(file[pos + 2]) << 8 | file[pos + 3];
        if (std::equal(file.begin() + pos + 4, file.begin() + pos + 8, "IDAT"))
        {
            // Position of the first piece's CRC. The joined chunk is expected to keep this one, so
            // its CRC does not cover the joined data.
            if (joined.empty())
                firstCrc = pos + 8 + len;
            joined.insert(joined.end(), file.begin() + pos + 8, file.begin() + pos + 8 + len);
        }
        pos += 12 + len;
    }
    const Byte* bytes = *idat->GetData();
    EXPECT_EQ(Bytes(bytes, bytes + idat->GetData()->Size()), joined);
    // The joined data must be ready to read from its start.
    EXPECT_EQ(idat->GetData()->GetOffset(), 0u);
    EXPECT_EQ(Bytes(idat->GetCRC(), idat->GetCRC() + 4), Bytes(file.begin() + firstCrc, file.begin() + firstCrc + 4));
    EXPECT_EQ(idat->GetHashId(), Str_8("IDAT").Hash_64());

    // Chunks after the end chunk are read like any other, and joined with the earlier one of their type.
    PNG_Chunk* text = png.GetChunk("tEXt");
    ASSERT_NE(text, nullptr);
    // The two text chunks hold three bytes each, one before the image data and one after the end
    // chunk.
    EXPECT_EQ(text->GetData()->Size(), 6u);
    EXPECT_TRUE(png.HasChunk("zzZz"));
    EXPECT_TRUE(png.HasChunk(Str_8("IEND").Hash_64()));
    EXPECT_FALSE(png.HasChunk("PLTE"));
    EXPECT_EQ(png.GetChunk("PLTE"), nullptr);

    PNG copy = png;
    // A copy must carry the joined data along, not just the list of chunks.
    EXPECT_EQ(copy.GetChunk("IDAT")->GetData()->Size(), joined.size());
}

TEST(PNGChunks, SignatureTestKeepsTheOffset)
{
    Bytes file = WritePNG(PNGLayout(), Noise(13 * 7 * 4, 1));
    // The offset starts at 20, yet the signature is looked for at the start of the data, and a
    // match puts the offset back.
    Serializer<UInt_32> data(Endianness::BE, file.data(), UInt_32(file.size()), 20);
    EXPECT_TRUE(PNG::IsPNG(data));
    EXPECT_EQ(data.GetOffset(), 20u);
    file[1] = 'p';
    Serializer<UInt_32> bad(Endianness::BE, file.data(), UInt_32(file.size()), 20);
    EXPECT_FALSE(PNG::IsPNG(bad));
    // After a mismatch the offset stays at 8, just past the bytes compared. A caller that wants to
    // go on reading has to set it again.
    EXPECT_EQ(bad.GetOffset(), 8u);
    // Three bytes cannot hold the 8-byte signature, and the answer is then simply false.
    Serializer<UInt_32> tiny(Endianness::BE, file.data(), 3, 0);
    EXPECT_FALSE(PNG::IsPNG(tiny));
}

TEST(PNGChunks, FileConstructorNamesAndChecksTheFile)
{
    imgtest::TempDir dir;
    std::string good = dir / "good.png";
    imgtest::WriteFile(good, WritePNG(PNGLayout(), Noise(13 * 7 * 4, 1)));
    PNG png{Str_8(good.c_str())};
    // The identifier is the file's name without its folder and extension.
    EXPECT_EQ(png.GetId(), "good");
    EXPECT_TRUE(png.HasChunk("IHDR"));

    std::string bad = dir / "bad.png";
    imgtest::WriteFile(bad, Bytes({'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'}));
    // A file that is not a PNG gives an object without chunks and a log, so callers have to look
    // at one of them before using it.
    PNG none{Str_8(bad.c_str())};
    Log log = TakeLog();
    EXPECT_EQ(log.GetMsg(), Str_8("File at file path, \"") + bad.c_str() + "\", is not a valid PNG file.");
    EXPECT_TRUE(log.HasTag("PNG"));
    EXPECT_FALSE(none.HasChunk("IHDR"));
}

TEST(PNGFilters, PaethPicksLeftThenUpThenUpperLeft)
{
    struct Case
    {
        Byte left, up, upperLeft, expected;
    };
    // In the last case the estimate is 200 + 3 - 250 = -47, with distances 247, 50 and 297, so up
    // wins. Wrapped to a byte it would be 209, and left would win by mistake.
    const Case cases[] = {
        {10, 10, 10, 10}, // all equal: left
        {16, 10, 12, 16}, // |up - ul| ties |left + up - 2 ul|: left
        {10, 16, 12, 16}, // |left - ul| ties |left + up - 2 ul|: up
        {12, 8, 10, 10},  // both ties lose to the upper-left
        {200, 3, 250, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.expected));
        // Previous row (upper-left, up); the current row's first pixel decodes to `left` (its prediction is up).
        Byte rows[4] = {c.upperLeft, c.up, 0, 0};
        // The second difference is 0, so the second pixel decodes to the bare prediction, which is
        // what the test reads. `rows` holds the previous row followed by the row being written.
        Byte in[2] = {Byte(c.left - c.upperLeft), 0};
        PNG::FilterPaeth(in, rows, 8, 1, 2);
        EXPECT_EQ(rows[2], c.left);
        EXPECT_EQ(rows[3], c.expected);
    }
}

TEST(PNGFilters, RowsSwapSixteenBitSamples)
{
    Byte in[4] = {0x12, 0x34, 0x01, 0x02};
    Byte out[4] = {};
    PNG::FilterNone(in, out, 16, 1, 4);
    EXPECT_EQ(Bytes(out, out + 4), Bytes({0x34, 0x12, 0x02, 0x01}));
    // Each byte is added to the one two places before it, without a carry between them: 12 + 01 =
    // 13 and 34 + 02 = 36. The sample 0x1336 is then held as 36 13.
    PNG::FilterSub(in, out, 16, 1, 4);
    EXPECT_EQ(Bytes(out, out + 4), Bytes({0x34, 0x12, 0x36, 0x13}));

    // A one-pixel 16-bit grey file: the sample 0x1234 is held as 0x34 0x12.
    PNGLayout layout;
    layout.w = 1;
    layout.h = 1;
    layout.colorType = 0;
    layout.bitDepth = 16;
    Img img;
    ASSERT_TRUE(Decode(WritePNG(layout, {0x12, 0x34}), &img));
    EXPECT_EQ(img.GetChannels(), 1);
    EXPECT_EQ(img.GetByteDepth(), 2);
    EXPECT_EQ(PixelsOf(img), Bytes({0x34, 0x12}));
}

TEST(PNGFilters, EveryKernelAgreesWithTheGenericUnfilter)
{
    using png::FilterType;
    // Lengths around the 16-byte steps of the wide kernels, and rows of a single pixel.
    const UInt_32 pixelCounts[] = {1, 2, 3, 5, 7, 8, 9, 15, 16, 17, 33, 100};
    UInt_32 seed = 11;
    for (png::Kernels kernels : KernelSets())
        for (Byte bitDepth : {8, 16})
            for (Byte channels = 1; channels <= 4; ++channels)
                for (int t = 0; t <= 5; ++t)
                    for (UInt_32 pixels : pixelCounts)
                        for (bool few : {false, true})
                        {
                            // Value 5 of the loop becomes type 200, which names no filter, so that
                            // the kernels are compared on that case too.
                            const FilterType type = FilterType(t == 5 ? 200 : t);
                            const UInt_32 bpp = channels * (bitDepth / 8);
                            const UInt_32 n = pixels * bpp;
                            SCOPED_TRACE(KernelName(kernels) + ", depth " + std::to_string(bitDepth) + ", channels " +
                                         std::to_string(channels) + ", type " + std::to_string(int(type)) + ", " +
                                         std::to_string(n) + (few ? " bytes of few values" : " bytes"));
                            auto make = few ? FewValues : Noise;
                            // Each row takes a new seed, so no two of them hold the same noise.
                            const Bytes in = make(n, ++seed);
                            const Bytes prev = make(n, ++seed);
                            // Both outputs start from the same noise, not from zeros, so a byte
                            // that one of them leaves unwritten shows up as a difference.
                            const Bytes before = Noise(n, ++seed);
                            const Bytes zeros(n, 0);

                            Bytes expected = before;
                            png::UnfilterRowGeneric(type, in.data(), prev.data(), expected.data(), bpp, bitDepth == 16,
                                                    n);
                            Bytes fast = before;
                            ASSERT_TRUE(png::UnfilterRow(type, in.data(), prev.data(), fast.data(), bitDepth, channels,
                                                         n, kernels));
                            EXPECT_EQ(fast, expected);

                            Bytes firstExpected = before;
                            // The first row has no row above it, and the rule is that it decodes
                            // as if that row were all zeros.
                            png::UnfilterRowGeneric(type, in.data(), zeros.data(), firstExpected.data(), bpp,
                                                    bitDepth == 16, n);
                            Bytes first = before;
                            ASSERT_TRUE(
                                png::UnfilterFirstRow(type, in.data(), first.data(), bitDepth, channels, n, kernels));
                            EXPECT_EQ(first, firstExpected);

                            // In place, as the decoder runs: row r's pixels land r + 1 bytes before its filtered bytes.
                            for (UInt_32 shift : {1u, 2u, 5u, 16u, 17u})
                            {
                                SCOPED_TRACE("in place, " + std::to_string(shift) + " bytes back");
                                // With n = 6 and shift = 2 the previous row takes bytes 0 to 5,
                                // the output 6 to 11 and the filtered bytes 8 to 13. Input and
                                // output overlap, so a kernel that writes ahead of what it has
                                // read destroys its own input.
                                Bytes buffer(n + shift + n);
                                std::copy(prev.begin(), prev.end(), buffer.begin());
                                std::copy(in.begin(), in.end(), buffer.begin() + n + shift);
                                Byte* cur = buffer.data() + n;
                                ASSERT_TRUE(png::UnfilterRow(type, cur + shift, buffer.data(), cur, bitDepth, channels,
                                                             n, kernels));
                                // For a type that names no filter the call must still succeed, but
                                // the pixels are not compared: this buffer did not start from the
                                // noise in `before`.
                                if (png::IsFilterType(type))
                                {
                                    EXPECT_EQ(Bytes(cur, cur + n), expected);
                                }
                            }
                        }
}

TEST(PNGFilters, RowsUnfilteredInPlaceMatchTheReferenceRowByRow)
{
    using png::FilterType;
    UInt_32 seed = 5;
    for (png::Kernels kernels : KernelSets())
        for (Byte bitDepth : {8, 16})
            for (Byte channels = 1; channels <= 4; ++channels)
            {
                SCOPED_TRACE(KernelName(kernels) + ", depth " + std::to_string(bitDepth) + ", channels " +
                             std::to_string(channels));
                const UInt_32 bpp = channels * (bitDepth / 8), scanline = 21 * bpp, height = 12;
                // Every type on the first row and on later ones, and a last row whose type names no filter.
                Bytes rows = Noise((scanline + 1) * height, ++seed);
                // The types come out as 0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 7.
                for (UInt_32 r = 0; r < height; ++r)
                    rows[r * (scanline + 1)] = Byte(r == 11 ? 7 : r % 6 == 5 ? r / 6 : r % 5);
                // Starts as zeros, which is what the last row, of type 7, is compared with where
                // nothing is written.
                Bytes expected(scanline * height);
                const Bytes zeros(scanline, 0);
                for (UInt_32 r = 0; r < height; ++r)
                {
                    // The row above is taken from the output, already unfiltered, since that is
                    // what the filters refer to. This makes the order from top to bottom
                    // necessary.
                    const Byte* prev = r ? expected.data() + (r - 1) * scanline : zeros.data();
                    png::UnfilterRowGeneric(FilterType(rows[r * (scanline + 1)]), rows.data() + r * (scanline + 1) + 1,
                                            prev, expected.data() + r * scanline, bpp, bitDepth == 16, scanline);
                }
                ASSERT_TRUE(png::UnfilterRows(rows.data(), height, scanline, bitDepth, channels, kernels));
                // The filter bytes are squeezed out: the pixels end up packed in the first
                // scanline * height bytes, and the `height` bytes left at the end are not looked
                // at.
                EXPECT_EQ(Bytes(rows.begin(), rows.begin() + scanline * height), expected);
            }
}

TEST(PNGFilters, FormatsWithoutWholeBytesAreNotUnfiltered)
{
    Byte in[4] = {1, 2, 3, 4};
    Byte out[4] = {9, 9, 9, 9};
    // Two depths below 8 bits, no channels at all, and 32 bits. The row above can be null here
    // because the call must refuse before reading it, and `out` must keep its nines.
    for (auto [bitDepth, channels] : {std::pair<Byte, Byte>{4, 1}, {1, 3}, {8, 0}, {32, 1}})
    {
        EXPECT_FALSE(png::UnfilterRow(png::FilterType::SUB, in, nullptr, out, bitDepth, channels, 4));
        EXPECT_FALSE(png::UnfilterFirstRow(png::FilterType::AVERAGE, in, out, bitDepth, channels, 4));
    }
    EXPECT_EQ(Bytes(out, out + 4), Bytes({9, 9, 9, 9}));
}

TEST(PNGDecode, UnknownRowFilterLeavesThatRowZero)
{
    PNGLayout layout;
    layout.w = 2;
    layout.h = 3;
    layout.colorType = 0;
    // Three rows of a filter byte and two samples. Type 9 in the middle row names no filter, so 7
    // and 8 are dropped and the row stays 0. The last row, of type 2, adds to those zeros and
    // gives 1 and 1.
    Bytes filtered = {0, 5, 6, 9, 7, 8, 2, 1, 1};
    uLongf zlen = compressBound(uLong(filtered.size()));
    Bytes z(zlen);
    compress2(z.data(), &zlen, filtered.data(), uLong(filtered.size()), 9);
    z.resize(zlen);
    // Only the signature and the header chunk of this file are used, 8 + 25 bytes; its own image
    // data is replaced.
    Bytes file = WritePNG(layout, Bytes(6));
    // Replace the image data by the hand-filtered rows.
    Bytes out(file.begin(), file.begin() + 8 + 25);
    PutChunk(out, "IDAT", z);
    PutChunk(out, "IEND", {});
    Img img;
    ASSERT_TRUE(Decode(out, &img));
    EXPECT_EQ(PixelsOf(img), Bytes({5, 6, 0, 0, 1, 1}));
}

TEST(PNGDecode, BadInputIsRefused)
{
    struct Case
    {
        const char* name;
        Bytes data;
        UInt_64 code;
        // Null where just the code is checked.
        const char* msg;
        // True where the failure comes after the image has been given its new size. It then holds
        // 13 by 7 pixels, all zero; otherwise the old pixel is still there.
        bool reshaped;
    };
    PNGLayout layout;
    Bytes raw = Noise(13 * 7 * 4, 2);
    Bytes good = WritePNG(layout, raw);
    // `at` counts within the header data: 0 to 3 width, 4 to 7 height, then bit depth at 8, color
    // type, compression, filter and interlace at 12. A value of 0 at 3 turns the width of 13 into
    // 0.
    auto withHeader = [&](size_t at, Byte value)
    {
        PNGLayout s = layout;
        Bytes file = WritePNG(s, raw);
        file[16 + at] = value;
        // Keep the CRC honest, though it is never checked.
        uLong crc = crc32(0, file.data() + 12, 17);
        for (int i = 0; i < 4; ++i)
            file[29 + i] = Byte(crc >> (24 - 8 * i));
        return file;
    };
    auto palette = withHeader(9, 3);
    Bytes noIhdr(good.begin(), good.begin() + 8);
    // Offset 33 is where the header chunk ends, so this joins the signature directly to the image
    // data.
    noIhdr.insert(noIhdr.end(), good.begin() + 33, good.end());
    Bytes shortIhdr = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    // Twelve of the thirteen header bytes, with a length and a CRC that fit them. Only the size of
    // the chunk is wrong.
    PutChunk(shortIhdr, "IHDR", Bytes(good.begin() + 16, good.begin() + 28));
    shortIhdr.insert(shortIhdr.end(), good.begin() + 33, good.end());
    Bytes noIdat(good.begin(), good.begin() + 33);
    PutChunk(noIdat, "IEND", {});
    // Takes away the end chunk (12 bytes), the CRC of the image data (4) and its last 4 bytes, so
    // that chunk's length reaches past the end of the file.
    Bytes cut(good.begin(), good.end() - 20);
    Bytes sig = good;
    sig[0] = 0x88;
    // The zlib stream cut short inside a chunk structure that is whole.
    Bytes shortStream(good.begin(), good.begin() + 33);
    {
        // The stream starts at 41, after the 8 bytes of length and type. Sixty bytes of it get a
        // correct chunk of their own, so the chunk reader finds nothing wrong and the inflater has
        // to notice.
        Bytes z(good.begin() + 41, good.begin() + 41 + 60);
        PutChunk(shortStream, "IDAT", z);
        PutChunk(shortStream, "IEND", {});
    }
    Bytes corrupt = good;
    // Changes the first byte of the zlib header, so inflating fails at once.
    corrupt[41] ^= 0xFF;
    PNGLayout badSum = layout;
    // The last byte belongs to the Adler-32 sum, so all the pixels inflate before the mismatch is
    // found.
    badSum.editStream = [](Bytes& z) { z.back() ^= 1; };
    // 4000 by 4000 pixels would need deflate to shrink more than it can.
    Bytes tooShort = WritePNG(layout, raw);
    // 0x0FA0 is 4000. The image would need 64,000,000 bytes, and deflate shrinks data at most
    // about 1032 times, so at least some 62,000 bytes of stream would be required; this file has a
    // few hundred.
    tooShort[16] = 0;
    tooShort[17] = 0;
    tooShort[18] = 0x0F;
    tooShort[19] = 0xA0;
    tooShort[20] = 0;
    tooShort[21] = 0;
    tooShort[22] = 0x0F;
    tooShort[23] = 0xA0;
    // 60000 by 60000 pixels with a method the decoder refuses: the method decides, before the size.
    Bytes hugeCompressed = tooShort;
    for (size_t at : {16, 20})
    {
        // 0xEA60 is 60000, which gives 14,400,000,000 bytes, more than 32 bits can count. Without
        // the method set below, the size would be the reason to refuse.
        hugeCompressed[at + 2] = 0xEA;
        hugeCompressed[at + 3] = 0x60;
    }
    hugeCompressed[26] = 1;

    const Case cases[] = {
        {"palette", palette, 1, "Color type of 3 is unsupported.", false},
        // The header is checked whole before the image is touched.
        {"compression method 1", withHeader(10, 1), 2, "Compression method of 1 is unsupported.", false},
        {"filter method 1", withHeader(11, 1), 3, "Filter method of 1 is unsupported.", false},
        {"interlaced", withHeader(12, 1), 4, "Interlacing method of 1 is unsupported.", false},
        {"compression method 1 of a huge image", hugeCompressed, 2, "Compression method of 1 is unsupported.", false},
        {"corrupt stream", corrupt, 6, nullptr, true},
        {"wrong Adler-32", WritePNG(badSum, raw), 6, "Failed to zlib inflate with error #-3.", true},
        {"wrong signature", sig, 8, nullptr, false},
        {"chunk runs past the end", cut, 9, nullptr, false},
        {"no IHDR", noIhdr, 10, nullptr, false},
        {"IHDR of 12 bytes", shortIhdr, 11, nullptr, false},
        {"no IDAT", noIdat, 12, nullptr, false},
        {"bit depth 1", withHeader(8, 1), 13, "Bit depth of 1 is unsupported.", false},
        {"bit depth 2", withHeader(8, 2), 13, "Bit depth of 2 is unsupported.", false},
        {"bit depth 4", withHeader(8, 4), 13, "Bit depth of 4 is unsupported.", false},
        {"bit depth 7", withHeader(8, 7), 13, "Bit depth of 7 is unsupported.", false},
        {"width 0", withHeader(3, 0), 14, nullptr, false},
        {"height 0", withHeader(7, 0), 14, nullptr, false},
        {"buffer beyond 32 bits", withHeader(0, 0x40), 15, nullptr, false},
        {"data too short for the size", tooShort, 16, nullptr, false},
        {"stream ends early", shortStream, 17, nullptr, true},
        {"empty", Bytes(), 8, nullptr, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A single pixel of 42 marks the image, so a refusal that touched it can be told from one
        // that did not.
        Img img("mine", 1, 1, Vec2_u64(1, 1), Bytes({42}).data());
        EXPECT_FALSE(Decode(c.data, &img));
        Log log = TakeLog();
        EXPECT_EQ(log.GetType(), LogType::ERR);
        EXPECT_EQ(log.GetCode(), c.code);
        EXPECT_TRUE(log.HasTag("DecodePNG"));
        if (c.msg)
        {
            EXPECT_EQ(log.GetMsg(), c.msg);
        }
        EXPECT_EQ(img.GetId(), "mine");
        if (c.reshaped)
        {
            EXPECT_EQ(img.GetResolution(), Vec2_u64(13, 7));
            // Even when some rows had been inflated before the failure, none of them may be left
            // in the image.
            EXPECT_EQ(PixelsOf(img), Bytes(13 * 7 * 4, 0));
        }
        else
            EXPECT_EQ(PixelsOf(img), Bytes({42}));
    }
}

TEST(PNGInflate, StreamsLibdeflateDoesNotTakeWholeGiveZlibsResult)
{
    // Filtered rows look like this: runs and repeats that deflate finds matches in, with some noise.
    Bytes raw = Noise(5000, 9);
    for (size_t i = 0; i < raw.size(); ++i)
        if (i % 7)
            raw[i] = Byte(i / 50);
    const Bytes good = Compress(raw, 6);
    Bytes trailing = good;
    trailing.insert(trailing.end(), {'m', 'o', 'r', 'e'});
    Bytes wrongSum = good;
    wrongSum.back() ^= 1;
    const Bytes cut(good.begin(), good.begin() + good.size() / 2);
    Bytes corrupt = good;
    corrupt[good.size() / 3] ^= 0x5A;
    // Flushed but never finished: no final block, no sum.
    Bytes unfinished(compressBound(uLong(raw.size())) + 16);
    {
        z_stream zs = {};
        deflateInit(&zs, 6);
        zs.next_in = const_cast<Byte*>(raw.data());
        zs.avail_in = uInt(raw.size());
        zs.next_out = unfinished.data();
        zs.avail_out = uInt(unfinished.size());
        // A sync flush writes out all the data up to a byte boundary but leaves the stream open,
        // so zlib can give back every byte although no end ever comes.
        deflate(&zs, Z_SYNC_FLUSH);
        unfinished.resize(zs.total_out);
        deflateEnd(&zs);
    }

    struct Case
    {
        const char* name;
        // A reference to one of the streams above, which have to outlive the table.
        const Bytes& stream;
        size_t outSize;
        // What libdeflate alone takes is a narrower set than what inflates in the end. A stream
        // longer than the image and one without a final block are refused by the first and still
        // give a full image through zlib.
        bool libdeflateTakes;
        bool inflates;
        UInt_64 code; // of zlib's log when it refuses
    };
    // The code is 0 where the stream inflates and no log is expected. One byte more than the
    // stream holds is enough to make it end early.
    const Case cases[] = {
        {"whole stream", good, raw.size(), true, true, 0},
        {"data after the stream's end", trailing, raw.size(), true, true, 0},
        {"wrong Adler-32", wrongSum, raw.size(), false, false, PNGError::INFLATE},
        {"stream shorter than the image", good, raw.size() + 1, false, false, PNGError::DATA_ENDS_EARLY},
        {"stream longer than the image", good, raw.size() - 100, false, true, 0},
        {"stream cut short", cut, raw.size(), false, false, PNGError::DATA_ENDS_EARLY},
        {"corrupt data", corrupt, raw.size(), false, false, PNGError::INFLATE},
        {"no final block", unfinished, raw.size(), false, true, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bytes whole(c.outSize);
        const bool taken = png::InflateWhole(c.stream.data(), c.stream.size(), whole.data(), whole.size());
        // Without libdeflate in the build this call is expected to refuse every stream.
        EXPECT_EQ(taken, png::HasLibdeflate() && c.libdeflateTakes);
        // The attempt must stay silent even when it fails, because zlib may still succeed and the
        // caller would find a log for an image that decoded.
        EXPECT_FALSE(TakeLog().IsValid());

        Bytes viaZlib(c.outSize);
        const bool zlibInflates = png::InflateZlib(c.stream.data(), c.stream.size(), viaZlib.data(), viaZlib.size());
        // Taken before the next call, so that the two logs are compared and not mixed up.
        const Log zlibLog = TakeLog();
        Bytes ours(c.outSize);
        const bool inflates = png::Inflate(c.stream.data(), c.stream.size(), ours.data(), ours.size());
        const Log log = TakeLog();

        EXPECT_EQ(zlibInflates, c.inflates);
        // Whichever library does the work, the result and the log have to be those of zlib alone.
        EXPECT_EQ(inflates, zlibInflates);
        EXPECT_EQ(log.IsValid(), zlibLog.IsValid());
        EXPECT_EQ(log.GetCode(), zlibLog.GetCode());
        EXPECT_EQ(log.GetMsg(), zlibLog.GetMsg());
        if (c.inflates)
        {
            EXPECT_EQ(ours, viaZlib);
            // For the stream longer than the image these are its first 4900 bytes; the rest is
            // dropped.
            EXPECT_EQ(ours, Bytes(raw.begin(), raw.begin() + c.outSize));
            if (taken)
            {
                EXPECT_EQ(whole, ours);
            }
        }
        else
        {
            EXPECT_EQ(log.GetType(), LogType::ERR);
            EXPECT_EQ(log.GetCode(), c.code);
        }
    }
}

TEST(PNGInflate, LibdeflateTakesOverDeclaredBlockHeadersThatZlibRefuses)
{
    Bytes raw(300);
    // Kept below 225, because the stream writer gives literals from there on no 8-bit code.
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = Byte(i * 7 % 225);
    const Bytes stream = OverDeclaredStream(raw);

    Bytes viaZlib(raw.size());
    // zlib accepts at most 286 length codes and stops at the block header.
    EXPECT_FALSE(png::InflateZlib(stream.data(), stream.size(), viaZlib.data(), viaZlib.size()));
    Log log = TakeLog();
    EXPECT_EQ(log.GetCode(), PNGError::INFLATE);
    EXPECT_EQ(log.GetMsg(), "Failed to zlib inflate with error #-3.");

    Bytes ours(raw.size());
    const bool inflates = png::Inflate(stream.data(), stream.size(), ours.data(), ours.size());
    // Here the result does depend on the build, unlike for the streams in the test above:
    // libdeflate reads the block, while a build without it ends with zlib's error.
    EXPECT_EQ(inflates, png::HasLibdeflate());
    if (inflates)
    {
        EXPECT_EQ(ours, raw);
        EXPECT_FALSE(TakeLog().IsValid());
    }
    else
        EXPECT_EQ(TakeLog().GetCode(), PNGError::INFLATE);
}

TEST(PNGDecode, ImageDataAfterTheStreamIsIgnored)
{
    PNGLayout layout;
    layout.idatPiece = 50;
    // Thirty extra bytes follow the sum. They are inside valid image data chunks, so the decoder
    // has to stop at the stream's own end and must not log them.
    layout.editStream = [](Bytes& z) { z.insert(z.end(), 30, 0xEE); };
    const Bytes raw = Noise(13 * 7 * 4, 12);
    Img img;
    ASSERT_TRUE(Decode(WritePNG(layout, raw), &img));
    EXPECT_EQ(PixelsOf(img), raw);
    EXPECT_FALSE(TakeLog().IsValid());
}

TEST(PNGDecode, PixelLimitIsTheApplications)
{
    PNGLayout layout;
    layout.w = 11;
    layout.h = 10;
    Bytes raw = Noise(11 * 10 * 4, 5);
    Bytes file = WritePNG(layout, raw);
    // The image has 11 * 10 = 110 pixels, ten over this limit, and the refusal must come before
    // the old image is touched.
    imgtest::PixelLimit limit(100);
    Img img("mine", 1, 1, Vec2_u64(1, 1), Bytes({42}).data());
    EXPECT_FALSE(Decode(file, &img));
    Log log = TakeLog();
    EXPECT_EQ(log.GetCode(), 18u);
    EXPECT_EQ(log.GetMsg(), "PNG image of 11 by 10 pixels exceeds the pixel limit of 100.");
    EXPECT_EQ(PixelsOf(img), Bytes({42}));

    // The limit is inclusive and counts pixels, not bytes: 110 pixels pass although they take 440
    // bytes.
    imgtest::PixelLimit enough(110);
    ASSERT_TRUE(Decode(file, &img));
    EXPECT_EQ(PixelsOf(img), raw);
}

TEST(PNGDecode, PaletteAndInterlacedFilesFromImageMagickAreRefused)
{
    imgtest::TempDir dir;
    std::string palette = dir / "palette.png";
    std::string interlaced = dir / "interlaced.png";
    // The PNG8 prefix makes ImageMagick write a palette file. Together with the next one it shows
    // that real files of these kinds are refused, not just patched headers.
    ASSERT_TRUE(imgtest::Run("convert -size 16x16 gradient:red-blue PNG8:" + palette));
    ASSERT_TRUE(imgtest::Run(
        "convert -size 16x16 -seed 2 plasma:fractal -depth 8 -define png:color-type=2 -interlace PNG " + interlaced));
    Img img;
    EXPECT_FALSE(Decode(imgtest::ReadFile(palette), &img));
    EXPECT_EQ(TakeLog().GetMsg(), "Color type of 3 is unsupported.");
    EXPECT_FALSE(Decode(imgtest::ReadFile(interlaced), &img));
    EXPECT_EQ(TakeLog().GetMsg(), "Interlacing method of 1 is unsupported.");
}

TEST(PNGDecode, LoadsThroughTheImageRegistry)
{
    // Must come before the image is constructed, since loading by path depends on a codec being
    // registered for the format.
    Img::AddCodec(ImgCodec("Portable Network Graphic", "png", Endianness::BE, nullptr, DecodePNG));
    // The source folder is joined to the path at compile time, so the macro has to be a string
    // literal.
    Img img{Str_8(ULM_SOURCE_DIR "/fuzz/corpus/DecodePNG/rgba8.png")};
    EXPECT_EQ(img.GetId(), "rgba8");
    EXPECT_EQ(img.GetResolution(), Vec2_u64(8, 6));
    EXPECT_EQ(img.GetChannels(), 4);
}
