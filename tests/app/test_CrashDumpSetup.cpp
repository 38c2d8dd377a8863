// The dump folder handed to the crash handler is whole or not given at all.
#include "CrashDumpSetup.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(CrashDumpSetup, FolderIsTheProgramFolderAndDumps)
{
    char folder[CRASH_FOLDER_SIZE];
    ASSERT_TRUE(MakeCrashDumpFolder("/opt/vellumark", folder));
    EXPECT_STREQ(folder, "/opt/vellumark/Dumps");
}

TEST(CrashDumpSetup, AFolderThatDoesNotFitIsRefusedNotCut)
{
    struct Case {
        size_t programFolderLength;
        bool accepted;
    } cases[] = {
        {506, true},   // 506 + "/Dumps" = 512 bytes, the most that fits
        {507, false},  // 513 bytes would have been cut to 512
        {700, false},
    };
    for (const Case& c : cases) {
        char folder[CRASH_FOLDER_SIZE];
        wxString programFolder = "/" + wxString('d', c.programFolderLength - 1);
        EXPECT_EQ(MakeCrashDumpFolder(programFolder, folder), c.accepted) << c.programFolderLength;
        if (c.accepted) {
            EXPECT_EQ(std::strlen(folder), c.programFolderLength + 6);
        } else {
            EXPECT_STREQ(folder, "");
        }
    }
}

}  // namespace
