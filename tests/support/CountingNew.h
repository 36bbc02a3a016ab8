// Replaces every form of the global new and delete, so that no allocation of the test program bypasses a
// count and every block is freed as it was made. Include it in one file of a test program, which defines
// NoteAllocation.
#pragma once

#include <cstdlib>
#include <new>

// Called with the size of every allocation, from any thread.
void NoteAllocation(std::size_t bytes) noexcept;

void* operator new(std::size_t bytes)
{
    NoteAllocation(bytes);
    if (void* p = std::malloc(bytes ? bytes : 1))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t bytes)
{
    return operator new(bytes);
}

void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept
{
    NoteAllocation(bytes);
    return std::malloc(bytes ? bytes : 1);
}

void* operator new[](std::size_t bytes, const std::nothrow_t& tag) noexcept
{
    return operator new(bytes, tag);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
