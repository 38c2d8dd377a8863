// The dispatcher: registration, delivery order, posted notifications, and
// registration from several threads.
#include "AppTestSupport.h"
#include "Dispatcher.h"
#include "QuillmapEvents.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Appends its name to a shared log, to see the call order across listeners.
class NamedListener : public CListener {
public:
    // The answer is what OnNotify returns, so a test can tell which listener's result Notify
    // passes on.
    NamedListener(char listenerName, std::vector<char>* callLog, int32_t answer = 0)
        : name(listenerName), log(callLog), result(answer)
    {}

    int32_t OnNotify(CDispatcher*, Notification*) override
    {
        // Every call appends this listener's name, so the log shows the call order across
        // listeners.
        log->push_back(name);
        return result;
    }

    char name;
    std::vector<char>* log;
    int32_t result;
};

TEST(Dispatcher, NoListenerCallsNothing)
{
    CDispatcher dispatcher("Test");
    EXPECT_EQ(dispatcher.GetName(), wxString("Test"));
    // With no listeners Notify returns 0.
    EXPECT_EQ(dispatcher.Notify(NOTIFY_POINT_MOVED, 0, 0), 0);
}

TEST(Dispatcher, DeliversOnceEachLastRegisteredFirst)
{
    CDispatcher dispatcher("Test");
    std::vector<char> log;
    // Answers 1 and 2 are distinct, so the result of 1 shows that A, the first registered, was
    // called last.
    NamedListener a('A', &log, 1);
    NamedListener b('B', &log, 2);
    ASSERT_TRUE(dispatcher.AddListener(&a));
    ASSERT_TRUE(dispatcher.AddListener(&b));

    // The last listener called gives the result.
    EXPECT_EQ(dispatcher.Notify(NOTIFY_POINTS_ADDED, 11, 22), 1);
    EXPECT_EQ(log, (std::vector<char>{'B', 'A'}));
    // Delivery runs newest first, yet the listener list keeps registration order.
    EXPECT_EQ(dispatcher.GetListenerList(), (CListenerList{&a, &b}));
}

TEST(Dispatcher, PassesItselfAndTheNotification)
{
    CDispatcher dispatcher("Test");
    RecordingListener listener;
    dispatcher.AddListener(&listener);
    // 0x1234 in p2 checks that the second parameter is passed through unchanged.
    dispatcher.Notify(NOTIFY_POINTS_FLIPPED, 1, 0x1234);
    ASSERT_EQ(listener.received.size(), 1u);
    EXPECT_EQ(listener.senders[0], &dispatcher);
    EXPECT_EQ(listener.received[0].code, NOTIFY_POINTS_FLIPPED);
    EXPECT_EQ(listener.received[0].p1, 1);
    EXPECT_EQ(listener.received[0].p2, 0x1234);
}

TEST(Dispatcher, RemovedListenerIsNotCalled)
{
    CDispatcher dispatcher("Test");
    std::vector<char> log;
    NamedListener a('A', &log);
    NamedListener b('B', &log);
    NamedListener c('C', &log);
    dispatcher.AddListener(&a);
    dispatcher.AddListener(&b);
    dispatcher.AddListener(&c);
    EXPECT_TRUE(dispatcher.RemoveListener(&b));
    dispatcher.Notify(NOTIFY_POINT_MOVED, 0, 0);
    // Removing the middle listener keeps the rest in order: C and A are still called newest first.
    EXPECT_EQ(log, (std::vector<char>{'C', 'A'}));
    EXPECT_EQ(dispatcher.GetListenerList(), (CListenerList{&a, &c}));

    log.clear();
    EXPECT_TRUE(dispatcher.RemoveListener(&a));
    EXPECT_TRUE(dispatcher.RemoveListener(&c));
    dispatcher.Notify(NOTIFY_POINT_MOVED, 0, 0);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(dispatcher.GetListenerList().empty());
}

TEST(Dispatcher, RemovingAnUnregisteredListenerChangesNothing)
{
    CDispatcher dispatcher("Test");
    std::vector<char> log;
    NamedListener a('A', &log);
    NamedListener stranger('S', &log);
    dispatcher.AddListener(&a);
    // A listener never added cannot be removed; RemoveListener returns false and the list is
    // unchanged.
    EXPECT_FALSE(dispatcher.RemoveListener(&stranger));
    dispatcher.Notify(NOTIFY_POINT_MOVED, 0, 0);
    EXPECT_EQ(log, (std::vector<char>{'A'}));
    EXPECT_EQ(dispatcher.GetListenerList(), (CListenerList{&a}));
}

TEST(Dispatcher, NullListenerIsRefused)
{
    CDispatcher dispatcher("Test");
    std::vector<char> log;
    NamedListener a('A', &log);
    dispatcher.AddListener(&a);
    // A null listener is refused on both add and remove, and the existing listener is untouched.
    EXPECT_FALSE(dispatcher.AddListener(nullptr));
    EXPECT_FALSE(dispatcher.RemoveListener(nullptr));
    EXPECT_EQ(dispatcher.GetListenerList(), (CListenerList{&a}));
    dispatcher.Notify(NOTIFY_POINT_MOVED, 0, 0);
    EXPECT_EQ(log, (std::vector<char>{'A'}));
}

// Two listeners whose addresses differ only above bit 31 are still different.
TEST(Dispatcher, CompareListenerComparesWholePointers)
{
    // 0x1000 and 0x100001000 have the same low 32 bits, so a comparison that kept only those bits
    // would call them equal.
    const void* low = reinterpret_cast<const void*>(static_cast<uintptr_t>(0x1000));
    const void* high = reinterpret_cast<const void*>(static_cast<uintptr_t>(0x100001000ull));
    EXPECT_NE(CDispatcher::CompareListener(high, low), 0);
    EXPECT_NE(CDispatcher::CompareListener(low, high), 0);
    EXPECT_EQ(CDispatcher::CompareListener(high, high), 0);
}

TEST(Dispatcher, PostedNotificationReachesEachListenerOnceAndIsFreed)
{
    CDispatcher dispatcher("Test");
    RecordingListener first;
    RecordingListener second;
    dispatcher.AddListener(&first);
    dispatcher.AddListener(&second);

    // The heap record is the dispatcher's to free; LSan reports a leak.
    auto* notification = new Notification{NOTIFY_POINTS_SCALED, 7, 8};
    // Posting from another thread only queues the event; nothing reaches the listeners until the
    // main thread delivers pending events.
    std::thread poster(
        [&dispatcher, notification] { PostEventWithData(&dispatcher, EVT_DISPATCHER_NOTIFY, notification); });
    poster.join();
    EXPECT_TRUE(first.received.empty());
    // Delivery hands the record to both listeners; the dispatcher frees it afterwards.
    DeliverPendingEvents();

    for (RecordingListener* listener : {&first, &second}) {
        ASSERT_EQ(listener->received.size(), 1u);
        EXPECT_EQ(listener->received[0].code, NOTIFY_POINTS_SCALED);
        EXPECT_EQ(listener->received[0].p1, 7);
        EXPECT_EQ(listener->received[0].p2, 8);
    }
    // An event without a record is ignored.
    PostEvent(&dispatcher, EVT_DISPATCHER_NOTIFY);
    DeliverPendingEvents();
    EXPECT_EQ(first.received.size(), 1u);
}

TEST(Dispatcher, RegistrationFromManyThreads)
{
    CDispatcher dispatcher("Test");
    const int threads = 4;
    const int rounds = 200;
    // Four listeners per thread, sized once, so their addresses do not move while threads register
    // them.
    std::vector<std::vector<RecordingListener>> listeners(threads, std::vector<RecordingListener>(4));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; t++) {
        workers.emplace_back([&dispatcher, &listeners, t] {
            // Each of the 200 rounds adds all four of the thread's listeners and removes them
            // again, each remove expected to succeed despite the other threads.
            for (int r = 0; r < rounds; r++) {
                for (RecordingListener& l : listeners[t]) {
                    dispatcher.AddListener(&l);
                }
                for (RecordingListener& l : listeners[t]) {
                    EXPECT_TRUE(dispatcher.RemoveListener(&l));
                }
            }
            // Each thread finally leaves only its first listener in, so four threads leave four
            // entries.
            dispatcher.AddListener(&listeners[t][0]);
        });
    }
    for (std::thread& w : workers) {
        w.join();
    }
    EXPECT_EQ(dispatcher.GetListenerList().size(), static_cast<size_t>(threads));
    dispatcher.Notify(NOTIFY_POINT_MOVED, 0, 0);
    for (int t = 0; t < threads; t++) {
        EXPECT_EQ(listeners[t][0].received.size(), 1u) << "thread " << t;
        // The other listeners, removed in every round, must not be called.
        EXPECT_TRUE(listeners[t][1].received.empty()) << "thread " << t;
    }
}

}  // namespace
