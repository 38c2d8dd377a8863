// The custom event types and the posting helpers.
#include "QuillmapEvents.h"

// One translation unit, so the definition order is the order they are made in.
const wxEventType EVT_CAMERA_FOUND = wxNewEventType();
const wxEventType EVT_CAMERA_INFO = wxNewEventType();
const wxEventType EVT_SNAPSHOT = wxNewEventType();
const wxEventType EVT_ROOT_PASSWORD_DONE = wxNewEventType();
const wxEventType EVT_POINT_TABLE_GENERATED = wxNewEventType();
const wxEventType EVT_POINT_TABLE_UPLOADED = wxNewEventType();
const wxEventType EVT_FILE_OPENED = wxNewEventType();
const wxEventType EVT_CAMERA_PARAMETERS_SET = wxNewEventType();
const wxEventType EVT_CAMERA_SEARCH_STOPPED = wxNewEventType();
const wxEventType EVT_POINT_OVERLAP = wxNewEventType();
const wxEventType EVT_ADD_POINT_FAILED = wxNewEventType();
const wxEventType EVT_SNAPSHOT_POINT_PICKED = wxNewEventType();
const wxEventType EVT_DISPATCHER_NOTIFY = wxNewEventType();

bool PostEventWithValue(wxEvtHandler* handler, wxEventType type, void* clientData, long value)
{
    if (handler == nullptr) {
        return false;
    }
    wxCommandEvent event(type, wxID_ANY);
    event.SetClientData(clientData);
    event.SetExtraLong(value);
    // Queues a copy under the toolkit's lock, which is what makes this
    // callable from worker threads.
    handler->AddPendingEvent(event);
    return true;
}

bool PostEvent(wxEvtHandler* handler, wxEventType type)
{
    return PostEventWithValue(handler, type, nullptr, 0);
}

bool PostEventWithData(wxEvtHandler* handler, wxEventType type, void* clientData)
{
    return PostEventWithValue(handler, type, clientData, 0);
}
