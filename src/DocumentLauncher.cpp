// xdg-open through an argument vector.
#include "DocumentLauncher.h"

#include <wx/filefn.h>
#include <wx/process.h>
#include <wx/utils.h>

namespace {

// Raised in each CDocumentProcess constructor and lowered in its destructor, so it counts process
// objects that still exist.
int pendingLaunches = 0;

// xdg-open's exit statuses for a missing file and for a missing tool (no
// program for the type).
const int kOpenerNoFile = 2;
const int kOpenerNoTool = 3;

class CDocumentProcess : public wxProcess {
public:
    explicit CDocumentProcess(std::function<void(DocumentLaunchFailure)> onFailure)
        : onFailure(std::move(onFailure))
    {
        ++pendingLaunches;
    }
    ~CDocumentProcess() override { --pendingLaunches; }

    // Status 0 means xdg-open succeeded and nothing is reported; the object then deletes itself,
    // since nothing else holds it after termination.
    void OnTerminate(int, int status) override
    {
        if (status != 0 && onFailure) {
            if (status == kOpenerNoFile)
                onFailure(DOCUMENT_NO_FILE);
            else if (status == kOpenerNoTool)
                onFailure(DOCUMENT_NO_VIEWER);
            else
                onFailure(DOCUMENT_FAILED);
        }
        delete this;
    }

private:
    std::function<void(DocumentLaunchFailure)> onFailure;
};

}  // namespace

bool LaunchDocument(const wxString& path, std::function<void(DocumentLaunchFailure)> onFailure)
{
    wxPathList searchPath;
    searchPath.AddEnvList("PATH");
    // Searches the directories in PATH for an absolute path to xdg-open; empty when none has it.
    wxString opener = searchPath.FindAbsoluteValidPath("xdg-open");
    if (opener.empty()) {
        if (onFailure)
            onFailure(DOCUMENT_NO_OPENER);
        return false;
    }
    // The argv entries point into these buffers, so the buffers must live until wxExecute returns.
    const auto openerArg = opener.fn_str();
    const auto pathArg = path.fn_str();
    const char* argv[] = {openerArg.data(), pathArg.data(), nullptr};
    auto* process = new CDocumentProcess(onFailure);
    // A result of 0 or less means no process started and OnTerminate will not come, so the object
    // is deleted here.
    if (wxExecute(argv, wxEXEC_ASYNC, process) <= 0) {
        delete process;
        if (onFailure)
            onFailure(DOCUMENT_FAILED);
        return false;
    }
    return true;
}

int GetPendingDocumentLaunches()
{
    return pendingLaunches;
}
