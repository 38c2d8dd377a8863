// The worker that gives a camera its root password: it logs in as "root"
// with the camera's current password, sends the new one, and posts exactly
// one EVT_ROOT_PASSWORD_DONE with the result as client data.
#pragma once

#include "CameraCopy.h"

#include <wx/string.h>

#include <cstdint>
#include <memory>

class wxEvtHandler;

#define ROOT_PASSWORD_OPEN_TIMEOUT_MS 60000u

class CRootPwdCreator {
public:
    // Copies the camera and the password now, on the GUI thread.
    CRootPwdCreator(wxEvtHandler* handler, const CameraEntry* camera, const wxString& password);
    ~CRootPwdCreator();
    CRootPwdCreator(const CRootPwdCreator&) = delete;
    CRootPwdCreator& operator=(const CRootPwdCreator&) = delete;

    // Starts the detached thread, which takes the creator; false when none started.
    static bool Start(std::unique_ptr<CRootPwdCreator> creator);
    int32_t Run();
    void Entry();

private:
    wxEvtHandler* handler;
    CameraCopy camera;
    char password[CAMERA_TEXT_SIZE] = {};
};
