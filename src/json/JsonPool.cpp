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

struct Spare
{
    Spare* next;
};

// Blocks of a chunk that came back while it is still being handed out, by size, to be handed out again: an
// object or array that grows leaves its smaller block behind, and the next one of that size takes it.
// Listed blocks count as given back; only the thread handing the chunk out touches the lists, and they
// go with the chunk.
constexpr UInt_64 classes = JsonPool::largest / align + 1;

struct alignas(align) Chunk
{
    // Blocks not yet given back, plus a bias that the thread handing blocks out holds until the chunk is
    // full: it counts what it hands out privately and settles once, so taking a block needs no atomic.
    std::atomic<UInt_64> live;
    Spare* spares[classes];
};

constexpr UInt_64 bias = 1ull << 62;
constexpr UInt_64 header = (sizeof(Chunk) + align - 1) & ~(align - 1);
static_assert(header * 8 <= chunkSize, "the header leaves most of a chunk for blocks");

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
    // Blocks of another chunk given back on this thread and not yet counted off it: a tree is freed in
    // about the order it was made, so runs of blocks from one chunk cost one atomic update, not one each.
    Chunk* owed;
    UInt_64 owedCount;
    // Past the thread's exit nothing would settle a debt, so blocks are counted off one by one.
    bool exited;
};

[[gnu::tls_model("initial-exec")]] thread_local Cursor cursor = {nullptr, nullptr, nullptr, 0, nullptr, 0, false};

void Settle(Cursor& c)
{
    if (c.owed)
        Drop(c.owed, c.owedCount);
    c.owed = nullptr;
    c.owedCount = 0;
}

// The chunk goes once its blocks are back; this thread takes no more from it.
void Retire(Cursor& c)
{
    if (c.chunk)
        Drop(c.chunk, bias - c.handed);
    c.chunk = nullptr;
    c.next = nullptr;
    c.end = nullptr;
    c.handed = 0;
}

struct Exit
{
    ~Exit()
    {
        Settle(cursor);
        Retire(cursor);
        cursor.exited = true;
    }
};

// The first refill or debt of a thread makes sure that its exit settles both.
void AtExit()
{
    thread_local Exit atExit;
    (void)atExit;
}

// A block of a chunk other than the one handed out: counted off at once when it breaks a run.
void Owe(Cursor& c, Chunk* chunk)
{
    if (chunk == c.owed)
    {
        ++c.owedCount;
        return;
    }
    if (c.exited)
    {
        Drop(chunk, 1);
        return;
    }
    AtExit();
    Settle(c);
    c.owed = chunk;
    c.owedCount = 1;
}

bool Refill(Cursor& c)
{
    AtExit();
    Retire(c);
    void* mem = std::aligned_alloc(chunkSize, chunkSize);
    if (!mem)
        return false;
    c.chunk = ::new (mem) Chunk{{bias}, {}};
    c.next = static_cast<Byte*>(mem) + header;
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
    Spare** spare = c.chunk ? &c.chunk->spares[size / align] : nullptr;
    if (spare && *spare)
    {
        Byte* block = reinterpret_cast<Byte*>(*spare);
        ULM_POOL_UNPOISON(block, size);
        *spare = (*spare)->next;
        ++c.handed;
        return block;
    }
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
    size = size ? (size + align - 1) & ~(align - 1) : align;
    Chunk* chunk = reinterpret_cast<Chunk*>(reinterpret_cast<std::uintptr_t>(block) & ~(chunkSize - 1));
    Cursor& c = cursor;
    if (chunk == c.chunk)
    {
        Spare*& spare = chunk->spares[size / align];
        spare = ::new (block) Spare{spare};
        --c.handed;
        ULM_POOL_POISON(block, size);
        return;
    }
    ULM_POOL_POISON(block, size);
    Owe(c, chunk);
}

void JsonPool::Settle() noexcept
{
    ulm::Settle(cursor);
}

} // namespace ulm
