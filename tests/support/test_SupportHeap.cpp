// The support library's replaceable heap and the failing heap the other tests
// drive it with.
#include "FailingHeap.h"
#include "SupportHeap.h"
#include "SysUtility.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(SupportHeap, CallocRefusesAnOverflowingSize)
{
    // SIZE_MAX / 2 times 3 overflows size_t. A wrapped product would hand back a block far smaller
    // than asked, so null is required.
    EXPECT_EQ(nullptr, SupportHeap_Calloc(SIZE_MAX / 2, 3));
}

TEST(SupportHeap, ZeroSizesGiveBlocks)
{
    // Zero sizes must still give blocks that can be freed, and freeing null does nothing.
    void* a = SupportHeap_Malloc(0);
    void* b = SupportHeap_Calloc(0, 8);
    EXPECT_NE(nullptr, a);
    EXPECT_NE(nullptr, b);
    SupportHeap_Free(a);
    SupportHeap_Free(b);
    SupportHeap_Free(nullptr);
}

TEST(SupportHeap, FailsTheChosenAllocationOnlyAndRestores)
{
    {
        // Fails only the second allocation. SysUtility_Calloc goes through the same heap, so it is
        // call one, and Realloc is call three.
        FailingHeap heap(2);
        void* first = SysUtility_Calloc(16);
        void* second = SupportHeap_Malloc(16);
        void* third = SupportHeap_Realloc(first, 64);
        EXPECT_NE(nullptr, first);
        EXPECT_EQ(nullptr, second);
        EXPECT_NE(nullptr, third);
        EXPECT_TRUE(heap.Failed());
        EXPECT_EQ(3, heap.Calls());
        // The failed call adds no block, so only the reallocated one is outstanding.
        EXPECT_EQ(1u, heap.Live());
        SupportHeap_Free(third);
        EXPECT_EQ(0u, heap.Live());
    }
    // Leaving the scope restores the default hooks, whose malloc is the C library's.
    const SupportHeapHooks* hooks = SupportHeap_Hooks();
    EXPECT_EQ(reinterpret_cast<void*>(&malloc), reinterpret_cast<void*>(hooks->malloc));
}
