// The writers against their peers on the same samples in memory: EncodePNG against libpng's writer with all
// its defaults, on the 2048 by 2048 8-bit RGBA photo fixture of the image benchmark (fractal plasma from
// ImageMagick with a vertical alpha gradient; a synthetic pattern when it is missing), each case reporting
// the file size it makes as the "bytes" counter; EncodeWAV against libsndfile on 60 s of 48 kHz stereo.

#include "ulm/io/audio/Audio.h"
#include "ulm/io/img/Img.h"
#include "ulm/io/img/PNG.h"

#include <benchmark/benchmark.h>
#include <png.h>
#include <sndfile.h>

#include <cmath>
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

// The ImageMagick command in Photo spells out 2048 by itself, so change both together; otherwise
// its output fails the size check and the synthetic pattern is used without a word.
constexpr UInt_32 side = 2048;

const Img& Photo()
{
    // Built on the first call and kept. Both PNG cases call this before their loops, so making the
    // picture is never timed.
    static const Img photo = []
    {
        // The process id in the name keeps two runs at the same time from writing over each
        // other's file.
        const std::string path =
            (std::filesystem::temp_directory_path() / ("ulm-encodebench-" + std::to_string(getpid()))).string();
        const std::string cmd = "convert -size 2048x2048 -seed 1 plasma:fractal -blur 0x1 \\( -size 2048x2048 "
                                "gradient: \\) -alpha off -compose CopyOpacity -composite -depth 8 rgba:" +
                                path + " >/dev/null 2>&1";
        Bytes raw;
        if (std::system(cmd.c_str()) == 0)
        {
            std::ifstream in(path, std::ios::binary);
            raw.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        std::remove(path.c_str());
        // Expects 2048 * 2048 * 4 = 16777216 bytes. A failed command leaves raw empty, so that and
        // a truncated picture both end up here.
        if (raw.size() != size_t(side) * side * 4)
        {
            raw.resize(size_t(side) * side * 4);
            UInt_32 seed = 1;
            for (size_t i = 0; i < raw.size(); ++i)
            {
                seed = seed * 1664525u + 1013904223u;
                const size_t x = (i / 4) % side, y = i / 4 / side;
                // Each channel gets its own slopes, and the seed's top two bits add noise of 0 to
                // 3. For x = 90, y = 40 and channel 1: 90 * 2 / 9 = 20, 40 / 4 = 10 and (90 ^ 40)
                // >> 5 = 3, so 33 plus the noise. Larger sums wrap at 256.
                raw[i] = Byte(x * (i % 4 + 1) / 9 + y / (i % 4 + 3) + ((x ^ y) >> 5) + (seed >> 30));
            }
        }
        return Img("photo", 1, 4, Vec2_u64(side, side), raw.data());
    }();
    return photo;
}

void PngEncodeOurs(benchmark::State& state)
{
    const Img& photo = Photo();
    UInt_64 bytes = 0;
    for (auto _ : state)
    {
        // A fresh output for each pass, so growing the buffer counts in the time, as it does for
        // the vector in the libpng case.
        Serializer<UInt_64> out;
        if (!EncodePNG(nullptr, out, &photo))
            state.SkipWithError("EncodePNG failed");
        bytes = out.Size();
        benchmark::DoNotOptimize(static_cast<Byte*>(out));
    }
    state.counters["bytes"] = double(bytes);
}

// libpng hands over the file in pieces, in order; the io pointer is the vector given to
// png_set_write_fn.
void AppendToBytes(png_structp png, png_bytep data, png_size_t length)
{
    Bytes* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void PngEncodeLibpng(benchmark::State& state)
{
    const Img& photo = Photo();
    const Byte* pixels = photo;
    UInt_64 bytes = 0;
    for (auto _ : state)
    {
        Bytes out;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        // With no error handlers given, libpng reports a failure by jumping back here, so this
        // must be set before the calls below.
        if (setjmp(png_jmpbuf(png)))
        {
            state.SkipWithError("libpng failed");
            png_destroy_write_struct(&png, &info);
            return;
        }
        png_set_write_fn(png, &out, AppendToBytes, nullptr);
        png_set_IHDR(png, info, side, side, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        // Rows lie back to back, 8192 bytes each, so row 3 starts at byte 24576.
        for (UInt_32 y = 0; y < side; ++y)
            png_write_row(png, const_cast<Byte*>(pixels + size_t(y) * side * 4));
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = double(bytes);
}

constexpr UInt_64 rate = 48000;
// 2880000 frames, each holding one sample per channel.
constexpr UInt_64 frames = rate * 60;

const Audio& Sound()
{
    static const Audio sound = []
    {
        std::vector<SInt_16> samples(frames * 2);
        for (UInt_64 i = 0; i < frames; ++i)
        {
            // Left and right alternate, so frame 5 fills samples 10 and 11. The peaks of 12000 and
            // 9000 stay well inside 16 bits, so the casts cannot overflow.
            samples[2 * i] = SInt_16(12000 * std::sin(double(i) * 0.031));
            samples[2 * i + 1] = SInt_16(9000 * std::sin(double(i) * 0.017));
        }
        return Audio("tone", rate, DataType::SINT_16, 2, frames, reinterpret_cast<const Byte*>(samples.data()));
    }();
    return sound;
}

void WavEncodeOurs(benchmark::State& state)
{
    const Audio& sound = Sound();
    for (auto _ : state)
    {
        Serializer<UInt_64> out;
        if (!EncodeWAV(nullptr, out, &sound))
            state.SkipWithError("EncodeWAV failed");
        benchmark::DoNotOptimize(static_cast<Byte*>(out));
    }
}

// A growing file in memory for libsndfile's callbacks; reads, writes and seeks all share the one
// position.
struct Memory
{
    Bytes data;
    sf_count_t pos = 0;
};

sf_count_t MemLength(void* user)
{
    return sf_count_t(static_cast<Memory*>(user)->data.size());
}

sf_count_t MemSeek(sf_count_t offset, int whence, void* user)
{
    Memory* m = static_cast<Memory*>(user);
    m->pos = whence == SEEK_SET ? offset : whence == SEEK_CUR ? m->pos + offset : sf_count_t(m->data.size()) + offset;
    return m->pos;
}

sf_count_t MemRead(void* ptr, sf_count_t count, void* user)
{
    Memory* m = static_cast<Memory*>(user);
    // A read near the end is cut short: with 100 bytes held and the position at 90, asking for 20
    // gives 10.
    const sf_count_t n = std::min<sf_count_t>(count, sf_count_t(m->data.size()) - m->pos);
    std::memcpy(ptr, m->data.data() + m->pos, size_t(n));
    m->pos += n;
    return n;
}

sf_count_t MemWrite(const void* ptr, sf_count_t count, void* user)
{
    Memory* m = static_cast<Memory*>(user);
    // Grows only when the write passes the end, and never shrinks. libsndfile goes back to rewrite
    // the header once the length is known, and the samples after it must survive that.
    if (size_t(m->pos + count) > m->data.size())
        m->data.resize(size_t(m->pos + count));
    std::memcpy(m->data.data() + m->pos, ptr, size_t(count));
    m->pos += count;
    return count;
}

sf_count_t MemTell(void* user)
{
    return static_cast<Memory*>(user)->pos;
}

void WavEncodeSndfile(benchmark::State& state)
{
    const Audio& sound = Sound();
    // Sound holds interleaved 16-bit samples, the layout sf_writef_short takes; its count is in
    // frames, not samples.
    const SInt_16* samples = reinterpret_cast<const SInt_16*>(static_cast<const Byte*>(sound));
    SF_VIRTUAL_IO io = {MemLength, MemSeek, MemRead, MemWrite, MemTell};
    for (auto _ : state)
    {
        Memory mem;
        SF_INFO info = {};
        // When writing, libsndfile takes the format from these fields, so they must be filled
        // before the open.
        info.samplerate = int(rate);
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &mem);
        if (!file || sf_writef_short(file, samples, sf_count_t(frames)) != sf_count_t(frames))
            state.SkipWithError("libsndfile failed");
        // Closing finishes the header, so it belongs to the timed work and must come while mem
        // still exists.
        sf_close(file);
        benchmark::DoNotOptimize(mem.data.data());
    }
}

} // namespace

BENCHMARK(PngEncodeOurs)->Name("Encode/png_encode_rgba8/ulm")->Unit(benchmark::kMillisecond);
BENCHMARK(PngEncodeLibpng)->Name("Encode/png_encode_rgba8/libpng")->Unit(benchmark::kMillisecond);
BENCHMARK(WavEncodeOurs)->Name("Encode/wav_encode/ulm")->Unit(benchmark::kMicrosecond);
BENCHMARK(WavEncodeSndfile)->Name("Encode/wav_encode/sndfile")->Unit(benchmark::kMicrosecond);

// No codecs are registered, since the cases call the encoders directly. Fixtures are made by the
// first case that needs them, so a filtered run skips the others.
BENCHMARK_MAIN();
