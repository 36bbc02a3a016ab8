// PNG decoding against libpng and libspng, QOI decoding and encoding against the reference header, on the same
// bytes: in memory, and from a file in the page cache as Img(path) loads it (the peers open the same file with
// their own file readers). The pictures are 2048 by 2048:
// - photo: fractal plasma from ImageMagick (smooth waves made here when it is missing) with a vertical alpha
//   gradient, 8-bit RGBA, and the same plasma as 16-bit RGB;
// - screenshot: a desktop drawn here (flat panels and windows, lines of text-like glyphs with one shade of
//   anti-aliasing, icons): few colours, long flat runs and sharp edges; 8-bit RGB in PNG, RGBA in QOI.
// The PNGs are written by libpng with its defaults (adaptive filters, level 6, 8 KiB image data chunks), the
// QOI files by the reference encoder. Before any timing, each of our cases checks once that it gives the
// same pixels (or, encoding, the same bytes) as the peers' source.

#include "BenchFiles.h"

#include "ulm/io/img/Img.h"
#include "ulm/io/img/PNG.h"
#include "ulm/io/img/QOI.h"

#include <benchmark/benchmark.h>
#include <png.h>
#include <spng.h>

#define QOI_IMPLEMENTATION
#include <qoi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

using namespace ulm;

namespace
{

using Bytes = std::vector<Byte>;

constexpr UInt_32 side = 2048;

Bytes ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Raw samples in file order (16-bit ones most significant byte first), from ImageMagick when it is there.
Bytes Photo(const char* format, UInt_32 depth)
{
    std::string path = (std::filesystem::temp_directory_path() / ("ulm-imgbench-" + std::to_string(getpid()))).string();
    std::string cmd = "convert -size 2048x2048 -seed 1 plasma:fractal -blur 0x1 \\( -size 2048x2048 gradient: \\) "
                      "-alpha off -compose CopyOpacity -composite -depth " +
                      std::to_string(depth) + " -endian MSB " + format + ":" + path + " >/dev/null 2>&1";
    Bytes raw;
    if (std::system(cmd.c_str()) == 0)
        raw = ReadAll(path);
    std::remove(path.c_str());
    size_t channels = std::strcmp(format, "rgba") == 0 ? 4 : 3;
    size_t expected = size_t(side) * side * channels * (depth / 8);
    if (raw.size() == expected)
        return raw;

    // Smooth waves with a little noise: enough structure for the filters, enough entropy for deflate.
    raw.resize(expected);
    UInt_32 seed = 1;
    size_t i = 0;
    for (UInt_32 y = 0; y < side; ++y)
        for (UInt_32 x = 0; x < side; ++x)
            for (size_t c = 0; c < channels * (depth / 8); ++c)
            {
                seed = seed * 1664525u + 1013904223u;
                raw[i++] = Byte((x * (c + 1) / 9 + y / (c + 3) + ((x ^ y) >> 5)) + (seed >> 30));
            }
    return raw;
}

struct Rgb
{
    Byte r, g, b;
};

// An opaque RGBA canvas with the few drawing operations a desktop needs.
class Canvas
{
private:
    Bytes px;
    UInt_32 seed = 7;

public:
    Canvas() : px(size_t(side) * side * 4, 255) {}

    UInt_32 Next()
    {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    }

    void Put(SInt_64 x, SInt_64 y, Rgb c)
    {
        if (x < 0 || y < 0 || x >= side || y >= side)
            return;
        Byte* p = &px[(size_t(y) * side + size_t(x)) * 4];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
    }

    bool Is(SInt_64 x, SInt_64 y, Rgb c) const
    {
        if (x < 0 || y < 0 || x >= side || y >= side)
            return false;
        const Byte* p = &px[(size_t(y) * side + size_t(x)) * 4];
        return p[0] == c.r && p[1] == c.g && p[2] == c.b;
    }

    void Fill(SInt_64 x0, SInt_64 y0, SInt_64 w, SInt_64 h, Rgb c)
    {
        for (SInt_64 y = y0; y < y0 + h; ++y)
            for (SInt_64 x = x0; x < x0 + w; ++x)
                Put(x, y, c);
    }

    // A glyph of 6 by 9 pixels made of strokes picked by the bits of `shape`; the pixel right of a stroke, where
    // the background shows, takes the colour halfway, as grey-scale anti-aliasing leaves it.
    void Glyph(SInt_64 x0, SInt_64 y0, UInt_32 shape, Rgb fg, Rgb bg)
    {
        const Rgb mid = {Byte((fg.r + bg.r) / 2), Byte((fg.g + bg.g) / 2), Byte((fg.b + bg.b) / 2)};
        auto stroke = [&](SInt_64 x, SInt_64 y)
        {
            Put(x0 + x, y0 + y, fg);
            if (Is(x0 + x + 1, y0 + y, bg))
                Put(x0 + x + 1, y0 + y, mid);
        };
        for (SInt_64 i = 0; i < 9; ++i)
        {
            if (shape & 1)
                stroke(0, i);
            if (shape & 2)
                stroke(5, i);
            if ((shape & 4) && i < 6)
                stroke(i, 0);
            if ((shape & 8) && i < 6)
                stroke(i, 4);
            if ((shape & 16) && i < 6)
                stroke(i, 8);
            if ((shape & 32) && i > 2)
                stroke(2, i);
            if ((shape & 64) && i < 6)
                stroke(i, 8 - i - i / 2);
        }
    }

    // Lines of words in one colour from (x0, y0), 16 pixels apart, within a box of w by h.
    void Text(SInt_64 x0, SInt_64 y0, SInt_64 w, SInt_64 h, Rgb fg, Rgb bg, bool ragged)
    {
        for (SInt_64 y = y0; y + 12 < y0 + h; y += 16)
        {
            SInt_64 end = x0 + (ragged ? w * SInt_64(30 + Next() % 66) / 100 : w) - 8;
            SInt_64 x = x0 + (ragged ? SInt_64(Next() % 4) * 16 : 0);
            while (x < end)
            {
                SInt_64 letters = 2 + Next() % 9;
                for (SInt_64 i = 0; i < letters && x < end; ++i, x += 8)
                    Glyph(x, y, 0x41 | (Next() % 127), fg, bg);
                x += 8;
            }
        }
    }

    void Window(SInt_64 x, SInt_64 y, SInt_64 w, SInt_64 h, bool dark, bool active)
    {
        const Rgb border = {60, 60, 64};
        const Rgb title = active ? Rgb{48, 52, 64} : Rgb{220, 220, 224};
        const Rgb titleText = active ? Rgb{236, 239, 244} : Rgb{80, 80, 88};
        const Rgb body = dark ? Rgb{30, 30, 36} : Rgb{250, 250, 250};
        Fill(x, y, w, h, border);
        Fill(x + 1, y + 1, w - 2, 30, title);
        Text(x + 12, y + 10, w / 2, 14, titleText, title, false);
        Fill(x + w - 26, y + 8, 16, 16, Rgb{191, 97, 106});
        Fill(x + 1, y + 31, w - 2, h - 32, body);
        if (dark)
        {
            // An editor: several colours of text on one background, indented like code.
            const Rgb syntax[] = {{216, 222, 233}, {129, 161, 193}, {163, 190, 140}, {235, 203, 139}, {180, 142, 173}};
            for (SInt_64 line = y + 40; line + 16 < y + h; line += 16)
            {
                SInt_64 indent = SInt_64(Next() % 4) * 32;
                SInt_64 width = SInt_64(Next() % UInt_32(w / 2));
                Text(x + 10 + indent, line, width, 14, syntax[Next() % 5], body, false);
            }
        }
        else
        {
            // A document: a tool bar of buttons, then ragged paragraphs.
            const Rgb button = {229, 233, 240};
            for (SInt_64 b = x + 8; b + 80 < x + w; b += 88)
            {
                Fill(b, y + 38, 80, 24, border);
                Fill(b + 1, y + 39, 78, 22, button);
                Text(b + 10, y + 46, 56, 12, Rgb{46, 52, 64}, button, false);
            }
            Text(x + 16, y + 76, w - 32, h - 90, Rgb{46, 52, 64}, body, true);
        }
    }

    Bytes Take() { return std::move(px); }
};

// A desktop as a screenshot shows it, made the same on every run.
Bytes Screenshot()
{
    Canvas c;
    const Rgb desktop = {76, 86, 106};
    const Rgb panel = {36, 40, 48};
    c.Fill(0, 0, side, side, desktop);
    c.Fill(0, 0, side, 28, panel);
    c.Text(8, 8, 600, 14, Rgb{229, 233, 240}, panel, false);
    c.Text(side - 180, 8, 170, 14, Rgb{229, 233, 240}, panel, false);
    const Rgb icons[] = {{94, 129, 172}, {208, 135, 112}, {163, 190, 140}, {235, 203, 139}};
    for (SInt_64 i = 0; i < 12; ++i)
    {
        c.Fill(24, 60 + i * 90, 48, 48, icons[i % 4]);
        c.Fill(36, 72 + i * 90, 24, 24, Rgb{236, 239, 244});
        c.Text(16, 112 + i * 90, 64, 14, Rgb{236, 239, 244}, desktop, false);
    }
    for (int i = 0; i < 9; ++i)
    {
        SInt_64 w = 500 + c.Next() % 900;
        SInt_64 h = 350 + c.Next() % 900;
        SInt_64 x = 100 + c.Next() % UInt_32(side - 100 - w);
        SInt_64 y = 40 + c.Next() % UInt_32(side - 40 - h);
        c.Window(x, y, w, h, i % 3 == 1, i == 8);
    }
    return c.Take();
}

Bytes DropAlpha(const Bytes& rgba)
{
    Bytes rgb(rgba.size() / 4 * 3);
    for (size_t i = 0, o = 0; i < rgba.size(); i += 4, o += 3)
        std::memcpy(&rgb[o], &rgba[i], 3);
    return rgb;
}

// Our decoders store 16-bit samples least significant byte first.
Bytes SwapPairs(Bytes samples)
{
    for (size_t i = 0; i + 1 < samples.size(); i += 2)
        std::swap(samples[i], samples[i + 1]);
    return samples;
}

void AppendToBytes(png_structp png, png_bytep data, png_size_t length)
{
    Bytes* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// libpng with its defaults: adaptive filters, compression level 6, 8 KiB image data chunks.
Bytes WritePNG(const Bytes& raw, int colorType, int depth)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)))
        std::abort();
    png_set_write_fn(png, &out, AppendToBytes, nullptr);
    png_set_IHDR(png, info, side, side, depth, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    size_t stride = raw.size() / side;
    for (UInt_32 y = 0; y < side; ++y)
        png_write_row(png, raw.data() + y * stride);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Colourspace 1, as our encoder always writes it, so that both encoders' bytes can be compared whole.
Bytes WriteQOI(const Bytes& rgba)
{
    qoi_desc desc = {side, side, 4, QOI_LINEAR};
    int len = 0;
    void* encoded = qoi_encode(rgba.data(), &desc, &len);
    Bytes out(static_cast<Byte*>(encoded), static_cast<Byte*>(encoded) + len);
    std::free(encoded);
    return out;
}

// One picture in one format: its file's bytes, the same bytes as a file in the page cache, and the pixels a
// decoder of ours must give.
struct Encoded
{
    Bytes file;
    std::string path;
    Bytes pixels;
    UInt_8 byteDepth = 1;
    UInt_8 channels = 4;
};

struct Fixtures
{
    Bytes photo;      // 8-bit RGBA
    Bytes screenshot; // 8-bit RGBA, opaque
    Encoded pngPhoto8, pngPhoto16, pngScreenshot, qoiPhoto, qoiScreenshot;

    static const Fixtures& Get()
    {
        static Fixtures f;
        return f;
    }

private:
    static Encoded Make(const char* name, Bytes file, Bytes pixels, UInt_8 byteDepth, UInt_8 channels)
    {
        Encoded e;
        e.path = bench::CachedFile(name, file.data(), file.size());
        e.file = std::move(file);
        e.pixels = std::move(pixels);
        e.byteDepth = byteDepth;
        e.channels = channels;
        return e;
    }

    Fixtures()
    {
        photo = Photo("rgba", 8);
        screenshot = Screenshot();
        Bytes photo16 = Photo("rgb", 16);
        Bytes screenshotRgb = DropAlpha(screenshot);
        pngPhoto8 = Make("photo8.png", WritePNG(photo, PNG_COLOR_TYPE_RGBA, 8), photo, 1, 4);
        pngPhoto16 = Make("photo16.png", WritePNG(photo16, PNG_COLOR_TYPE_RGB, 16), SwapPairs(photo16), 2, 3);
        pngScreenshot = Make("screenshot.png", WritePNG(screenshotRgb, PNG_COLOR_TYPE_RGB, 8), screenshotRgb, 1, 3);
        qoiPhoto = Make("photo.qoi", WriteQOI(photo), photo, 1, 4);
        qoiScreenshot = Make("screenshot.qoi", WriteQOI(screenshot), screenshot, 1, 4);
    }
};

void SetBytes(benchmark::State& state, size_t decoded)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(decoded));
}

bool SamePixels(const Img& img, const Encoded& e)
{
    return img.GetByteDepth() == e.byteDepth && img.GetChannels() == e.channels && img.GetSize() == e.pixels.size() &&
           std::memcmp(static_cast<const Byte*>(img), e.pixels.data(), e.pixels.size()) == 0;
}

using Decoder = bool (*)(const ImgCodec*, Serializer<UInt_64>&, Img*);

void DecodeOurs(benchmark::State& state, const Encoded& e, Decoder decode)
{
    Serializer<UInt_64> in(Endianness::BE, e.file.data(), e.file.size(), 0);
    Img check;
    if (!decode(nullptr, in, &check) || !SamePixels(check, e))
        state.SkipWithError("our decoder gives other pixels");
    for (auto _ : state)
    {
        in.SetOffset(0);
        Img img;
        if (!decode(nullptr, in, &img))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(static_cast<Byte*>(img));
    }
    SetBytes(state, e.pixels.size());
}

// As an application loads an image: the registered codec of the extension, the whole file read, decoded.
void LoadOurs(benchmark::State& state, const Encoded& e)
{
    if (e.path.empty())
        state.SkipWithError("no file in the scratch folder");
    else if (!SamePixels(Img(Str_8(e.path.c_str())), e))
        state.SkipWithError("our decoder gives other pixels");
    for (auto _ : state)
    {
        Img img(Str_8(e.path.c_str()));
        if (img.GetSize() != e.pixels.size())
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(static_cast<Byte*>(img));
    }
    SetBytes(state, e.pixels.size());
}

struct MemoryReader
{
    const Bytes* file;
    size_t pos;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length)
{
    MemoryReader* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (r->pos + length > r->file->size())
        png_error(png, "read past the end");
    std::memcpy(out, r->file->data() + r->pos, length);
    r->pos += length;
}

// What one libpng decode leaves; kept outside the frame that calls setjmp, so nothing there is clobbered.
struct LibpngImage
{
    std::vector<png_bytep> rows;
    Byte* pixels = nullptr;
    size_t size = 0;
};

// Like ours: no CRC checks, 16-bit samples swapped to least significant byte first. The source is memory
// when `memory` is set, else the stdio file `file`. The pixels, freed by the caller, or null on an error.
bool LibpngDecode(MemoryReader* memory, FILE* file, LibpngImage* out)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_read_struct(&png, &info, nullptr);
        std::free(out->pixels);
        out->pixels = nullptr;
        return false;
    }
    if (memory)
        png_set_read_fn(png, memory, ReadFromMemory);
    else
        png_init_io(png, file);
    png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    png_read_info(png, info);
    if (png_get_bit_depth(png, info) == 16)
        png_set_swap(png);
    png_read_update_info(png, info);
    size_t stride = png_get_rowbytes(png, info);
    UInt_32 height = png_get_image_height(png, info);
    out->size = stride * height;
    out->pixels = static_cast<Byte*>(std::malloc(out->size));
    out->rows.resize(height);
    for (UInt_32 y = 0; y < height; ++y)
        out->rows[y] = out->pixels + y * stride;
    png_read_image(png, out->rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

void DecodeLibpng(benchmark::State& state, const Encoded& e, bool fromFile)
{
    if (fromFile && e.path.empty())
        state.SkipWithError("no file in the scratch folder");
    for (auto _ : state)
    {
        LibpngImage image;
        MemoryReader reader = {&e.file, 0};
        FILE* file = fromFile ? std::fopen(e.path.c_str(), "rb") : nullptr;
        if (!LibpngDecode(fromFile ? nullptr : &reader, file, &image))
            state.SkipWithError("libpng failed");
        if (file)
            std::fclose(file);
        benchmark::DoNotOptimize(image.pixels);
        std::free(image.pixels);
    }
    SetBytes(state, e.pixels.size());
}

void DecodeSpng(benchmark::State& state, const Encoded& e, bool fromFile)
{
    if (fromFile && e.path.empty())
        state.SkipWithError("no file in the scratch folder");
    for (auto _ : state)
    {
        spng_ctx* ctx = spng_ctx_new(0);
        spng_set_crc_action(ctx, SPNG_CRC_USE, SPNG_CRC_USE);
        FILE* file = nullptr;
        if (fromFile)
        {
            file = std::fopen(e.path.c_str(), "rb");
            spng_set_png_file(ctx, file);
        }
        else
            spng_set_png_buffer(ctx, e.file.data(), e.file.size());
        size_t decoded = 0;
        spng_decoded_image_size(ctx, SPNG_FMT_PNG, &decoded);
        void* pixels = std::malloc(decoded);
        if (spng_decode_image(ctx, pixels, decoded, SPNG_FMT_PNG, 0))
            state.SkipWithError("libspng failed");
        benchmark::DoNotOptimize(pixels);
        std::free(pixels);
        spng_ctx_free(ctx);
        if (file)
            std::fclose(file);
    }
    SetBytes(state, e.pixels.size());
}

void DecodeQoiReference(benchmark::State& state, const Encoded& e, bool fromFile)
{
    if (fromFile && e.path.empty())
        state.SkipWithError("no file in the scratch folder");
    for (auto _ : state)
    {
        qoi_desc desc;
        void* pixels =
            fromFile ? qoi_read(e.path.c_str(), &desc, 4) : qoi_decode(e.file.data(), int(e.file.size()), &desc, 4);
        if (!pixels)
            state.SkipWithError("qoi failed");
        benchmark::DoNotOptimize(pixels);
        std::free(pixels);
    }
    SetBytes(state, e.pixels.size());
}

void EncodeQoiOurs(benchmark::State& state, const Encoded& e)
{
    Img img("bench", 1, 4, Vec2_u64(side, side), e.pixels.data());
    Serializer<UInt_64> check;
    EncodeQOI(nullptr, check, &img);
    if (check.Size() != e.file.size() || std::memcmp(static_cast<const Byte*>(check), e.file.data(), e.file.size()))
        state.SkipWithError("our encoder writes other bytes than the reference");
    for (auto _ : state)
    {
        Serializer<UInt_64> out;
        EncodeQOI(nullptr, out, &img);
        benchmark::DoNotOptimize(static_cast<Byte*>(out));
    }
    SetBytes(state, e.pixels.size());
}

void EncodeQoiReference(benchmark::State& state, const Encoded& e)
{
    qoi_desc desc = {side, side, 4, QOI_LINEAR};
    for (auto _ : state)
    {
        int len = 0;
        void* encoded = qoi_encode(e.pixels.data(), &desc, &len);
        benchmark::DoNotOptimize(encoded);
        std::free(encoded);
    }
    SetBytes(state, e.pixels.size());
}

void Register()
{
    using F = Fixtures;
    struct Png
    {
        const char* name;
        const Encoded F::*fixture;
    } pngs[] = {
        {"photo_rgba8", &F::pngPhoto8}, {"photo_rgb16", &F::pngPhoto16}, {"screenshot_rgb8", &F::pngScreenshot}};
    struct Qoi
    {
        const char* name;
        const Encoded F::*fixture;
    } qois[] = {{"photo", &F::qoiPhoto}, {"screenshot", &F::qoiScreenshot}};

    auto add = [](const std::string& name, std::function<void(benchmark::State&)> run)
    { benchmark::RegisterBenchmark(name.c_str(), std::move(run))->Unit(benchmark::kMillisecond); };
    for (const Png& p : pngs)
        for (bool file : {false, true})
        {
            auto m = p.fixture;
            std::string c = std::string("Img/png_") + (file ? "file_" : "decode_") + p.name + "/";
            add(c + "ulm", [m, file](benchmark::State& s)
                { file ? LoadOurs(s, F::Get().*m) : DecodeOurs(s, F::Get().*m, DecodePNG); });
            add(c + "libpng", [m, file](benchmark::State& s) { DecodeLibpng(s, F::Get().*m, file); });
            add(c + "spng", [m, file](benchmark::State& s) { DecodeSpng(s, F::Get().*m, file); });
        }
    for (const Qoi& q : qois)
    {
        auto m = q.fixture;
        for (bool file : {false, true})
        {
            std::string c = std::string("Img/qoi_") + (file ? "file_" : "decode_") + q.name + "/";
            add(c + "ulm", [m, file](benchmark::State& s)
                { file ? LoadOurs(s, F::Get().*m) : DecodeOurs(s, F::Get().*m, DecodeQOI); });
            add(c + "qoi", [m, file](benchmark::State& s) { DecodeQoiReference(s, F::Get().*m, file); });
        }
        std::string c = std::string("Img/qoi_encode_") + q.name + "/";
        add(c + "ulm", [m](benchmark::State& s) { EncodeQoiOurs(s, F::Get().*m); });
        add(c + "qoi", [m](benchmark::State& s) { EncodeQoiReference(s, F::Get().*m); });
    }
}

} // namespace

// The codecs an application has from the framework's entry, which this program replaces.
int main(int argc, char** argv)
{
    Img::AddCodec(ImgCodec("Portable Network Graphic", "png", Endianness::BE, nullptr, DecodePNG));
    Img::AddCodec(ImgCodec("Quite OK Image", "qoi", Endianness::BE, EncodeQOI, DecodeQOI));
    Register();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Every fixture before the first case, whichever case comes first, so that the heap has the same past on
    // every run.
    Fixtures::Get();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
