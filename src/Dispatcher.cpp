// The dispatcher: a support-library container of listeners guarded by a lock.
#include "Dispatcher.h"

#include "QuillmapEvents.h"

#include <algorithm>

CListener::~CListener() = default;

CDispatcher::CDispatcher(const wxString& dispatcherName)
    : name(dispatcherName), listenerList(new CListenerList())
{
    ContainerParams params = {};
    params.size = sizeof(params);
    params.kind = 0;
    params.compare = &CDispatcher::CompareListener;
    // A failed creation leaves the handle null; every later call then fails
    // cleanly with a bad-handle code, so the results need no handling here.
    if (Container_Create(&listeners, &params) != 0) {
        listeners = nullptr;
    }
    if (SysUtility_CreateLock(&lock) != 0) {
        lock = nullptr;
    }
    Connect(wxID_ANY, EVT_DISPATCHER_NOTIFY, wxCommandEventHandler(CDispatcher::OnNotifyEvent));
}

CDispatcher::~CDispatcher()
{
    Disconnect(wxID_ANY, EVT_DISPATCHER_NOTIFY, wxCommandEventHandler(CDispatcher::OnNotifyEvent));
    if (lock != nullptr) {
        SysUtility_DestroyLock(&lock);
    }
    if (listeners != nullptr) {
        Container_Destroy(&listeners);
    }
    delete listenerList;
}

bool CDispatcher::AddListener(CListener* listener)
{
    // The container refuses null items anyway; without this check the side
    // list would keep a null entry.
    if (listener == nullptr) {
        return false;
    }
    SysUtility_EnterLock(lock);
    bool added = Container_Add(listeners, listener) == 0;
    if (added) {
        listenerList->push_back(listener);
    }
    SysUtility_LeaveLock(lock);
    return added;
}

bool CDispatcher::RemoveListener(CListener* listener)
{
    if (listener == nullptr) {
        return false;
    }
    SysUtility_EnterLock(lock);
    void* found = nullptr;
    bool removed = false;
    if (Container_Find(listeners, listener, &found) == 0) {
        Container_Remove(listeners);
        removed = true;
    }
    auto it = std::find(listenerList->begin(), listenerList->end(), listener);
    if (it != listenerList->end()) {
        listenerList->erase(it);
    }
    SysUtility_LeaveLock(lock);
    return removed;
}

int32_t CDispatcher::Notify(int32_t code, intptr_t p1, intptr_t p2)
{
    Notification notification = {code, p1, p2};
    return NotifyListeners(&notification);
}

int32_t CDispatcher::NotifyListeners(Notification* notification)
{
    int32_t count = 0;
    int32_t result = Container_GetCount(listeners, &count);
    for (int32_t i = count; i >= 1; i--) {
        void* item = nullptr;
        if (Container_GetAt(listeners, i, &item) == 0 && item != nullptr) {
            result = static_cast<CListener*>(item)->OnNotify(this, notification);
        }
    }
    return result;
}

void CDispatcher::OnNotifyEvent(wxCommandEvent& event)
{
    Notification* notification = static_cast<Notification*>(event.GetClientData());
    if (notification == nullptr) {
        return;
    }
    NotifyListeners(notification);
    delete notification;
}

int CDispatcher::CompareListener(const void* item, const void* key)
{
    wxCHECK_MSG(item != nullptr, 1, "pvData");
    wxCHECK_MSG(key != nullptr, 1, "pvKey");
    // Equality, not a difference: a pointer difference cut to int can be 0
    // for two different listeners on 64-bit.
    return item == key ? 0 : 1;
}
