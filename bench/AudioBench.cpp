// A minute of 48 kHz stereo 16-bit audio as WAV and as UXA bytes. In memory: decoded by us and by libsndfile
// through its virtual I/O from the same bytes, and written and read as UXA beside a memcpy. From a file in the
// page cache, as an application loads it: Audio(path) beside libsndfile's sf_open and sf_readf_short, and
// beside a plain read() of the file into a fresh buffer, the floor of any loader.
#include "BenchFiles.h"

#include "ulm/io/audio/Audio.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace ulm;

namespace
{

constexpr UInt_32 rate = 48000;
constexpr UInt_16 channels = 2;
constexpr UInt_64 frames = 60ull * rate;

void Put(std::vector<Byte>& out, UInt_64 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<Byte>(value >> (8 * i)));
}

// A tone with some noise, so the samples and the peak are not trivially predictable.
std::vector<Byte> MakeWav()
{
    std::vector<Byte> samples;
    samples.reserve(frames * channels * 2);
    UInt_32 noise = 12345;
    for (UInt_64 f = 0; f < frames; ++f)
        for (UInt_16 c = 0; c < channels; ++c)
        {
            noise = noise * 1664525u + 1013904223u;
            double v = 20000.0 * std::sin(static_cast<double>(f) * (c ? 0.031 : 0.057)) +
                       static_cast<double>(static_cast<SInt_32>(noise >> 20) - 2048);
            Put(samples, static_cast<UInt_16>(static_cast<SInt_16>(v)), 2);
        }
    std::vector<Byte> wav = {'R', 'I', 'F', 'F'};
    Put(wav, 4 + 8 + 16 + 8 + samples.size(), 4);
    for (char ch : {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '})
        wav.push_back(static_cast<Byte>(ch));
    Put(wav, 16, 4);
    Put(wav, 1, 2);
    Put(wav, channels, 2);
    Put(wav, rate, 4);
    Put(wav, rate * channels * 2, 4);
    Put(wav, channels * 2, 2);
    Put(wav, 16, 2);
    for (char ch : {'d', 'a', 't', 'a'})
        wav.push_back(static_cast<Byte>(ch));
    Put(wav, samples.size(), 4);
    wav.insert(wav.end(), samples.begin(), samples.end());
    return wav;
}

const std::vector<Byte>& Wav()
{
    static const std::vector<Byte> wav = MakeWav();
    return wav;
}

const AudioCodec wavCodec("Waveform Audio", "wav", Endianness::LE, nullptr, DecodeWAV, LoadWAV);
const AudioCodec uxaCodec("Ulmarin Audio", "uxa", Endianness::LE, EncodeUXA, DecodeUXA, LoadUXA);

const Audio& Decoded()
{
    static const Audio audio = []
    {
        Serializer<UInt_64> in(Endianness::LE, Wav().data(), Wav().size(), 0);
        Audio a;
        wavCodec.Decode(in, &a);
        return a;
    }();
    return audio;
}

void WavDecodeUlm(benchmark::State& state)
{
    Serializer<UInt_64> in(Endianness::LE, Wav().data(), Wav().size(), 0);
    for (auto _ : state)
    {
        in.SetOffset(0);
        Audio out;
        if (!wavCodec.Decode(in, &out))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(static_cast<const Byte*>(out));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Wav().size()));
}

struct Memory
{
    const Byte* data;
    sf_count_t size;
    sf_count_t pos;
};

sf_count_t MemLength(void* user)
{
    return static_cast<Memory*>(user)->size;
}

sf_count_t MemSeek(sf_count_t offset, int whence, void* user)
{
    Memory* m = static_cast<Memory*>(user);
    sf_count_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? m->pos + offset : m->size + offset;
    if (to < 0 || to > m->size)
        return -1;
    m->pos = to;
    return to;
}

sf_count_t MemRead(void* ptr, sf_count_t count, void* user)
{
    Memory* m = static_cast<Memory*>(user);
    sf_count_t n = count < m->size - m->pos ? count : m->size - m->pos;
    std::memcpy(ptr, m->data + m->pos, static_cast<size_t>(n));
    m->pos += n;
    return n;
}

sf_count_t MemWrite(const void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t MemTell(void* user)
{
    return static_cast<Memory*>(user)->pos;
}

// The peer's users read every frame into a buffer of their own; a fresh one each time, as our loads
// allocate their audio each time.
void ReadAllAndClose(benchmark::State& state, SNDFILE* file, const SF_INFO& info)
{
    short* samples = new short[static_cast<size_t>(info.frames * info.channels)];
    if (sf_readf_short(file, samples, info.frames) != info.frames)
        state.SkipWithError("short read");
    benchmark::DoNotOptimize(samples);
    benchmark::ClobberMemory();
    delete[] samples;
    sf_close(file);
}

void WavDecodeSndfile(benchmark::State& state)
{
    SF_VIRTUAL_IO io = {MemLength, MemSeek, MemRead, MemWrite, MemTell};
    for (auto _ : state)
    {
        Memory mem = {Wav().data(), static_cast<sf_count_t>(Wav().size()), 0};
        SF_INFO info = {};
        SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &mem);
        if (!file)
        {
            state.SkipWithError("sf_open_virtual failed");
            break;
        }
        ReadAllAndClose(state, file, info);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Wav().size()));
}

void UxaEncodeUlm(benchmark::State& state)
{
    const Audio& audio = Decoded();
    for (auto _ : state)
    {
        Serializer<UInt_64> out;
        uxaCodec.Encode(out, &audio);
        benchmark::DoNotOptimize(static_cast<const Byte*>(out));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * audio.GetSize()));
}

void UxaDecodeUlm(benchmark::State& state)
{
    Serializer<UInt_64> in;
    uxaCodec.Encode(in, &Decoded());
    for (auto _ : state)
    {
        in.SetOffset(0);
        Audio out;
        if (!uxaCodec.Decode(in, &out))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(static_cast<const Byte*>(out));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Decoded().GetSize()));
}

// The floor for both UXA directions: the samples copied once into a buffer that already exists.
void UxaMemcpy(benchmark::State& state)
{
    const Audio& audio = Decoded();
    std::vector<Byte> dst(audio.GetSize());
    for (auto _ : state)
    {
        std::memcpy(dst.data(), static_cast<const Byte*>(audio), audio.GetSize());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * audio.GetSize()));
}

const std::string& WavFile()
{
    static const std::string path = bench::CachedFile("bench.wav", Wav().data(), Wav().size());
    return path;
}

const std::string& UxaFile()
{
    static const std::string path = []
    {
        Serializer<UInt_64> bytes;
        uxaCodec.Encode(bytes, &Decoded());
        return bench::CachedFile("bench.uxa", static_cast<const Byte*>(bytes), bytes.Size());
    }();
    return path;
}

// As an application loads audio: the registered codec of the extension, the whole file read, decoded.
void LoadUlm(benchmark::State& state, const std::string& path)
{
    if (path.empty())
        state.SkipWithError("no file in the scratch folder");
    for (auto _ : state)
    {
        Audio audio(Str_8(path.c_str()));
        if (audio.GetFrameCount() != frames)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(static_cast<const Byte*>(audio));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frames * channels * 2));
}

void WavFileUlm(benchmark::State& state)
{
    LoadUlm(state, WavFile());
}

void UxaFileUlm(benchmark::State& state)
{
    LoadUlm(state, UxaFile());
}

void WavFileSndfile(benchmark::State& state)
{
    const std::string& path = WavFile();
    if (path.empty())
        state.SkipWithError("no file in the scratch folder");
    for (auto _ : state)
    {
        SF_INFO info = {};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        if (!file)
        {
            state.SkipWithError("sf_open failed");
            break;
        }
        ReadAllAndClose(state, file, info);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frames * channels * 2));
}

void ReadFile(benchmark::State& state, const std::string& path)
{
    if (path.empty())
        state.SkipWithError("no file in the scratch folder");
    size_t size = 0;
    for (auto _ : state)
    {
        void* bytes = bench::ReadWhole(path, &size);
        if (!bytes)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(bytes);
        benchmark::ClobberMemory();
        std::free(bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void WavFileRead(benchmark::State& state)
{
    ReadFile(state, WavFile());
}

void UxaFileRead(benchmark::State& state)
{
    ReadFile(state, UxaFile());
}

} // namespace

BENCHMARK(WavDecodeUlm)->Name("Audio/wav_decode/ulm")->Unit(benchmark::kMicrosecond);
BENCHMARK(WavDecodeSndfile)->Name("Audio/wav_decode/sndfile")->Unit(benchmark::kMicrosecond);
BENCHMARK(UxaEncodeUlm)->Name("Audio/uxa_encode/ulm")->Unit(benchmark::kMicrosecond);
BENCHMARK(UxaMemcpy)->Name("Audio/uxa_encode/memcpy")->Unit(benchmark::kMicrosecond);
BENCHMARK(UxaDecodeUlm)->Name("Audio/uxa_decode/ulm")->Unit(benchmark::kMicrosecond);
BENCHMARK(UxaMemcpy)->Name("Audio/uxa_decode/memcpy")->Unit(benchmark::kMicrosecond);
BENCHMARK(WavFileUlm)->Name("Audio/wav_file/ulm")->Unit(benchmark::kMicrosecond);
BENCHMARK(WavFileSndfile)->Name("Audio/wav_file/sndfile")->Unit(benchmark::kMicrosecond);
BENCHMARK(WavFileRead)->Name("Audio/wav_file/read")->Unit(benchmark::kMicrosecond);
BENCHMARK(UxaFileUlm)->Name("Audio/uxa_file/ulm")->Unit(benchmark::kMicrosecond);
BENCHMARK(UxaFileRead)->Name("Audio/uxa_file/read")->Unit(benchmark::kMicrosecond);

// The codecs an application has from the framework's entry, which this program replaces.
int main(int argc, char** argv)
{
    Audio::AddCodec(wavCodec);
    Audio::AddCodec(uxaCodec);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Every fixture before the first case, whichever case comes first: what the heap went through before
    // (glibc raises its thresholds for returning memory as blocks are freed) then is the same on every run.
    if (WavFile().empty() || UxaFile().empty())
        std::fprintf(stderr, "No scratch files: the cases that load from a file will fail.\n");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
