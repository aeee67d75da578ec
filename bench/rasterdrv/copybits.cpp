// The driver's own cost of DrvCopyBits for a whole 1212 × 1818 24-bit page, side by side with
// its floor: the test build of the driver hands the page to a fake rendering library that
// only takes the block (it reads none of it), against a memcpy of the same rows in the same
// order into a block that stays allocated, as the driver's own does. A one-pixel copy shows
// the fixed cost of a call (records, colour translation block, clip record, library lookup).
// Rounds alternate between the two so that both see the same machine. Not a test: run by
// scripts/bench, or by hand under wine
// (scripts/wine-shell wine build/win64/tests/win32/rasterdrv/bench_rasterdrv_copybits.exe [rounds]).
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

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The rows of `so` in scan order from the first scan line, each |lDelta| bytes: the least
// any forwarding of the page has to do.
void CopyRows(const SURFOBJ* so, BYTE* out)
{
    const LONG step = so->lDelta < 0 ? -so->lDelta : so->lDelta;
    const BYTE* row = static_cast<const BYTE*>(so->pvScan0);
    for (LONG i = 0; i < so->sizlBitmap.cy; ++i, row += so->lDelta, out += step) std::memcpy(out, row, size_t(step));
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    SetEnvironmentVariableW(L"VUMO_FAKE_RENDER_LOG", nullptr);
    SetEnvironmentVariableW(L"VUMO_FAKE_RENDER_TAKE_ONLY", L"1");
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
    SURFOBJ* pixel = FakeEng_CreateBitmap(1, 1, BMF_24BPP, FALSE);
    std::vector<BYTE> floorBlock(page->cjBits);
    RECTL rclPage{0, 0, cx, cy}, rclPixel{0, 0, 1, 1};
    POINTL pt{0, 0};
    const auto copyBits = host.Fn<PFN_CopyBits>(INDEX_DrvCopyBits);
    if (!host.Fn<PFN_StartDoc>(INDEX_DrvStartDoc)(dev.pso, const_cast<LPWSTR>(L"bench"), 1)) {
        std::fprintf(stderr, "no document\n");
        return 1;
    }

    // One call each first: the driver's row block and the floor's block are then in place.
    if (!copyBits(dev.pso, page, nullptr, nullptr, &rclPage, &pt)) return 1;
    CopyRows(page, floorBlock.data());
    std::vector<double> driver, floor, fixed;
    for (int i = 0; i < rounds; ++i) {
        auto t0 = Clock::now();
        if (!copyBits(dev.pso, page, nullptr, nullptr, &rclPage, &pt)) return 1;
        driver.push_back(Seconds(t0));
        t0 = Clock::now();
        CopyRows(page, floorBlock.data());
        floor.push_back(Seconds(t0));
        t0 = Clock::now();
        if (!copyBits(dev.pso, pixel, nullptr, nullptr, &rclPixel, &pt)) return 1;
        fixed.push_back(Seconds(t0));
    }
    // The floor's copy is checked (first and last rows), so that it cannot be left out.
    const BYTE* scan0 = static_cast<const BYTE*>(page->pvScan0);
    const size_t step = size_t(page->lDelta < 0 ? -page->lDelta : page->lDelta);
    if (std::memcmp(floorBlock.data(), scan0, step) != 0 ||
        std::memcmp(floorBlock.data() + step * size_t(cy - 1), scan0 + ptrdiff_t(page->lDelta) * (cy - 1), step) != 0)
        return 1;
    host.Fn<PFN_EndDoc>(INDEX_DrvEndDoc)(dev.pso, 0);
    dev.Disable(host);

    const double bestDriver = *std::min_element(driver.begin(), driver.end());
    const double bestFloor = *std::min_element(floor.begin(), floor.end());
    const double bestFixed = *std::min_element(fixed.begin(), fixed.end());
    std::printf("page: %ld x %ld, 24 bits, %lu bytes in %ld rows; %d rounds, best (median)\n", cx, cy, page->cjBits, cy,
                rounds);
    std::printf("DrvCopyBits, library takes the block: %8.3f ms (%.3f)\n", bestDriver * 1e3, Median(driver) * 1e3);
    std::printf("memcpy of the same rows (floor):      %8.3f ms (%.3f)\n", bestFloor * 1e3, Median(floor) * 1e3);
    std::printf("ratio driver / floor:                 %8.3f    (%.3f)\n", bestDriver / bestFloor,
                Median(driver) / Median(floor));
    std::printf("fixed cost of a call (1-pixel copy):  %8.3f ms (%.3f)\n", bestFixed * 1e3, Median(fixed) * 1e3);
    vumo::bench::Report("rasterdrv_copybits", "page_24bpp_driver", bestDriver * 1e3, "ms", "row_memcpy",
                        bestFloor * 1e3);
    vumo::bench::Report("rasterdrv_copybits", "call_fixed_cost", bestFixed * 1e6, "us");
    return 0;
}
