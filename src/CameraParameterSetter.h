// The worker that points the controller camera's remote camera control at
// the auxiliary camera after a table upload; posts exactly one
// EVT_CAMERA_PARAMETERS_SET with the result as client data.
#pragma once

#include "CameraCopy.h"

#include <cstdint>
#include <memory>

class wxEvtHandler;

#define SETTER_OPEN_TIMEOUT_MS 60000u

class CCameraParameterSetter {
public:
    // Copies both cameras now, on the GUI thread.
    CCameraParameterSetter(wxEvtHandler* handler, const CameraEntry* controller,
                           const CameraEntry* auxiliary);

    // Starts the detached thread, which takes the setter; false when none started.
    static bool Start(std::unique_ptr<CCameraParameterSetter> setter);
    // Opens the controller and writes the six values; the result.
    int32_t Run();
    void Entry();

private:
    wxEvtHandler* handler;
    CameraCopy controller;
    CameraCopy auxiliary;
};
