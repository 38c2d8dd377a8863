// Layout files and program pictures: loading them once per process, looking
// controls up by name, and failing loudly when something is missing.
#pragma once

#include <wx/string.h>
#include <wx/window.h>

#include <stdexcept>
#include <string>

class wxDialog;
class wxIcon;

// A layout file, a resource in it or a named control is missing. The program
// cannot go on with a half-built window, so this ends start-up (or the event
// loop) with a message on standard error.
class CLayoutError : public std::runtime_error {
public:
    explicit CLayoutError(const std::string& what) : std::runtime_error(what) {}
};

// Writes the fault on standard error and throws CLayoutError.
[[noreturn]] void ReportLayoutFault(const wxString& what);

// Keeps one layout file loaded while at least one holder lives. Several
// dialogs share XRC_MiscDialogs.xrc, and a second Load of a file that is
// already loaded would make the first Unload drop it for everyone.
class CXrcFile {
public:
    explicit CXrcFile(const wxString& fileName);  // throws CLayoutError
    ~CXrcFile();
    CXrcFile(const CXrcFile&) = delete;
    CXrcFile& operator=(const CXrcFile&) = delete;

    // Start-up loads the frame's file by hand so that a missing file only makes
    // OnInit return false; these are the same counted steps.
    static bool Acquire(const wxString& fileName);
    static void Release(const wxString& fileName);

private:
    wxString fileName;
};

wxWindow* FindNamedWindow(wxWindow* parent, const char* name);

// Looks a control up by its layout name (name-to-id, then a child search) and
// checks its kind.
template <typename T>
T* FindControl(wxWindow* parent, const char* name)
{
    T* control = dynamic_cast<T*>(FindNamedWindow(parent, name));
    if (control == nullptr) {
        ReportLayoutFault(
            wxString::Format("control \"%s\" is missing from the layout or has the wrong kind", name));
    }
    return control;
}

// Builds a dialog from a resource of a loaded layout file and gives it the
// program's icon.
void LoadDialogLayout(wxDialog* dialog, wxWindow* parent, const char* resource);

// The folder of the running program, without a trailing separator.
wxString GetProgramFolder();

// The program's icon, or an empty icon when its picture is missing.
wxIcon GetProgramIcon();
