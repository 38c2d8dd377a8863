// The start of detached worker threads and the test switch that fails it.
#include "DetachedWorker.h"

#include <wx/thread.h>

#include <atomic>

namespace {

std::atomic<bool> failThreadStarts{false};

}  // namespace

void SetThreadStartFailureForTesting(bool fail)
{
    failThreadStarts = fail;
}

bool ThreadStartFailsForTesting()
{
    return failThreadStarts;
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
