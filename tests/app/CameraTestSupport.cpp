// The recording handler and camera entries of the camera-access tests.
#include "CameraTestSupport.h"
#include "RecordingHandler.h"

#include "SysUtility.h"

// The toolkit's thread library is not built for ThreadSanitizer: it sees the
// one-time set-up of wx's own internal mutexes, published inside wx, as a
// race. Our frames are in our binaries, so this hides nothing of ours.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libwx_baseu-3.2.so\n";
}

void RecordingHandler::QueueEvent(wxEvent* event)
{
    PostedEvent posted = {event->GetEventType(), nullptr, 0, wxThread::GetCurrentId(),
                          std::chrono::steady_clock::now()};
    if (auto* command = dynamic_cast<wxCommandEvent*>(event)) {
        posted.clientData = command->GetClientData();
        posted.extra = command->GetExtraLong();
    }
    delete event;
    // Notified under the lock: a waiter that then destroys the handler cannot
    // do so while a poster is still inside notify_all.
    std::lock_guard<std::mutex> hold(lock);
    events.push_back(posted);
    changed.notify_all();
}

bool RecordingHandler::WaitFor(const std::function<bool(const std::vector<PostedEvent>&)>& pred, int seconds)
{
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(seconds), [&] { return pred(events); });
}

bool RecordingHandler::WaitForCount(size_t count, int seconds)
{
    return WaitFor([count](const std::vector<PostedEvent>& e) { return e.size() >= count; }, seconds);
}

std::vector<PostedEvent> RecordingHandler::Events()
{
    std::lock_guard<std::mutex> hold(lock);
    return events;
}

CameraEntry* MakeEntry(const std::string& ip, int port, const char* user, const char* password,
                       const char* firmware)
{
    CameraEntry* entry = NewCameraEntry();
    entry->discoveryRecord = NewDiscoveryRecordForAddress(ip.c_str(), static_cast<uint16_t>(port));
    SysUtility_Strncpy(entry->discoveryRecord->firmwareVersion, firmware,
                       sizeof(entry->discoveryRecord->firmwareVersion));
    SysUtility_Strncpy(entry->user, user, sizeof(entry->user));
    SysUtility_Strncpy(entry->password, password, sizeof(entry->password));
    return entry;
}
