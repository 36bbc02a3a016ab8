#include "JsonPool.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define ULM_POOL_POISON(block, size) ASAN_POISON_MEMORY_REGION(block, size)
#define ULM_POOL_UNPOISON(block, size) ASAN_UNPOISON_MEMORY_REGION(block, size)
#else
#define ULM_POOL_POISON(block, size) ((void)(block), (void)(size))
#define ULM_POOL_UNPOISON(block, size) ((void)(block), (void)(size))
#endif

namespace ulm
{

namespace
{

// Chunks are aligned to their size, so a block finds its chunk's header by masking its address.
constexpr UInt_64 chunkSize = 32768;
constexpr UInt_64 align = alignof(std::max_align_t);

struct alignas(align) Chunk
{
    // Blocks not yet given back, plus a bias that the thread handing blocks out holds until the chunk is
    // full: it counts what it hands out privately and settles once, so taking a block needs no atomic.
    std::atomic<UInt_64> live;
};

constexpr UInt_64 bias = 1ull << 62;
static_assert(sizeof(Chunk) <= align, "the header fits the first block's alignment");

void Drop(Chunk* chunk, UInt_64 count)
{
    if (chunk->live.fetch_sub(count, std::memory_order_acq_rel) == count)
    {
        ULM_POOL_UNPOISON(chunk, chunkSize);
        chunk->~Chunk();
        std::free(chunk);
    }
}

// The chunk this thread hands blocks out of. Plain data, so that reaching it costs no call: the chunk is
// retired at the thread's exit by a second object, which only a refill touches.
struct Cursor
{
    Chunk* chunk;
    Byte* next;
    Byte* end;
    UInt_64 handed;
};

[[gnu::tls_model("initial-exec")]] thread_local Cursor cursor = {nullptr, nullptr, nullptr, 0};

// The chunk goes once its blocks are back; this thread takes no more from it.
void Retire(Cursor& c)
{
    if (c.chunk)
        Drop(c.chunk, bias - c.handed);
    c = {nullptr, nullptr, nullptr, 0};
}

struct Exit
{
    ~Exit() { Retire(cursor); }
};

bool Refill(Cursor& c)
{
    thread_local Exit atExit;
    (void)atExit;
    Retire(c);
    void* mem = std::aligned_alloc(chunkSize, chunkSize);
    if (!mem)
        return false;
    c.chunk = ::new (mem) Chunk{{bias}};
    c.next = static_cast<Byte*>(mem) + align;
    c.end = static_cast<Byte*>(mem) + chunkSize;
    ULM_POOL_POISON(c.next, static_cast<UInt_64>(c.end - c.next));
    return true;
}

} // namespace

void* JsonPool::Take(UInt_64 size) noexcept
{
    if (size > largest)
        return ::operator new(size, std::nothrow);
    size = size ? (size + align - 1) & ~(align - 1) : align;
    Cursor& c = cursor;
    if (static_cast<UInt_64>(c.end - c.next) < size && !Refill(c))
        return nullptr;
    Byte* block = c.next;
    c.next += size;
    ++c.handed;
    ULM_POOL_UNPOISON(block, size);
    return block;
}

void JsonPool::Give(void* block, UInt_64 size) noexcept
{
    if (!block)
        return;
    if (size > largest)
    {
        ::operator delete(block);
        return;
    }
    ULM_POOL_POISON(block, size ? (size + align - 1) & ~(align - 1) : align);
    Drop(reinterpret_cast<Chunk*>(reinterpret_cast<std::uintptr_t>(block) & ~(chunkSize - 1)), 1);
}

} // namespace ulm
