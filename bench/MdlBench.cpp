// One mesh of a million vertices and three million indices, 64 MB of UXM: decoded from and encoded to memory
// beside a memcpy of the same bytes into a fresh buffer, and loaded from a file in the page cache as
// Mdl(path) does, beside a plain read() of the file into a fresh buffer. Nothing tunes the allocator: blocks
// this large come fresh from the kernel on every allocation, for ours and the floors alike, as they do in
// any program; a copy into pages mapped already is shown too, to tell the copy from the page faults.
#include "BenchFiles.h"

#include "ulm/io/mdl/Mdl.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace ulm;

namespace
{

constexpr UInt_64 vertexCount = 1000000;
constexpr UInt_64 indexCount = 3000000;

const MdlCodec codec("Ulmarin Model", "uxm", Endianness::LE, EncodeUXM, DecodeUXM);

// One mesh of a million vertices with varied values and three million indices, and the bytes it encodes to.
struct Fixture
{
    Mdl mdl;
    Serializer<UInt_64> bytes;
    std::vector<Byte> copy;
    std::string path;

    Fixture()
    {
        Array<Vertex_f, UInt_64> vertices(vertexCount);
        for (UInt_64 i = 0; i < vertexCount; ++i)
        {
            const float f = static_cast<float>(i);
            vertices[i] = Vertex_f(Vec3_f(f, f * 0.5f, -f), Vec3_f(0.0f, 1.0f, 0.0f), Vec2_f(f / vertexCount, 0.5f));
            vertices[i].bones = Vec4<UInt_8>(static_cast<UInt_8>(i), 1, 2, 3);
            vertices[i].weights = Vec4<float>(0.25f, 0.25f, 0.25f, 0.25f);
        }
        Array<UInt_32, UInt_64> indices(indexCount);
        for (UInt_64 i = 0; i < indexCount; ++i)
            indices[i] = static_cast<UInt_32>((i * 7919) % vertexCount);
        mdl = Mdl("bench", Array<Mesh, UInt_64>({Mesh("mesh", std::move(vertices), std::move(indices))}));
        EncodeUXM(&codec, bytes, &mdl);
        copy.resize(bytes.Size());
        path = bench::CachedFile("bench.uxm", static_cast<const Byte*>(bytes), bytes.Size());
    }
};

Fixture& Get()
{
    static Fixture fixture;
    return fixture;
}

void Decode(benchmark::State& state)
{
    Fixture& f = Get();
    for (auto _ : state)
    {
        f.bytes.SetOffset(0);
        Mdl mdl;
        if (!DecodeUXM(&codec, f.bytes, &mdl))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(mdl.GetMeshes()[0].GetVertices()[vertexCount - 1].pos.x);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes.Size()));
}

void Encode(benchmark::State& state)
{
    Fixture& f = Get();
    for (auto _ : state)
    {
        Serializer<UInt_64> out;
        EncodeUXM(&codec, out, &f.mdl);
        benchmark::DoNotOptimize(static_cast<Byte*>(out)[out.Size() - 1]);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes.Size()));
}

// The floor for either direction: the same bytes copied into a fresh buffer, as a decoder or encoder that
// hands its result over must at least pay.
void Copy(benchmark::State& state)
{
    Fixture& f = Get();
    for (auto _ : state)
    {
        Byte* to = static_cast<Byte*>(std::malloc(f.bytes.Size()));
        std::memcpy(to, static_cast<const Byte*>(f.bytes), f.bytes.Size());
        benchmark::DoNotOptimize(to);
        benchmark::ClobberMemory();
        std::free(to);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes.Size()));
}

// The same copy into the fixture's buffer, whose pages are mapped already: what the copy costs without the
// kernel's page faults, for telling those apart.
void CopyInPlace(benchmark::State& state)
{
    Fixture& f = Get();
    for (auto _ : state)
    {
        std::memcpy(f.copy.data(), static_cast<const Byte*>(f.bytes), f.bytes.Size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes.Size()));
}

void LoadUlm(benchmark::State& state)
{
    Fixture& f = Get();
    if (f.path.empty())
        state.SkipWithError("no file in the scratch folder");
    for (auto _ : state)
    {
        Mdl mdl(Str_8(f.path.c_str()));
        if (mdl.GetMeshes().Size() != 1 || mdl.GetMeshes()[0].GetVertices().Size() != vertexCount)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(mdl.GetMeshes()[0].GetVertices()[vertexCount - 1].pos.x);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes.Size()));
}

void LoadRead(benchmark::State& state)
{
    Fixture& f = Get();
    if (f.path.empty())
        state.SkipWithError("no file in the scratch folder");
    for (auto _ : state)
    {
        size_t size = 0;
        void* bytes = bench::ReadWhole(f.path, &size);
        if (!bytes)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(bytes);
        benchmark::ClobberMemory();
        std::free(bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes.Size()));
}

} // namespace

BENCHMARK(Decode)->Name("Mdl/decode_1M/ulm")->Unit(benchmark::kMillisecond);
BENCHMARK(Copy)->Name("Mdl/decode_1M/memcpy")->Unit(benchmark::kMillisecond);
BENCHMARK(CopyInPlace)->Name("Mdl/decode_1M/memcpy_mapped")->Unit(benchmark::kMillisecond);
BENCHMARK(Encode)->Name("Mdl/encode_1M/ulm")->Unit(benchmark::kMillisecond);
BENCHMARK(Copy)->Name("Mdl/encode_1M/memcpy")->Unit(benchmark::kMillisecond);
BENCHMARK(CopyInPlace)->Name("Mdl/encode_1M/memcpy_mapped")->Unit(benchmark::kMillisecond);
BENCHMARK(LoadUlm)->Name("Mdl/file_1M/ulm")->Unit(benchmark::kMillisecond);
BENCHMARK(LoadRead)->Name("Mdl/file_1M/read")->Unit(benchmark::kMillisecond);

// The codec an application has from the framework's entry, which this program replaces.
int main(int argc, char** argv)
{
    Mdl::AddCodec(codec);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The fixture before the first case, whichever case comes first, so that the heap has the same past on
    // every run.
    Get();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
