// Entry point: start-up order and the end of the program.
#include "QuillmapApp.h"

#include "CrashDumpSetup.h"
#include "Frame_Quillmap.h"
#include "XrcLayout.h"

#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/xrc/xmlres.h>

#include <cstdio>

wxIMPLEMENT_APP(CQuillmapApp);

namespace {

const char* const MAIN_LAYOUT = "XRC_Quillmap.xrc";

// Debian's wx keeps its checks on; a failed one must not stop the user with a
// dialog, and log level 0 would hide it altogether.
void LogAssertToStderr(const wxString& file, int line, const wxString& func, const wxString& cond,
                       const wxString& msg)
{
    std::fprintf(stderr, "Quillmap: wx assertion \"%s\" failed in %s (%s:%d)%s%s\n",
                 static_cast<const char*>(cond.utf8_str()), static_cast<const char*>(func.utf8_str()),
                 static_cast<const char*>(file.utf8_str()), line, msg.empty() ? "" : ": ",
                 static_cast<const char*>(msg.utf8_str()));
}

}  // namespace

CQuillmapApp::~CQuillmapApp()
{
    if (layoutLoaded)
        CXrcFile::Release(MAIN_LAYOUT);
}

bool CQuillmapApp::OnInit()
{
    SetUpCrashDump();
    wxSetAssertHandler(LogAssertToStderr);
    wxLog::SetLogLevel(0);
    wxXmlResource::Get()->InitAllHandlers();
    if (!CXrcFile::Acquire(MAIN_LAYOUT)) {
        std::fprintf(stderr, "Quillmap: cannot load the layout file \"%s\" from \"%s\"\n", MAIN_LAYOUT,
                     static_cast<const char*>(wxFileName::GetCwd().utf8_str()));
        return false;
    }
    layoutLoaded = true;
    wxInitAllImageHandlers();
    try {
        mainFrame = new CFrame_Quillmap;
    } catch (const CLayoutError&) {
        // ReportLayoutFault has said what is missing.
        return false;
    }
    mainFrame->Show(true);
    return true;
}
