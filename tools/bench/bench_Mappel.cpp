// Mappel speed: generation against the plain oracle (side by side, as a
// ratio), the full 400 x 400 table, lookups and rendering.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "MappelInternal.h"
#include "ReferenceMapping.h"

namespace {

// Makes n point pairs from a generator seeded with 7 + n, so every call with the same n gives the
// same pairs and the Reference and Generate runs for one count work on identical input.
std::vector<PointPair> Pairs(int n)
{
    std::mt19937 rng(7 + n);
    // The first point of each pair falls inside the 704 x 480 picture that Make gives camera 0,
    // and nz adds up to 15 either way to each coordinate of the second point.
    std::uniform_int_distribution<int> x(0, 703), y(0, 479), nz(-15, 15);
    std::vector<PointPair> p;
    for (int i = 0; i < n; ++i) {
        int a = x(rng), b = y(rng);
        // The second point is a stretched copy of the first plus noise: for a = 352 and b = 240
        // every offset is zero, so it lands at (320, 240) before noise. The last field is 2 for
        // every pair.
        p.push_back({a, b, 320 + (a - 352) * 3 / 4 + (b - 240) * (b - 240) / 300 + nz(rng),
                     240 + (b - 240) * 4 / 5 + nz(rng), 2});
    }
    return p;
}

// Zero-fills the record and then centres it, so 704 x 480 gives centreX 352 and centreY 240.
CameraRecord Cam(int type, int w, int h)
{
    CameraRecord r{};
    r.type = type;
    r.centreX = w / 2;
    r.centreY = h / 2;
    r.width = w;
    r.height = h;
    r.panDirection = 1;
    r.tiltRim = -90;
    return r;
}

// Builds a context that holds both cameras, the grid and n pairs but has generated nothing yet;
// returns nullptr when Mappel_Initial fails.
MappingContext* Make(int n, uint32_t cols, uint32_t rows, uint32_t threads)
{
    MappingContext* h = nullptr;
    if (Mappel_Initial(&h) != 0)
        return nullptr;
    CameraRecord c0 = Cam(1, 704, 480), c1 = Cam(4, 640, 480);
    std::vector<PointPair> p = Pairs(n);
    MappingOptions o{};
    // MAPPING_SET_GENERATE is not among these flags, so generating is left to the callers.
    o.flags = MAPPING_SET_CAMERA0 | MAPPING_SET_CAMERA1 | MAPPING_SET_GRID | MAPPING_SET_ADD_PAIRS;
    o.camera0 = &c0;
    o.camera1 = &c1;
    o.columns = cols;
    o.rows = rows;
    o.pairs = p.data();
    o.pairCount = (uint32_t)p.size();
    (void)Mappel_SetOptions(h, &o);
    // The thread count is written straight into the context after the options are applied; the
    // runs named allthreads pass 0 here.
    h->threads = threads;
    return h;
}

// Only generation is timed: the context is built before the loop, and each iteration sends an
// options block that carries just MAPPING_SET_GENERATE.
void Generate(benchmark::State& st, int n, uint32_t cols, uint32_t rows, uint32_t threads)
{
    MappingContext* h = Make(n, cols, rows, threads);
    for (auto _ : st) {
        MappingOptions o{};
        o.flags = MAPPING_SET_GENERATE;
        benchmark::DoNotOptimize(Mappel_SetOptions(h, &o));
    }
    // An iteration-invariant rate is multiplied by the iteration count and divided by the elapsed
    // time, so this reports cells per second; a 400 x 400 grid counts 160000 cells per iteration.
    st.counters["cells/s"] =
        benchmark::Counter((double)cols * rows, benchmark::Counter::kIsIterationInvariantRate);
    Mappel_Release(&h);
}

// Times the reference generator on the same two cameras and the same Pairs(n) as Generate, with no
// context involved.
void Reference(benchmark::State& st, int n, uint32_t cols, uint32_t rows)
{
    reference::Geometry g = reference::Derive(Cam(1, 704, 480), Cam(4, 640, 480));
    std::vector<PointPair> p = Pairs(n);
    for (auto _ : st)
        benchmark::DoNotOptimize(reference::Generate(p, g, cols, rows));
    st.counters["cells/s"] =
        benchmark::Counter((double)cols * rows, benchmark::Counter::kIsIterationInvariantRate);
}

void Lookup(benchmark::State& st)
{
    // The table is generated once, with 256 pairs on a 400 x 400 grid, before timing starts; only
    // the single LookupPanTilt calls at random points are timed.
    MappingContext* h = Make(256, 400, 400, 0);
    MappingOptions o{};
    o.flags = MAPPING_SET_GENERATE;
    (void)Mappel_SetOptions(h, &o);
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> g(0, 398.9);
    double pan, tilt;
    for (auto _ : st)
        benchmark::DoNotOptimize(mappel::LookupPanTilt(h, g(rng), g(rng), &pan, &tilt));
    // A count of 1 per iteration turns into lookups per second.
    st.counters["lookups/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
    Mappel_Release(&h);
}

void Render(benchmark::State& st)
{
    // Times the remapping of one 704 x 480 24-bit picture into a 640 x 480 one through a table
    // that is generated once before the loop.
    MappingContext* h = Make(256, 400, 400, 0);
    MappingOptions o{};
    o.flags = MAPPING_SET_GENERATE;
    (void)Mappel_SetOptions(h, &o);
    // Each picture uses three bytes per pixel; the source is filled with 9s and the target starts
    // at zero.
    std::vector<uint8_t> src(704 * 480 * 3, 9), dst(640 * 480 * 3);
    MappingPicture s{}, d{};
    s.width = 704, s.height = 480, s.stride = 704 * 3, s.bitsPerPixel = 24, s.pixels = src.data();
    d.width = 640, d.height = 480, d.stride = 640 * 3, d.bitsPerPixel = 24, d.pixels = dst.data();
    for (auto _ : st)
        benchmark::DoNotOptimize(Mappel_FillContentFromRefTable(h, &s, &d, 0));
    // Counts source pixels: 704 x 480 = 337920, which is 0.33792 Mpx per iteration.
    st.counters["Mpx/s"] =
        benchmark::Counter(704.0 * 480 / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    Mappel_Release(&h);
}

}  // namespace

// Reference and library on the same smaller grid: compare their times.
BENCHMARK_CAPTURE(Reference, pairs4_40x40, 4, 40, 40)->Unit(benchmark::kMillisecond);
// Each Reference run is followed by the Generate run with the same pair count and grid on one
// thread.
BENCHMARK_CAPTURE(Generate, pairs4_40x40_1thread, 4, 40, 40, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Reference, pairs40_40x40, 40, 40, 40)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Generate, pairs40_40x40_1thread, 40, 40, 40, 1)->Unit(benchmark::kMillisecond);
// The reference with 256 pairs is fixed at a single iteration.
BENCHMARK_CAPTURE(Reference, pairs256_40x40, 256, 40, 40)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Generate, pairs256_40x40_1thread, 256, 40, 40, 1)->Unit(benchmark::kMillisecond);
// The program's table.
BENCHMARK_CAPTURE(Generate, pairs4_400x400_1thread, 4, 400, 400, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Generate, pairs40_400x400_1thread, 40, 400, 400, 1)->Unit(benchmark::kMillisecond);
// The 256-pair full table is fixed at two iterations, both here on one thread and below with
// threads set to 0.
BENCHMARK_CAPTURE(Generate, pairs256_400x400_1thread, 256, 400, 400, 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK_CAPTURE(Generate, pairs256_400x400_allthreads, 256, 400, 400, 0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
// Lookup keeps the default time unit, nanoseconds.
BENCHMARK(Lookup);
BENCHMARK(Render)->Unit(benchmark::kMillisecond);

// Provides main, which reads the benchmark flags and runs every registered benchmark.
BENCHMARK_MAIN();
