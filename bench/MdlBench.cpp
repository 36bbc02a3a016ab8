#include "ulm/io/mdl/Mdl.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <malloc.h>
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

// The floor for either direction: the same bytes copied into a buffer that is already in place.
void Copy(benchmark::State& state)
{
    Fixture& f = Get();
    for (auto _ : state)
    {
        std::memcpy(f.copy.data(), static_cast<const Byte*>(f.bytes), f.bytes.Size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes.Size()));
}

} // namespace

BENCHMARK(Decode)->Name("Mdl/decode_1M/ulm")->Unit(benchmark::kMillisecond);
BENCHMARK(Copy)->Name("Mdl/decode_1M/memcpy")->Unit(benchmark::kMillisecond);
BENCHMARK(Encode)->Name("Mdl/encode_1M/ulm")->Unit(benchmark::kMillisecond);
BENCHMARK(Copy)->Name("Mdl/encode_1M/memcpy")->Unit(benchmark::kMillisecond);

// Blocks this large normally come fresh from the kernel on every allocation, and zeroing those pages costs
// more than the copy itself on this machine; keeping freed memory in the heap lets every case, ours and
// memcpy alike, run on pages that are already mapped, so the ratios measure the work of the codec.
int main(int argc, char** argv)
{
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
