// The program's own command-event types and the helpers that post them.
// Workers and outside-library callbacks reach windows only through these:
// the event is queued on the receiver and handled later on the GUI thread.
#pragma once

#include <wx/event.h>

#include <cstdint>

// Made in this order during static initialisation.
extern const wxEventType EVT_CAMERA_FOUND;
extern const wxEventType EVT_CAMERA_INFO;
extern const wxEventType EVT_SNAPSHOT;
extern const wxEventType EVT_ROOT_PASSWORD_DONE;
extern const wxEventType EVT_POINT_TABLE_GENERATED;
extern const wxEventType EVT_POINT_TABLE_UPLOADED;
extern const wxEventType EVT_FILE_OPENED;
extern const wxEventType EVT_CAMERA_PARAMETERS_SET;
extern const wxEventType EVT_CAMERA_SEARCH_STOPPED;
extern const wxEventType EVT_POINT_OVERLAP;
extern const wxEventType EVT_ADD_POINT_FAILED;
extern const wxEventType EVT_SNAPSHOT_POINT_PICKED;
extern const wxEventType EVT_DISPATCHER_NOTIFY;

// The value word carries record addresses on 64-bit too.
static_assert(sizeof(long) >= sizeof(void*), "the extra long must hold a pointer");

// Each posts a wxCommandEvent (id -1) to the handler's pending queue; safe from
// any thread. A heap payload then belongs to the receiver. They return false
// when nothing was queued (null handler): the payload is then still the
// caller's to free.
bool PostEvent(wxEvtHandler* handler, wxEventType type);
bool PostEventWithData(wxEvtHandler* handler, wxEventType type, void* clientData);
bool PostEventWithValue(wxEvtHandler* handler, wxEventType type, void* clientData, long value);

// Result codes travel in the payload words sign-extended, so that "< 0" still
// means failure on the receiving side.
inline void* CodeToClientData(int32_t code)
{
    return reinterpret_cast<void*>(static_cast<intptr_t>(code));
}

inline int32_t ClientDataToCode(const void* clientData)
{
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(clientData));
}

inline long CodeToValue(int32_t code)
{
    return static_cast<long>(code);
}

inline int32_t ValueToCode(long value)
{
    return static_cast<int32_t>(value);
}

// EVT_SNAPSHOT_POINT_PICKED's heap payload.
struct PanTiltRecord {
    double pan;
    double tilt;
};
