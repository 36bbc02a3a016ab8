// PNG decoding against libpng and libspng, QOI decoding and encoding against the reference header, all on
// the same bytes in memory. The pictures are 2048 by 2048: fractal plasma from ImageMagick (a synthetic
// pattern when it is missing) with a vertical alpha gradient, written by libpng with its default 8 KiB
// image data chunks.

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
Bytes Picture(const char* format, UInt_32 depth)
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

struct Fixtures
{
    Bytes rgba8;
    Bytes png8;
    Bytes png16;
    Bytes qoi;

    static const Fixtures& Get()
    {
        static Fixtures f;
        return f;
    }

private:
    Fixtures()
    {
        rgba8 = Picture("rgba", 8);
        png8 = WritePNG(rgba8, PNG_COLOR_TYPE_RGBA, 8);
        png16 = WritePNG(Picture("rgb", 16), PNG_COLOR_TYPE_RGB, 16);
        qoi_desc desc = {side, side, 4, QOI_SRGB};
        int len = 0;
        void* encoded = qoi_encode(rgba8.data(), &desc, &len);
        qoi.assign(static_cast<Byte*>(encoded), static_cast<Byte*>(encoded) + len);
        std::free(encoded);
    }
};

void SetBytes(benchmark::State& state, size_t decoded)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(decoded));
}

void DecodeOurs(benchmark::State& state, const Bytes& file)
{
    Serializer<UInt_64> in(Endianness::BE, file.data(), file.size(), 0);
    size_t decoded = 0;
    for (auto _ : state)
    {
        in.SetOffset(0);
        Img img;
        if (!DecodePNG(nullptr, in, &img))
            state.SkipWithError("decode failed");
        decoded = img.GetSize();
        benchmark::DoNotOptimize(static_cast<Byte*>(img));
    }
    SetBytes(state, decoded);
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

// Like ours: no CRC checks, 16-bit samples swapped to least significant byte first.
void DecodeLibpng(benchmark::State& state, const Bytes& file)
{
    size_t decoded = 0;
    for (auto _ : state)
    {
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        std::vector<png_bytep> rows;
        Byte* pixels = nullptr;
        if (setjmp(png_jmpbuf(png)))
        {
            state.SkipWithError("libpng failed");
            png_destroy_read_struct(&png, &info, nullptr);
            std::free(pixels);
            break;
        }
        MemoryReader reader = {&file, 0};
        png_set_read_fn(png, &reader, ReadFromMemory);
        png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
        png_read_info(png, info);
        if (png_get_bit_depth(png, info) == 16)
            png_set_swap(png);
        png_read_update_info(png, info);
        size_t stride = png_get_rowbytes(png, info);
        UInt_32 height = png_get_image_height(png, info);
        decoded = stride * height;
        pixels = static_cast<Byte*>(std::malloc(decoded));
        rows.resize(height);
        for (UInt_32 y = 0; y < height; ++y)
            rows[y] = pixels + y * stride;
        png_read_image(png, rows.data());
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::DoNotOptimize(pixels);
        std::free(pixels);
    }
    SetBytes(state, decoded);
}

void DecodeSpng(benchmark::State& state, const Bytes& file)
{
    size_t decoded = 0;
    for (auto _ : state)
    {
        spng_ctx* ctx = spng_ctx_new(0);
        spng_set_crc_action(ctx, SPNG_CRC_USE, SPNG_CRC_USE);
        spng_set_png_buffer(ctx, file.data(), file.size());
        spng_decoded_image_size(ctx, SPNG_FMT_PNG, &decoded);
        void* pixels = std::malloc(decoded);
        if (spng_decode_image(ctx, pixels, decoded, SPNG_FMT_PNG, 0))
            state.SkipWithError("libspng failed");
        benchmark::DoNotOptimize(pixels);
        std::free(pixels);
        spng_ctx_free(ctx);
    }
    SetBytes(state, decoded);
}

void PngRGBA8Ours(benchmark::State& state)
{
    DecodeOurs(state, Fixtures::Get().png8);
}
void PngRGBA8Libpng(benchmark::State& state)
{
    DecodeLibpng(state, Fixtures::Get().png8);
}
void PngRGBA8Spng(benchmark::State& state)
{
    DecodeSpng(state, Fixtures::Get().png8);
}
void PngRGB16Ours(benchmark::State& state)
{
    DecodeOurs(state, Fixtures::Get().png16);
}
void PngRGB16Libpng(benchmark::State& state)
{
    DecodeLibpng(state, Fixtures::Get().png16);
}
void PngRGB16Spng(benchmark::State& state)
{
    DecodeSpng(state, Fixtures::Get().png16);
}

void QoiDecodeOurs(benchmark::State& state)
{
    const Bytes& file = Fixtures::Get().qoi;
    Serializer<UInt_64> in(Endianness::BE, file.data(), file.size(), 0);
    for (auto _ : state)
    {
        in.SetOffset(0);
        Img img;
        DecodeQOI(nullptr, in, &img);
        benchmark::DoNotOptimize(static_cast<Byte*>(img));
    }
    SetBytes(state, size_t(side) * side * 4);
}

void QoiDecodeReference(benchmark::State& state)
{
    const Bytes& file = Fixtures::Get().qoi;
    for (auto _ : state)
    {
        qoi_desc desc;
        void* pixels = qoi_decode(file.data(), int(file.size()), &desc, 4);
        benchmark::DoNotOptimize(pixels);
        std::free(pixels);
    }
    SetBytes(state, size_t(side) * side * 4);
}

void QoiEncodeOurs(benchmark::State& state)
{
    const Bytes& rgba = Fixtures::Get().rgba8;
    Img img("bench", 1, 4, Vec2_u64(side, side), rgba.data());
    for (auto _ : state)
    {
        Serializer<UInt_64> out;
        EncodeQOI(nullptr, out, &img);
        benchmark::DoNotOptimize(static_cast<Byte*>(out));
    }
    SetBytes(state, rgba.size());
}

void QoiEncodeReference(benchmark::State& state)
{
    const Bytes& rgba = Fixtures::Get().rgba8;
    qoi_desc desc = {side, side, 4, QOI_SRGB};
    for (auto _ : state)
    {
        int len = 0;
        void* encoded = qoi_encode(rgba.data(), &desc, &len);
        benchmark::DoNotOptimize(encoded);
        std::free(encoded);
    }
    SetBytes(state, rgba.size());
}

} // namespace

BENCHMARK(PngRGBA8Ours)->Name("Img/png_decode_rgba8/ulm")->Unit(benchmark::kMillisecond);
BENCHMARK(PngRGBA8Libpng)->Name("Img/png_decode_rgba8/libpng")->Unit(benchmark::kMillisecond);
BENCHMARK(PngRGBA8Spng)->Name("Img/png_decode_rgba8/spng")->Unit(benchmark::kMillisecond);
BENCHMARK(PngRGB16Ours)->Name("Img/png_decode_rgb16/ulm")->Unit(benchmark::kMillisecond);
BENCHMARK(PngRGB16Libpng)->Name("Img/png_decode_rgb16/libpng")->Unit(benchmark::kMillisecond);
BENCHMARK(PngRGB16Spng)->Name("Img/png_decode_rgb16/spng")->Unit(benchmark::kMillisecond);
BENCHMARK(QoiDecodeOurs)->Name("Img/qoi_decode_rgba8/ulm")->Unit(benchmark::kMillisecond);
BENCHMARK(QoiDecodeReference)->Name("Img/qoi_decode_rgba8/qoi")->Unit(benchmark::kMillisecond);
BENCHMARK(QoiEncodeOurs)->Name("Img/qoi_encode_rgba8/ulm")->Unit(benchmark::kMillisecond);
BENCHMARK(QoiEncodeReference)->Name("Img/qoi_encode_rgba8/qoi")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
