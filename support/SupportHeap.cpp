// The support library's heap: the C library's, or a test's replacement.
#include "SupportHeap.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// The default table, which points at the C library's allocator.
const SupportHeapHooks kLibcHooks = {malloc, realloc, free};

// Holds a copy of the caller's hooks, so the caller's struct need not outlive the call.
SupportHeapHooks g_installed;
// Atomic so a thread that allocates sees either table whole.
std::atomic<const SupportHeapHooks*> g_hooks{&kLibcHooks};

}  // namespace

void SupportHeap_SetHooks(const SupportHeapHooks* hooks)
{
    // A table missing any of its three functions restores the C library's, so a null pointer is
    // never called.
    if (hooks == nullptr || hooks->malloc == nullptr || hooks->realloc == nullptr || hooks->free == nullptr) {
        g_hooks.store(&kLibcHooks);
        return;
    }
    g_installed = *hooks;
    g_hooks.store(&g_installed);
}

const SupportHeapHooks* SupportHeap_Hooks(void)
{
    return g_hooks.load();
}

void* SupportHeap_Malloc(size_t size)
{
    // Size 0 becomes 1, so every successful call returns a distinct block.
    return g_hooks.load()->malloc(size == 0 ? 1 : size);
}

void* SupportHeap_Calloc(size_t count, size_t size)
{
    // Products that overflow size_t are refused: with a 64-bit size_t, count 2^62 and size 8 give
    // NULL.
    if (size != 0 && count > SIZE_MAX / size) {
        return nullptr;
    }
    size_t bytes = count * size;
    void* block = SupportHeap_Malloc(bytes);
    if (block != nullptr) {
        // A zero-byte request got a one-byte block from SupportHeap_Malloc, and that byte is
        // cleared too.
        memset(block, 0, bytes == 0 ? 1 : bytes);
    }
    return block;
}

void* SupportHeap_Realloc(void* block, size_t size)
{
    return g_hooks.load()->realloc(block, size == 0 ? 1 : size);
}

void SupportHeap_Free(void* block)
{
    // NULL never reaches the hooks' free.
    if (block != nullptr) {
        g_hooks.load()->free(block);
    }
}
