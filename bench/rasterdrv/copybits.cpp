// DrvCopyBits of a whole 1212 × 1818 24-bit page through the test build of the driver to the
// fake rendering library (which reads the bits and logs nothing), against a plain memcpy of
// the same bytes, and what a fresh block of that size costs. Prints the times and the ratio. Not a test: run it by hand under wine
// (scripts/wine-shell build/win64/tests/win32/rasterdrv/bench_rasterdrv_copybits.exe [rounds]).
#include "bench/report.h"
#include "driver_host.h"
#include "tests/support/rasterdrv/fake_engine.h"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace vumo::test;
using Clock = std::chrono::steady_clock;

namespace {
double Seconds(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}
} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    SetEnvironmentVariableW(L"VUMO_FAKE_RENDER_LOG", nullptr);
    CDriverHost host;
    CDevice dev;
    if (!InstallRenderLib() || !host.Load(ModuleDir() + L"rasterdrv.dll") ||
        !host.EnableDriver(DDI_DRIVER_VERSION_NT5, sizeof(DRVENABLEDATA)) || !dev.EnablePdev(host, nullptr, nullptr) ||
        !dev.EnableSurface(host)) {
        std::fprintf(stderr, "driver set-up failed\n");
        return 1;
    }
    const LONG cx = 1212, cy = 1818;
    SURFOBJ* page = FakeEng_CreateBitmap(cx, cy, BMF_24BPP, FALSE);
    for (ULONG i = 0; i < page->cjBits; ++i) static_cast<BYTE*>(page->pvBits)[i] = BYTE(i * 7);
    std::vector<BYTE> copy(page->cjBits);
    RECTL rcl{0, 0, cx, cy};
    POINTL pt{0, 0};
    const auto copyBits = host.Fn<PFN_CopyBits>(INDEX_DrvCopyBits);
    if (!host.Fn<PFN_StartDoc>(INDEX_DrvStartDoc)(dev.pso, const_cast<LPWSTR>(L"bench"), 1)) {
        std::fprintf(stderr, "no document\n");
        return 1;
    }

    // What a fresh block of the page's size costs: allocated from a private heap and written.
    double bestHeap = 1e9;
    HANDLE hHeap = HeapCreate(0, 8192, 0);
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = Clock::now();
        BYTE* p = static_cast<BYTE*>(HeapAlloc(hHeap, 0, page->cjBits));
        if (!p) return 1;
        std::memcpy(p, page->pvBits, page->cjBits);
        HeapFree(hHeap, 0, p);
        bestHeap = std::min(bestHeap, Seconds(t0));
    }
    HeapDestroy(hHeap);

    double best = 1e9, bestMemcpy = 1e9;
    for (int i = 0; i < rounds; ++i) {
        auto t0 = Clock::now();
        if (!copyBits(dev.pso, page, nullptr, nullptr, &rcl, &pt)) return 1;
        best = std::min(best, Seconds(t0));
        t0 = Clock::now();
        std::memcpy(copy.data(), page->pvBits, page->cjBits);
        bestMemcpy = std::min(bestMemcpy, Seconds(t0));
        if (copy[i % copy.size()] != static_cast<BYTE*>(page->pvBits)[i % copy.size()]) return 1;
    }
    host.Fn<PFN_EndDoc>(INDEX_DrvEndDoc)(dev.pso, 0);
    dev.Disable(host);
    std::printf("page: %ld x %ld, 24 bits, %lu bytes, best of %d rounds\n", cx, cy, page->cjBits, rounds);
    std::printf("memcpy:       %8.3f ms\n", bestMemcpy * 1e3);
    std::printf("heap block:   %8.3f ms (fresh private-heap block of the page's size, filled)\n", bestHeap * 1e3);
    std::printf("DrvCopyBits:  %8.3f ms\n", best * 1e3);
    std::printf("ratio (DrvCopyBits/memcpy): %6.2f\n", best / bestMemcpy);
    vumo::bench::Report("rasterdrv_copybits", "page_24bpp", best * 1e3, "ms", "memcpy", bestMemcpy * 1e3);
    return 0;
}
