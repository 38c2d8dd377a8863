// The shims' static flavour, linked with the stand-ins: what needs the
// allocator seam, and the stand-ins' own answer.
#include <gtest/gtest.h>

#include <cstdlib>

#include "OrmentilLoader.h"
#include "Ormtl.h"
#include "ShimTestHooks.h"
#include "Tessant.h"
#include "TessantLoader.h"

namespace {

// Stands in for the loader's allocator while a test needs allocation to fail: every request gets
// no memory.
void* NoMemory(size_t, size_t)
{
    return nullptr;
}

// Puts the real allocator back however the test ends.
class AllocatorSwap {
public:
    // Copies the hook's current value into saved_ before the body overwrites it; hook_ is declared
    // first, so it is set before saved_ reads through it.
    explicit AllocatorSwap(void* (**hook)(size_t, size_t)) : hook_(hook), saved_(*hook) { *hook = NoMemory; }
    // Runs when the scope closes, even when a failed ASSERT returns early, so later tests get the
    // real allocator.
    ~AllocatorSwap() { *hook_ = saved_; }
    AllocatorSwap(const AllocatorSwap&) = delete;
    AllocatorSwap& operator=(const AllocatorSwap&) = delete;

private:
    void* (**hook_)(size_t, size_t);
    void* (*saved_)(size_t, size_t);
};

// A host sees slots of pointers; the table's own type does not matter here.
struct AllocationCase {
    const char* label;
    void* (**hook)(size_t, size_t);
    int32_t (*load)(void***);
    int32_t (*release)(void***);
    void* firstEntry;
};

const AllocationCase kAllocationCases[] = {
    {"TessantLoader", &TessantLoader_TestCalloc,
     [](void*** t) { return TessantLoader_LoadLibrary(reinterpret_cast<TessantFunctionTable**>(t)); },
     [](void*** t) { return TessantLoader_FreeLibrary(reinterpret_cast<TessantFunctionTable**>(t)); },
     reinterpret_cast<void*>(Tessant_Initial)},
    {"OrmentilLoader", &OrmentilLoader_TestCalloc,
     [](void*** t) { return OrmentilLoader_LoadLibrary(reinterpret_cast<OrmentilFunctionTable**>(t)); },
     [](void*** t) { return OrmentilLoader_FreeLibrary(reinterpret_cast<OrmentilFunctionTable**>(t)); },
     reinterpret_cast<void*>(Ormtl_Initial)},
};

TEST(DeviceShimAllocation, OutOfMemoryNullsTheTableAndLoadingWorksAfterwards)
{
    for (const AllocationCase& shim : kAllocationCases) {
        SCOPED_TRACE(shim.label);
        // Starts out pointing at itself, which is not null, so the check below proves the failed
        // load wrote nullptr rather than leaving the value alone.
        void** table = reinterpret_cast<void**>(&table);
        {
            AllocatorSwap swap(shim.hook);
            EXPECT_EQ(shim.load(&table), static_cast<int32_t>(0x80000002));
            EXPECT_EQ(table, nullptr);
        }
        // The swap's scope has ended and the real allocator is back; ASSERT stops the test before
        // table[1] is read from a table that failed to load.
        ASSERT_EQ(shim.load(&table), 0);
        EXPECT_EQ(table[1], shim.firstEntry);
        EXPECT_EQ(shim.release(&table), 0);
    }
}

TEST(TessantStandIn, EveryEntryPointRefusesWithItsCode)
{
    static_assert(TESSANT_E_NOT_SUPPORTED < 0, "a failure code");
// Expands once per name in the entry-point list, calling each with no arguments and naming it in
// any failure.
#define CALL(name) EXPECT_EQ(Tessant_##name(), TESSANT_E_NOT_SUPPORTED) << #name;
    TESSANT_ENTRY_POINTS(CALL)
#undef CALL
}

TEST(OrmtlStandIn, EntryPointsOfEveryWidthRefuseWithItsCode)
{
    static_assert(ORMTL_E_NOT_SUPPORTED < 0, "a failure code");
    static_assert(ORMTL_E_NOT_SUPPORTED != TESSANT_E_NOT_SUPPORTED, "each stand-in has its own");
    EXPECT_EQ(Ormtl_Release(0), ORMTL_E_NOT_SUPPORTED);
    EXPECT_EQ(Ormtl_Initial(0, 0), ORMTL_E_NOT_SUPPORTED);
    EXPECT_EQ(Ormtl_UartReadAFWrite(0, 0, 0, 0, 0, 0, 0, 0), ORMTL_E_NOT_SUPPORTED);
    EXPECT_EQ(Ormtl_SetDeviceProperty(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), ORMTL_E_NOT_SUPPORTED);
}

}  // namespace
