// Installs the crash-dump writer with the "Dumps" folder of the program.
#pragma once

#include <wx/string.h>

#include <cstddef>

enum { CRASH_FOLDER_SIZE = 513 };  // at most 512 bytes and the NUL

// programFolder + "/Dumps" as 8-bit text of the C library's code page. False
// when it cannot be converted or would not fit whole: a cut path would send
// the dumps to some other folder.
bool MakeCrashDumpFolder(const wxString& programFolder, char (&folder)[CRASH_FOLDER_SIZE]);

// Installs the handler for "Quillmap"; without a usable folder it says so on
// standard error and the program runs without it.
void SetUpCrashDump();
