// Custom event types and the posting helpers, including posts from a worker.
#include "AppTestSupport.h"
#include "QuillmapEvents.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace {

// A copy of the event fields taken inside the handler, because the event object does not outlive
// its dispatch.
struct Received {
    wxEventType type;
    int id;
    void* clientData;
    long value;
    int intValue;
    bool stringEmpty;
};

// Only these five types are bound. Events of any other type posted to this receiver would not be
// recorded.
class Receiver : public wxEvtHandler {
public:
    Receiver()
    {
        for (wxEventType type : {EVT_POINT_TABLE_GENERATED, EVT_POINT_TABLE_UPLOADED, EVT_FILE_OPENED,
                                 EVT_SNAPSHOT_POINT_PICKED, EVT_CAMERA_SEARCH_STOPPED}) {
            Bind(wxEventTypeTag<wxCommandEvent>(type), &Receiver::OnEvent, this);
        }
    }

    void OnEvent(wxCommandEvent& event)
    {
        received.push_back({event.GetEventType(), event.GetId(), event.GetClientData(), event.GetExtraLong(),
                            event.GetInt(), event.GetString().empty()});
        // Only the picked-point event carries a heap payload that the receiver owns. The other
        // events carry codes or addresses it must not free.
        if (event.GetEventType() == EVT_SNAPSHOT_POINT_PICKED) {
            // The receiver owns a heap payload; LSan reports it if it leaks.
            delete static_cast<PanTiltRecord*>(event.GetClientData());
        }
    }

    std::vector<Received> received;
};

// Each type must be greater than the one before it, which also makes all thirteen distinct.
TEST(QuillmapEvents, TypesAreDistinctAndMadeInOrder)
{
    const wxEventType types[] = {EVT_CAMERA_FOUND,       EVT_CAMERA_INFO,           EVT_SNAPSHOT,
                                 EVT_ROOT_PASSWORD_DONE, EVT_POINT_TABLE_GENERATED, EVT_POINT_TABLE_UPLOADED,
                                 EVT_FILE_OPENED,        EVT_CAMERA_PARAMETERS_SET, EVT_CAMERA_SEARCH_STOPPED,
                                 EVT_POINT_OVERLAP,      EVT_ADD_POINT_FAILED,      EVT_SNAPSHOT_POINT_PICKED,
                                 EVT_DISPATCHER_NOTIFY};
    for (size_t i = 1; i < sizeof(types) / sizeof(types[0]); i++) {
        EXPECT_GT(types[i], types[i - 1]) << "type " << i;
    }
}

TEST(QuillmapEvents, NothingArrivesBeforePendingEventsAreProcessed)
{
    Receiver receiver;
    // A successful post returns true but only queues the event. Nothing is delivered until
    // DeliverPendingEvents runs.
    EXPECT_TRUE(PostEvent(&receiver, EVT_CAMERA_SEARCH_STOPPED));
    EXPECT_TRUE(receiver.received.empty());
    DeliverPendingEvents();
    ASSERT_EQ(receiver.received.size(), 1u);
    const Received& r = receiver.received[0];
    EXPECT_EQ(r.type, EVT_CAMERA_SEARCH_STOPPED);
    // The helper leaves the id at wxID_ANY and every payload field at zero or empty.
    EXPECT_EQ(r.id, wxID_ANY);
    EXPECT_EQ(r.clientData, nullptr);
    EXPECT_EQ(r.value, 0);
    EXPECT_EQ(r.intValue, 0);
    EXPECT_TRUE(r.stringEmpty);
}

TEST(QuillmapEvents, NullHandlerPostsNothing)
{
    // All three helpers refuse a null handler and report it by returning false.
    EXPECT_FALSE(PostEvent(nullptr, EVT_POINT_OVERLAP));
    EXPECT_FALSE(PostEventWithData(nullptr, EVT_ADD_POINT_FAILED, CodeToClientData(2)));
    EXPECT_FALSE(PostEventWithValue(nullptr, EVT_FILE_OPENED, CodeToClientData(-1), 1));
}

// Codes go out as pointer-sized words and must come back with their sign.
TEST(QuillmapEvents, PayloadWordsRoundTrip)
{
    int marker = 0;
    const struct {
        const char* name;
        int32_t code;
    } codes[] = {
        {"zero", 0},
        {"auth refused", static_cast<int32_t>(0x80090009u)},
        {"largest positive", 0x7FFFFFFF},
        {"bad argument", static_cast<int32_t>(0x80000003u)},
        {"minus one", -1},
    };
    Receiver receiver;
    for (const auto& row : codes) {
        // Each code goes out twice, in the client-data word and in the value word, so both
        // conversions are checked on the same input.
        PostEventWithValue(&receiver, EVT_POINT_TABLE_UPLOADED, CodeToClientData(row.code),
                           CodeToValue(row.code));
    }
    // An address in the value word, as EVT_CAMERA_INFO carries its result.
    PostEventWithValue(&receiver, EVT_POINT_TABLE_GENERATED, &marker, reinterpret_cast<long>(&marker));
    DeliverPendingEvents();

    // One event per code plus the address event, delivered in the order they were posted.
    ASSERT_EQ(receiver.received.size(), sizeof(codes) / sizeof(codes[0]) + 1);
    for (size_t i = 0; i < sizeof(codes) / sizeof(codes[0]); i++) {
        const Received& r = receiver.received[i];
        EXPECT_EQ(ClientDataToCode(r.clientData), codes[i].code) << codes[i].name;
        EXPECT_EQ(ValueToCode(r.value), codes[i].code) << codes[i].name;
        EXPECT_EQ(ClientDataToCode(r.clientData) < 0, codes[i].code < 0) << codes[i].name;
    }
    const Received& last = receiver.received.back();
    // The address comes back unchanged through both words.
    EXPECT_EQ(last.clientData, &marker);
    EXPECT_EQ(reinterpret_cast<int*>(last.value), &marker);
}

TEST(QuillmapEvents, FileOpenedSuccessCarriesZeroValue)
{
    Receiver receiver;
    // Success is code 0, which arrives as null client data with a value of 0. The failure post
    // below carries a value of 1 next to its code.
    PostEventWithData(&receiver, EVT_FILE_OPENED, CodeToClientData(0));
    PostEventWithValue(&receiver, EVT_FILE_OPENED, CodeToClientData(static_cast<int32_t>(0x80090009u)), 1);
    DeliverPendingEvents();
    ASSERT_EQ(receiver.received.size(), 2u);
    EXPECT_EQ(receiver.received[0].clientData, nullptr);
    EXPECT_EQ(receiver.received[0].value, 0);
    EXPECT_EQ(ClientDataToCode(receiver.received[1].clientData), static_cast<int32_t>(0x80090009u));
    EXPECT_EQ(receiver.received[1].value, 1);
}

TEST(QuillmapEvents, WorkerPostsArriveInOrderWithTheirPayloads)
{
    Receiver receiver;
    const int32_t failure = static_cast<int32_t>(0x80010100u);
    // The worker is joined before delivery, so all three posts are queued when
    // DeliverPendingEvents runs.
    std::thread worker([&receiver, failure] {
        PostEventWithValue(&receiver, EVT_POINT_TABLE_UPLOADED, CodeToClientData(failure), 1);
        // The record is freed by Receiver::OnEvent after delivery.
        PostEventWithData(&receiver, EVT_SNAPSHOT_POINT_PICKED, new PanTiltRecord{12.5, -30.0});
        PostEventWithData(&receiver, EVT_FILE_OPENED, CodeToClientData(0));
    });
    worker.join();
    DeliverPendingEvents();

    ASSERT_EQ(receiver.received.size(), 3u);
    EXPECT_EQ(receiver.received[0].type, EVT_POINT_TABLE_UPLOADED);
    EXPECT_EQ(ClientDataToCode(receiver.received[0].clientData), failure);
    EXPECT_EQ(receiver.received[0].value, 1);
    EXPECT_EQ(receiver.received[1].type, EVT_SNAPSHOT_POINT_PICKED);
    EXPECT_EQ(receiver.received[2].type, EVT_FILE_OPENED);
}

// Four workers post 50 events each, 200 in all. Their posts may interleave, but each worker's
// values must arrive as 0 through 49 in order.
TEST(QuillmapEvents, ManyWorkersKeepEachOnesOrder)
{
    Receiver receiver;
    const int workers = 4;
    const int perWorker = 50;
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; w++) {
        threads.emplace_back([&receiver, w] {
            for (int i = 0; i < perWorker; i++) {
                PostEventWithValue(&receiver, EVT_POINT_TABLE_UPLOADED, CodeToClientData(w), i);
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    DeliverPendingEvents();

    ASSERT_EQ(receiver.received.size(), static_cast<size_t>(workers * perWorker));
    // Holds the next value expected from each worker, starting at 0.
    std::vector<long> next(workers, 0);
    for (const Received& r : receiver.received) {
        // The worker index travels as the event's code and must be within range before it indexes
        // next.
        int w = ClientDataToCode(r.clientData);
        ASSERT_GE(w, 0);
        ASSERT_LT(w, workers);
        EXPECT_EQ(r.value, next[w]) << "worker " << w;
        next[w] = r.value + 1;
    }
}

}  // namespace
