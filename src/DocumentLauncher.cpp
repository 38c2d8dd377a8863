// xdg-open through an argument vector.
#include "DocumentLauncher.h"

#include <wx/filefn.h>
#include <wx/process.h>
#include <wx/utils.h>

namespace {

int pendingLaunches = 0;

class CDocumentProcess : public wxProcess {
public:
    explicit CDocumentProcess(std::function<void()> onFailure) : onFailure(std::move(onFailure))
    {
        ++pendingLaunches;
    }
    ~CDocumentProcess() override { --pendingLaunches; }

    // xdg-open ends with a non-zero status when no program takes the type.
    void OnTerminate(int, int status) override
    {
        if (status != 0 && onFailure)
            onFailure();
        delete this;
    }

private:
    std::function<void()> onFailure;
};

}  // namespace

bool LaunchDocument(const wxString& path, std::function<void()> onFailure)
{
    wxPathList searchPath;
    searchPath.AddEnvList("PATH");
    wxString opener = searchPath.FindAbsoluteValidPath("xdg-open");
    if (opener.empty())
        return false;
    const auto openerArg = opener.fn_str();
    const auto pathArg = path.fn_str();
    const char* argv[] = {openerArg.data(), pathArg.data(), nullptr};
    auto* process = new CDocumentProcess(std::move(onFailure));
    if (wxExecute(argv, wxEXEC_ASYNC, process) <= 0) {
        delete process;
        return false;
    }
    return true;
}

int GetPendingDocumentLaunches()
{
    return pendingLaunches;
}
