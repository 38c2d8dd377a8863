// Crash-dump set-up at start-up.
#include "CrashDumpSetup.h"

#include "SysCrashDump.h"
#include "SysUtility.h"
#include "XrcLayout.h"

#include <cstdio>
#include <cstring>

bool MakeCrashDumpFolder(const wxString& programFolder, char (&folder)[CRASH_FOLDER_SIZE])
{
    // Any false return then leaves the caller an empty string, never leftover bytes.
    std::memset(folder, 0, sizeof folder);
    wxString wide = programFolder + "/Dumps";
    const auto narrow = wide.mb_str(wxConvLibc);
    if (narrow.data() == nullptr || narrow.length() == 0)
        return false;
    // A 513-byte or longer path would leave no room for the NUL, so it is refused here and the
    // copy below is never cut short.
    if (narrow.length() >= sizeof folder)
        return false;
    SysUtility_Strncpy(folder, narrow.data(), sizeof folder);
    return true;
}

void SetUpCrashDump()
{
    char folder[CRASH_FOLDER_SIZE];
    // Without a usable folder the handler is never installed, so the options call below is skipped
    // as well.
    if (!MakeCrashDumpFolder(GetProgramFolder(), folder)) {
        std::fprintf(stderr, "Quillmap: the program folder does not fit the crash handler; no crash dumps\n");
        return;
    }
    SysUtility_InstallCrashHandler("Quillmap", folder);
    SysUtility_SetCrashOptions(nullptr, nullptr, 0, 0);
}
