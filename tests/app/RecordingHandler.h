// A handler that records what is posted to it, from any thread, without an
// event loop (the camera-access tests run headless).
#pragma once

#include <wx/event.h>
#include <wx/thread.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

struct PostedEvent {
    wxEventType type;
    void* clientData;
    long extra;
    wxThreadIdType thread;
    std::chrono::steady_clock::time_point when;
};

// Takes every event posted to it, from any thread, without an event loop.
class RecordingHandler : public wxEvtHandler {
public:
    void QueueEvent(wxEvent* event) override;

    // Waits until pred holds for the events so far, at most seconds.
    bool WaitFor(const std::function<bool(const std::vector<PostedEvent>&)>& pred, int seconds);
    bool WaitForCount(size_t count, int seconds);
    std::vector<PostedEvent> Events();

private:
    std::mutex lock;
    std::condition_variable changed;
    std::vector<PostedEvent> events;
};
