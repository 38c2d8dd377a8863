// The start of detached worker threads and the test switch that fails it.
#include "DetachedWorker.h"

#include <wx/thread.h>

#include <atomic>

namespace {

std::atomic<bool> failThreadStarts{false};
// Starts still let through before the refused one; -1 when none is refused.
std::atomic<int> startsBeforeRefusal{-1};

}  // namespace

void SetThreadStartFailureForTesting(bool fail)
{
    failThreadStarts = fail;
}

void RefuseThreadStartForTesting(int allowed)
{
    startsBeforeRefusal = allowed;
}

bool ThreadStartFailsForTesting()
{
    if (failThreadStarts)
        return true;
    int left = startsBeforeRefusal.load();
    while (left >= 0) {
        if (startsBeforeRefusal.compare_exchange_weak(left, left - 1))
            return left == 0;
    }
    return false;
}

bool RunDetachedThread(wxThread* thread)
{
    // A detached thread that never ran does not delete itself.
    if (ThreadStartFailsForTesting() || thread->Create() != wxTHREAD_NO_ERROR) {
        delete thread;
        return false;
    }
    if (thread->Run() != wxTHREAD_NO_ERROR) {
        // Made but never let in: Delete() ends it before its Entry, and the
        // thread deletes itself.
        thread->Delete();
        return false;
    }
    return true;
}
