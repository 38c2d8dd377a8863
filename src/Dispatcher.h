// The observer pattern of the application: a dispatcher keeps a registry of
// listeners and calls each of them synchronously with a notification.
#pragma once

#include "Container.h"
#include "SysUtility.h"

#include <wx/event.h>
#include <wx/string.h>

#include <cstdint>
#include <vector>

// What changed; p1 and p2 depend on the code (see NotificationCode).
struct Notification {
    int32_t code;
    intptr_t p1;
    intptr_t p2;
};

// The model is the only sender. p1 / p2 per code:
enum NotificationCode {
    NOTIFY_POINTS_SET = 0,            // new controller list / new auxiliary list
    NOTIFY_POINTS_ADDED = 1,          // new controller point / new auxiliary point
    NOTIFY_POINT_MOVED = 2,           // 0 / 0
    NOTIFY_POINTS_DELETED = 3,        // the command's two lists
    NOTIFY_SUGGESTION_CONVERTED = 4,  // PointPairRef {suggested, new} per camera
    NOTIFY_ALL_POINTS_DELETED = 5,    // the command's two lists
    NOTIFY_ADD_REDONE = 6,            // controller point / auxiliary point
    NOTIFY_ADD_UNDONE = 7,            // controller point / auxiliary point
    NOTIFY_MOVE_APPLIED = 8,          // the moved point / 0
    NOTIFY_DELETE_UNDONE = 9,         // the command's two lists
    NOTIFY_DELETE_REDONE = 10,        // the command's two lists
    NOTIFY_CONVERT_APPLIED = 11,      // PointPairRef {controller, auxiliary} / ConvertedPairToggle
    NOTIFY_SUGGESTIONS_SET = 12,      // the two suggested lists
    NOTIFY_SUGGESTIONS_CLEARED = 13,  // 0 / 0
    NOTIFY_POINTS_FLIPPED = 14,       // camera / its current list
    NOTIFY_POINTS_MIRRORED = 15,      // camera / its current list
    NOTIFY_ROTATED_0 = 16,            // camera / its current list
    NOTIFY_ROTATED_90 = 17,
    NOTIFY_ROTATED_180 = 18,
    NOTIFY_ROTATED_270 = 19,
    NOTIFY_POINTS_SCALED = 20,  // the two current lists
};

class CDispatcher;

class CListener {
public:
    virtual ~CListener();
    // The notification and what it points to live only for this call.
    virtual int32_t OnNotify(CDispatcher* dispatcher, Notification* notification) = 0;
};

// Registration order; does not own the listeners.
using CListenerList = std::vector<CListener*>;

class CDispatcher : public wxEvtHandler {
public:
    explicit CDispatcher(const wxString& name);
    ~CDispatcher() override;

    CDispatcher(const CDispatcher&) = delete;
    CDispatcher& operator=(const CDispatcher&) = delete;

    // Both run under the lock and refuse a null listener (false).
    bool AddListener(CListener* listener);
    bool RemoveListener(CListener* listener);

    int32_t Notify(int32_t code, intptr_t p1, intptr_t p2);
    // Calls the listeners from the last container position to the first, on
    // the calling thread and without the lock: a listener must not register
    // or remove listeners while it is being notified.
    int32_t NotifyListeners(Notification* notification);
    // EVT_DISPATCHER_NOTIFY: delivers the heap Notification in the client data
    // and frees it.
    void OnNotifyEvent(wxCommandEvent& event);

    // 0 when item and key are the same listener.
    static int CompareListener(const void* item, const void* key);

    const wxString& GetName() const { return name; }
    const CListenerList& GetListenerList() const { return *listenerList; }

private:
    ContainerHandle* listeners = nullptr;
    SysLock* lock = nullptr;
    wxString name;
    CListenerList* listenerList = nullptr;
};
