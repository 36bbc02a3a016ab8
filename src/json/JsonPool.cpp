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

// The chunk this thread hands blocks out of.
struct Cursor
{
    Chunk* chunk = nullptr;
    Byte* next = nullptr;
    Byte* end = nullptr;
    UInt_64 handed = 0;

    // The chunk goes once its blocks are back; this thread takes no more from it.
    void Retire()
    {
        if (chunk)
            Drop(chunk, bias - handed);
        chunk = nullptr;
        next = nullptr;
        end = nullptr;
        handed = 0;
    }

    bool Refill()
    {
        Retire();
        void* mem = std::aligned_alloc(chunkSize, chunkSize);
        if (!mem)
            return false;
        chunk = ::new (mem) Chunk{{bias}};
        next = static_cast<Byte*>(mem) + align;
        end = static_cast<Byte*>(mem) + chunkSize;
        ULM_POOL_POISON(next, static_cast<UInt_64>(end - next));
        return true;
    }

    ~Cursor() { Retire(); }
};

thread_local Cursor cursor;

} // namespace

void* JsonPool::Take(UInt_64 size) noexcept
{
    if (size > largest)
        return ::operator new(size, std::nothrow);
    size = size ? (size + align - 1) & ~(align - 1) : align;
    Cursor& c = cursor;
    if (static_cast<UInt_64>(c.end - c.next) < size && !c.Refill())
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
