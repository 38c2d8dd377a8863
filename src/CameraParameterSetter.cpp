// Remote camera control settings of the controller camera.
#include "CameraParameterSetter.h"

#include "CorvelWrapper.h"
#include "DetachedWorker.h"
#include "QuillmapEvents.h"

CCameraParameterSetter::CCameraParameterSetter(wxEvtHandler* target, const CameraEntry* controllerCamera,
                                               const CameraEntry* auxiliaryCamera)
    : handler(target), controller(controllerCamera), auxiliary(auxiliaryCamera)
{}

int32_t CCameraParameterSetter::Run()
{
    CCorvelWrapper wrapper;
    // The wrapper lives only for this call, so its device and library are released on every
    // return; the write is tried only after a successful open, and the result is either the open's
    // failure or the write's.
    int32_t result =
        wrapper.OpenDevice(MakeConnectProps(controller.entry, nullptr, SETTER_OPEN_TIMEOUT_MS, true));
    if (result >= 0)
        result = wrapper.SetRemoteCamCtrl(auxiliary.entry);
    return result;
}

void CCameraParameterSetter::Entry()
{
    // One event per run, carrying Run's code whether it failed or not.
    PostEventWithData(handler, EVT_CAMERA_PARAMETERS_SET, CodeToClientData(Run()));
}

bool CCameraParameterSetter::Start(std::unique_ptr<CCameraParameterSetter> setter)
{
    return StartDetachedWorker(std::move(setter));
}
