// Helpers shared by the application-core tests.
#pragma once

#include "Dispatcher.h"
#include "PointList.h"

#include <wx/app.h>

#include <cstdint>
#include <tuple>
#include <vector>

// Records every notification it receives.
class RecordingListener : public CListener {
public:
    int32_t OnNotify(CDispatcher* dispatcher, Notification* notification) override
    {
        senders.push_back(dispatcher);
        received.push_back(*notification);
        // The pair records of codes 4 and 11 live only for this call.
        PointPairRef none = {nullptr, nullptr};
        PointPairRef first = none;
        PointPairRef second = none;
        if (notification->code == NOTIFY_SUGGESTION_CONVERTED ||
            notification->code == NOTIFY_CONVERT_APPLIED) {
            first = *reinterpret_cast<PointPairRef*>(notification->p1);
        }
        if (notification->code == NOTIFY_SUGGESTION_CONVERTED) {
            second = *reinterpret_cast<PointPairRef*>(notification->p2);
        }
        firstPairs.push_back(first);
        secondPairs.push_back(second);
        return result;
    }

    void Reset()
    {
        senders.clear();
        received.clear();
        firstPairs.clear();
        secondPairs.clear();
    }

    std::vector<int32_t> Codes() const
    {
        std::vector<int32_t> codes;
        for (const Notification& n : received) {
            codes.push_back(n.code);
        }
        return codes;
    }

    std::vector<CDispatcher*> senders;
    std::vector<Notification> received;
    std::vector<PointPairRef> firstPairs;
    std::vector<PointPairRef> secondPairs;
    int32_t result = 0;
};

// (x, y, number) of each entry, for comparing whole lists.
using PointTriple = std::tuple<int32_t, int32_t, int32_t>;

inline std::vector<PointTriple> Triples(const CPointList* list)
{
    std::vector<PointTriple> out;
    for (const PointRecord* p : *list) {
        out.emplace_back(p->x, p->y, p->number);
    }
    return out;
}

// Runs every queued event of every handler, as the main loop would.
inline void DeliverPendingEvents()
{
    // The console app object of wxInitializer: wxTheApp would downcast it to wxApp.
    wxAppConsole::GetInstance()->ProcessPendingEvents();
}
