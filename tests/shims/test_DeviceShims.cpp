// The shipped shims, loaded with dlopen the way an outside host loads them.
// Nothing of ours is linked into this program, so each test sees the
// libraries only through the dynamic linker.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

// Pairs a slot of the shim's table with the outside library export expected in that slot.
struct SlotName {
    size_t slot;
    const char* name;
};

// Names slots 1 to 53 and 57 to 63. The table has 64 slots, so slots 0, 54, 55 and 56 must stay
// empty.
const SlotName kTessantSlots[] = {
    {1, "Tessant_Initial"},
    {2, "Tessant_Release"},
    {3, "Tessant_GetVersionInfo"},
    {4, "Tessant_CreateDevice"},
    {5, "Tessant_DeleteDevice"},
    {6, "Tessant_StopRequest"},
    {7, "Tessant_SetDeviceProperty"},
    {8, "Tessant_SetDevicePropertyEX"},
    {9, "Tessant_OpenDeviceBlock"},
    {10, "Tessant_OpenDeviceLiteBlock"},
    {11, "Tessant_UpdateLocalConfigBlock"},
    {12, "Tessant_UpdateRemoteConfigBlock"},
    {13, "Tessant_UpdateRemoteConfigBlockEX"},
    {14, "Tessant_SendPTZCommandBlock"},
    {15, "Tessant_MoveCameraBlock"},
    {16, "Tessant_MoveCameraBlockEX"},
    {17, "Tessant_UartWriteBlock"},
    {18, "Tessant_UartReadBlock"},
    {19, "Tessant_GetDIStatusBlock"},
    {20, "Tessant_GetDOStatusBlock"},
    {21, "Tessant_SetDOStatusBlock"},
    {22, "Tessant_SendHttpCommandBlock"},
    {23, "Tessant_SendHttpCommandReadBlock"},
    {24, "Tessant_ReadDataBlock"},
    {25, "Tessant_GetMotionDetectionInfoBlock"},
    {26, "Tessant_SetMotionDetectionInfoBlock"},
    {27, "Tessant_GetPrivateMaskInfoBlock"},
    {28, "Tessant_SetPrivateMaskInfoBlock"},
    {29, "Tessant_OpenDevice"},
    {30, "Tessant_UpdateLocalConfig"},
    {31, "Tessant_UpdateRemoteConfig"},
    {32, "Tessant_UpdateRemoteConfigEX"},
    {33, "Tessant_SendPTZCommand"},
    {34, "Tessant_MoveCamera"},
    {35, "Tessant_MoveCameraEX"},
    {36, "Tessant_UartWrite"},
    {37, "Tessant_UartRead"},
    {38, "Tessant_GetDIStatus"},
    {39, "Tessant_GetDOStatus"},
    {40, "Tessant_SetDOStatus"},
    {41, "Tessant_SendHttpCommand"},
    {42, "Tessant_ReadData"},
    {43, "Tessant_GetMotionDetectionInfo"},
    {44, "Tessant_SetMotionDetectionInfo"},
    {45, "Tessant_GetPrivateMaskInfo"},
    {46, "Tessant_SetPrivateMaskInfo"},
    {47, "Tessant_FreeOperator"},
    {48, "Tessant_AbortProcess"},
    {49, "Tessant_SetRooKey"},
    {50, "Tessant_GetValueByName"},
    {51, "Tessant_SetValueByName"},
    {52, "Tessant_GetNameList"},
    {53, "Tessant_SendHttpCommandReadBlockEx"},
    {57, "Tessant_SetProxySetting"},
    {58, "Tessant_SendJoystickPTCommandBlock"},
    {59, "Tessant_SendJoystickZoomCommandBlock"},
    {60, "Tessant_SendJoystickPTCommand"},
    {61, "Tessant_SendJoystickZoomCommand"},
    {62, "Tessant_SetPTZType"},
    {63, "Tessant_GetCGICommand"},
};

// Names slots 1 to 39 of a 40-slot table, so only slot 0 must stay empty.
const SlotName kOrmtlSlots[] = {
    {1, "Ormtl_Initial"},
    {2, "Ormtl_InitialEx"},
    {3, "Ormtl_Release"},
    {4, "Ormtl_CreateDevice"},
    {5, "Ormtl_CreateDeviceEx"},
    {6, "Ormtl_DeleteDevice"},
    {7, "Ormtl_SetDeviceProperty"},
    {8, "Ormtl_SetDevicePropertyLite"},
    {9, "Ormtl_GetDeviceModel"},
    {10, "Ormtl_OpenDevice"},
    {11, "Ormtl_UpdateLocalConfig"},
    {12, "Ormtl_UpdateRemoteConfig"},
    {13, "Ormtl_GetSysInfo"},
    {14, "Ormtl_SetSysInfo"},
    {15, "Ormtl_GetSysInfoSecEntry"},
    {16, "Ormtl_GetSysInfoByID"},
    {17, "Ormtl_SetSysInfoByID"},
    {18, "Ormtl_SendPTZCommand"},
    {19, "Ormtl_MoveCamera"},
    {20, "Ormtl_GetDIStatus"},
    {21, "Ormtl_SetDOLevel"},
    {22, "Ormtl_UartWrite"},
    {23, "Ormtl_UartRead"},
    {24, "Ormtl_UartReadAFWrite"},
    {25, "Ormtl_GetVersionInfo"},
    {26, "Ormtl_HttpOperation"},
    {27, "Ormtl_HttpOperationRead"},
    {28, "Ormtl_AbortNetworkOper"},
    {29, "Ormtl_SetDevicePropertyHttp"},
    {30, "Ormtl_SetParam"},
    {31, "Ormtl_GetFirmVersionInfo"},
    {32, "Ormtl_Upgrade"},
    {33, "Ormtl_AbortUpgrade"},
    {34, "Ormtl_GetMotionDetectionInfo"},
    {35, "Ormtl_SetMotionDetectionInfo"},
    {36, "Ormtl_SetExtraOptions"},
    {37, "Ormtl_SetDOLevelEx"},
    {38, "Ormtl_ParseSysInfo"},
    {39, "Ormtl_GetCGICommand"},
};

// label names the test case. shimFile is loaded from the bin directory. outsideFile is the library
// the shim must pull in, whose exports fill the table. loadName and freeName are the shim's two
// exports. slotCount is the table length.
struct ShimCase {
    const char* label;
    const char* shimFile;
    const char* outsideFile;
    const char* loadName;
    const char* freeName;
    size_t slotCount;
    const SlotName* names;
    size_t nameCount;
};

const ShimCase kShims[] = {
    {"TessantLoader", "libTessantLoader.so", "libTessant.so", "TessantLoader_LoadLibrary",
     "TessantLoader_FreeLibrary", 64, kTessantSlots, std::size(kTessantSlots)},
    {"OrmentilLoader", "libOrmentilLoader.so", "libOrmtl.so", "OrmentilLoader_LoadLibrary",
     "OrmentilLoader_FreeLibrary", 40, kOrmtlSlots, std::size(kOrmtlSlots)},
};

// Keeps CTest's case names readable.
void PrintTo(const ShimCase& shim, std::ostream* out)
{
    *out << shim.label;
}

// The table pointer's type does not matter at the boundary: a host sees
// slots of pointers.
using LoadFn = int32_t (*)(void***);
using FreeFn = int32_t (*)(void***);

// VM_BIN_DIR names the directory that holds the built shims; without it, the current directory is
// used.
std::string BinDir()
{
    const char* dir = getenv("VM_BIN_DIR");
    return dir != nullptr ? dir : ".";
}

// Returns everything the command wrote to standard output, or an empty string if it could not be
// started. The exit status is not checked.
std::string RunCommand(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) {
        output.append(chunk, got);
    }
    pclose(pipe);
    return output;
}

// Runs in a freshly started copy of this program (see the test below), so
// no earlier dlopen can have left the outside library in the process.
int LoadCopyWithoutOutsideLibrary(const ShimCase& shim)
{
    // RTLD_NOLOAD returns a handle only if the library is already loaded. In that case the check
    // would prove nothing, so the result is code 2.
    if (dlopen(shim.outsideFile, RTLD_NOW | RTLD_NOLOAD) != nullptr) {
        return 2;
    }
    // A copy in a new, empty temporary directory has no other library beside it.
    char dir[] = "/tmp/vm-shims-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        return 3;
    }
    std::string copy = std::string(dir) + "/" + shim.shimFile;
    {
        std::ifstream in(BinDir() + "/" + shim.shimFile, std::ios::binary);
        std::ofstream out(copy, std::ios::binary);
        out << in.rdbuf();
    }
    void* handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    const char* error = handle == nullptr ? dlerror() : nullptr;
    // The result is 0 only when the load fails with a message that names the outside library. A
    // load that succeeds, or that fails for another reason, gives 1.
    bool namesOutside = error != nullptr && strstr(error, shim.outsideFile) != nullptr;
    if (handle != nullptr) {
        dlclose(handle);
    }
    // The copy and its directory are removed whatever the outcome.
    unlink(copy.c_str());
    rmdir(dir);
    return namesOutside ? 0 : 1;
}

class DeviceShim : public ::testing::TestWithParam<ShimCase> {
protected:
    // RTLD_LOCAL keeps the shim's symbols out of the global namespace for later lookups.
    void SetUp() override
    {
        const ShimCase& shim = GetParam();
        shimPath_ = BinDir() + "/" + shim.shimFile;
        shimHandle_ = dlopen(shimPath_.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(shimHandle_, nullptr) << dlerror();
        // Loading the shim must have brought its outside library in.
        outsideHandle_ = dlopen(shim.outsideFile, RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(outsideHandle_, nullptr) << shim.outsideFile << " was not loaded with the shim";
        load_ = reinterpret_cast<LoadFn>(dlsym(shimHandle_, shim.loadName));
        free_ = reinterpret_cast<FreeFn>(dlsym(shimHandle_, shim.freeName));
        ASSERT_NE(load_, nullptr);
        ASSERT_NE(free_, nullptr);
    }

    void TearDown() override
    {
        // Each successful dlopen in SetUp is balanced by exactly one dlclose here.
        if (outsideHandle_ != nullptr) {
            dlclose(outsideHandle_);
        }
        if (shimHandle_ != nullptr) {
            dlclose(shimHandle_);
        }
    }

    std::string shimPath_;
    void* shimHandle_ = nullptr;
    void* outsideHandle_ = nullptr;
    LoadFn load_ = nullptr;
    FreeFn free_ = nullptr;
};

TEST_P(DeviceShim, EverySlotHoldsItsEntryPointAndTheRestAreZero)
{
    const ShimCase& shim = GetParam();
    void** table = nullptr;
    ASSERT_EQ(load_(&table), 0);
    ASSERT_NE(table, nullptr);

    // set marks the slots that the name table claims; every other slot must be null.
    std::vector<bool> set(shim.slotCount, false);
    for (size_t i = 0; i < shim.nameCount; ++i) {
        const SlotName& entry = shim.names[i];
        // Guards the index into both set and table.
        ASSERT_LT(entry.slot, shim.slotCount);
        // The expected entry is the outside library's own address for the name, as dlsym resolves
        // it.
        void* expected = dlsym(outsideHandle_, entry.name);
        EXPECT_NE(expected, nullptr) << entry.name << " is not exported";
        EXPECT_EQ(table[entry.slot], expected) << "slot " << entry.slot << " " << entry.name;
        set[entry.slot] = true;
    }
    for (size_t slot = 0; slot < shim.slotCount; ++slot) {
        if (!set[slot]) {
            EXPECT_EQ(table[slot], nullptr) << "slot " << slot << " should be empty";
        }
    }
    EXPECT_EQ(free_(&table), 0);
}

TEST_P(DeviceShim, NullOutPointerGivesMinusOne)
{
    // A null out pointer is refused with -1 instead of a table.
    EXPECT_EQ(load_(nullptr), -1);
}

TEST_P(DeviceShim, TwoLoadsGiveTwoIndependentTables)
{
    const ShimCase& shim = GetParam();
    void** first = nullptr;
    void** second = nullptr;
    ASSERT_EQ(load_(&first), 0);
    ASSERT_EQ(load_(&second), 0);
    // To show that the tables share no storage, the first is overwritten with a 0xAB byte pattern,
    // and the second must still equal what the first held before.
    ASSERT_NE(first, second);

    std::vector<void*> before(first, first + shim.slotCount);
    memset(first, 0xAB, shim.slotCount * sizeof(void*));
    EXPECT_EQ(std::vector<void*>(second, second + shim.slotCount), before);

    EXPECT_EQ(free_(&first), 0);
    EXPECT_EQ(free_(&second), 0);
}

TEST_P(DeviceShim, FreeNullsTheCallersPointerAndAcceptsNulls)
{
    void** table = nullptr;
    ASSERT_EQ(load_(&table), 0);
    // Free sets the caller's pointer to null. Freeing that null pointer again, and freeing a null
    // argument, both return 0.
    EXPECT_EQ(free_(&table), 0);
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(free_(&table), 0);
    EXPECT_EQ(free_(nullptr), 0);
}

TEST_P(DeviceShim, NeedsItsOutsideLibraryAtLoadTime)
{
    const ShimCase& shim = GetParam();
    // readelf -d prints each DT_NEEDED entry as "Shared library: [name]", and the outside library
    // must be among them.
    std::string dynamic = RunCommand("readelf -d '" + shimPath_ + "'");
    std::string needed = std::string("Shared library: [") + shim.outsideFile + "]";
    EXPECT_NE(dynamic.find(needed), std::string::npos) << dynamic;
}

TEST_P(DeviceShim, ExportsOnlyItsTwoFunctions)
{
    const ShimCase& shim = GetParam();
    // nm prints one defined dynamic symbol per line. The resulting set must hold exactly the two
    // entry points.
    std::string symbols = RunCommand("nm -D --defined-only --format=just-symbols '" + shimPath_ + "'");
    std::set<std::string> exported;
    size_t start = 0;
    size_t end;
    while ((end = symbols.find('\n', start)) != std::string::npos) {
        exported.insert(symbols.substr(start, end - start));
        start = end + 1;
    }
    EXPECT_EQ(exported, (std::set<std::string>{shim.loadName, shim.freeName})) << symbols;
}

// Without the fixture: it would load the outside library first.
class DeviceShimAlone : public ::testing::TestWithParam<ShimCase> {};

TEST_P(DeviceShimAlone, CannotBeLoadedWithoutItsOutsideLibrary)
{
    // Re-executing gives the check a process that has never loaded the
    // outside library; a copy of it in this one would satisfy the shim.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const ShimCase& shim = GetParam();
    // The child's exit code is the helper's result, and only 0 passes. The empty pattern accepts
    // any output on standard error.
    EXPECT_EXIT(_exit(LoadCopyWithoutOutsideLibrary(shim)), ::testing::ExitedWithCode(0), "");
}

// Test names take the label, e.g. Shims/DeviceShim.NullOutPointerGivesMinusOne/TessantLoader.
std::string ShimName(const ::testing::TestParamInfo<ShimCase>& info)
{
    return info.param.label;
}

// Both suites run once for each entry in kShims.
INSTANTIATE_TEST_SUITE_P(Shims, DeviceShim, ::testing::ValuesIn(kShims), ShimName);
INSTANTIATE_TEST_SUITE_P(Shims, DeviceShimAlone, ::testing::ValuesIn(kShims), ShimName);

}  // namespace
