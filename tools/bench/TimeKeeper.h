// A console reporter that also keeps each benchmark's time per iteration, so
// that a benchmark program can print one run as a multiple of another.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class TimeKeeper : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Iteration && !r.error_occurred && r.iterations > 0)
                seconds[r.benchmark_name()] = r.real_accumulated_time / (double)r.iterations;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // The time of one over the other's; 0 when either did not run.
    double Ratio(const std::string& over, const std::string& under) const
    {
        auto a = seconds.find(over), b = seconds.find(under);
        return a != seconds.end() && b != seconds.end() && b->second > 0 ? a->second / b->second : 0.0;
    }

private:
    std::map<std::string, double> seconds;
};
