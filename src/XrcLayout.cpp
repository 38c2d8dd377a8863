// Counted layout loading and checked control look-up.
#include "XrcLayout.h"

#include <wx/dialog.h>
#include <wx/filename.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/stdpaths.h>
#include <wx/xrc/xmlres.h>

#include <cstdio>
#include <map>

namespace {

std::map<wxString, int>& LoadCounts()
{
    static std::map<wxString, int> counts;
    return counts;
}

}  // namespace

void ReportLayoutFault(const wxString& what)
{
    // The message is flushed to standard error before the throw, so it is out even if the
    // exception ends the program.
    std::fprintf(stderr, "Quillmap: %s\n", static_cast<const char*>(what.utf8_str()));
    std::fflush(stderr);
    throw CLayoutError(std::string(what.utf8_str()));
}

bool CXrcFile::Acquire(const wxString& fileName)
{
    // operator[] creates a 0 entry for a new name. A failed first load erases it again so no zero
    // count is left behind.
    int& count = LoadCounts()[fileName];
    if (count == 0) {
        // Load reports a missing file through the log, which start-up silences;
        // check first so the caller can say what is wrong.
        if (!wxFileName::FileExists(fileName) || !wxXmlResource::Get()->Load(fileName)) {
            LoadCounts().erase(fileName);
            return false;
        }
    }
    ++count;
    return true;
}

void CXrcFile::Release(const wxString& fileName)
{
    auto it = LoadCounts().find(fileName);
    // Releasing a name that holds no count does nothing.
    if (it == LoadCounts().end())
        return;
    // Only the last holder's release unloads the file.
    if (--it->second == 0) {
        wxXmlResource::Get()->Unload(fileName);
        LoadCounts().erase(it);
    }
}

CXrcFile::CXrcFile(const wxString& fileName) : fileName(fileName)
{
    // A failed load throws from the constructor, so no object exists and the destructor's Release
    // never runs for it.
    if (!Acquire(fileName)) {
        ReportLayoutFault(wxString::Format("cannot load the layout file \"%s\" from \"%s\"", fileName,
                                           wxFileName::GetCwd()));
    }
}

CXrcFile::~CXrcFile()
{
    Release(fileName);
}

wxWindow* FindNamedWindow(wxWindow* parent, const char* name)
{
    if (parent == nullptr)
        return nullptr;
    // XRCID turns the name into its id, and FindWindow then searches parent and its descendants.
    return parent->FindWindow(XRCID(name));
}

void LoadDialogLayout(wxDialog* dialog, wxWindow* parent, const char* resource)
{
    if (!wxXmlResource::Get()->LoadDialog(dialog, parent, resource)) {
        ReportLayoutFault(wxString::Format("the dialog \"%s\" is missing from the loaded layouts", resource));
    }
    dialog->SetIcon(GetProgramIcon());
}

wxString GetProgramFolder()
{
    return wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath();
}

wxIcon GetProgramIcon()
{
    wxIcon icon;
    // The picture sits in the image folder beside the program; a missing or unreadable file leaves
    // the icon empty.
    wxString path = GetProgramFolder() + "/image/Quillmap.png";
    if (wxFileName::FileExists(path)) {
        wxImage picture(path, wxBITMAP_TYPE_PNG);
        if (picture.IsOk())
            icon.CopyFromBitmap(wxBitmap(picture));
    }
    return icon;
}
