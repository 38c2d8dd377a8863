// Root password creation.
#include "RootPwdCreator.h"

#include "CorvelWrapper.h"
#include "DetachedWorker.h"
#include "QuillmapEvents.h"
#include "SysUtility.h"

#include <cstring>

// Converts with the current locale; when the text cannot be converted the buffer is null and
// nothing is copied, so password keeps its zero-filled initializer.
CRootPwdCreator::CRootPwdCreator(wxEvtHandler* target, const CameraEntry* entry, const wxString& newPassword)
    : handler(target), camera(entry)
{
    // The locale's multibyte form, as the camera's other texts; at most 64 bytes.
    const wxCharBuffer text = newPassword.mb_str(*wxConvCurrent);
    if (text.data() != nullptr)
        SysUtility_Strncpy(password, text.data(), sizeof(password));
}

CRootPwdCreator::~CRootPwdCreator()
{
    // Wipes the password from the object's memory before the object is freed.
    memset(password, 0, sizeof(password));
}

int32_t CRootPwdCreator::Run()
{
    CCorvelWrapper wrapper;
    int32_t result =
        wrapper.OpenDevice(MakeConnectProps(camera.entry, "root", ROOT_PASSWORD_OPEN_TIMEOUT_MS, true));
    // The password is sent only over an opened device; a negative open code is returned as the
    // result unchanged.
    if (result >= 0)
        result = wrapper.SetRootPassword(password);
    return result;
}

void CRootPwdCreator::Entry()
{
    // Posts whatever code Run gives, success or failure, so the handler always gets an answer.
    PostEventWithData(handler, EVT_ROOT_PASSWORD_DONE, CodeToClientData(Run()));
}

bool CRootPwdCreator::Start(std::unique_ptr<CRootPwdCreator> creator)
{
    // The worker function takes ownership of the creator.
    return StartDetachedWorker(std::move(creator));
}
