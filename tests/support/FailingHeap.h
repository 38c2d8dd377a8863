// A support-library heap for tests that fails one chosen allocation and keeps
// count of the blocks it handed out, so a loop can fail the k-th allocation
// of a run for every k and check that nothing is left behind.
#pragma once

#include "SupportHeap.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <unordered_set>

class FailingHeap {
public:
    // failAt: the 1-based allocation that fails; 0 lets every one through.
    explicit FailingHeap(long failAt = 0)
    {
        State& s = Get();
        std::lock_guard<std::mutex> hold(s.lock);
        s.failAt = failAt;
        s.calls = 0;
        s.failed = false;
        s.live.clear();
        SupportHeapHooks hooks = {Malloc, Realloc, Free};
        SupportHeap_SetHooks(&hooks);
    }
    ~FailingHeap() { SupportHeap_SetHooks(nullptr); }
    FailingHeap(const FailingHeap&) = delete;
    FailingHeap& operator=(const FailingHeap&) = delete;

    // Allocations asked for so far (the failed one included).
    long Calls() const
    {
        State& s = Get();
        std::lock_guard<std::mutex> hold(s.lock);
        return s.calls;
    }
    bool Failed() const
    {
        State& s = Get();
        std::lock_guard<std::mutex> hold(s.lock);
        return s.failed;
    }
    // Blocks handed out since the heap was installed and not yet freed.
    size_t Live() const
    {
        State& s = Get();
        std::lock_guard<std::mutex> hold(s.lock);
        return s.live.size();
    }

private:
    struct State {
        std::mutex lock;
        long failAt = 0;
        long calls = 0;
        bool failed = false;
        std::unordered_set<void*> live;
    };
    static State& Get()
    {
        static State state;
        return state;
    }
    // True when this call is the one to fail.
    static bool Fails(State& s)
    {
        ++s.calls;
        if (s.failAt != 0 && s.calls == s.failAt) {
            s.failed = true;
            return true;
        }
        return false;
    }
    static void* Malloc(size_t size)
    {
        State& s = Get();
        std::lock_guard<std::mutex> hold(s.lock);
        if (Fails(s)) {
            return nullptr;
        }
        void* block = malloc(size);
        if (block != nullptr) {
            s.live.insert(block);
        }
        return block;
    }
    static void* Realloc(void* block, size_t size)
    {
        State& s = Get();
        std::lock_guard<std::mutex> hold(s.lock);
        if (Fails(s)) {
            return nullptr;
        }
        void* grown = realloc(block, size);
        if (grown != nullptr) {
            s.live.erase(block);
            s.live.insert(grown);
        }
        return grown;
    }
    static void Free(void* block)
    {
        State& s = Get();
        std::lock_guard<std::mutex> hold(s.lock);
        s.live.erase(block);
        free(block);
    }
};

// Runs `run` once with a counting heap, then again failing its k-th
// allocation for every k of that clean run. `run` returns the run's result
// code; `check(k, code, heap)` judges each failing run.
template <class Run, class Check>
long ForEachAllocationFailure(Run run, Check check)
{
    long total = 0;
    {
        FailingHeap heap;
        run();
        total = heap.Calls();
    }
    for (long k = 1; k <= total; ++k) {
        FailingHeap heap(k);
        int32_t code = run();
        check(k, code, heap);
    }
    return total;
}
