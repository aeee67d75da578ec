// Benchmark, not a test: cost of each WM_VUMO_PRINTER operation in the status presenter
// (ns/op), with a view that only counts and the built-in English texts.
#include "statusmon/model/status_messages.h"
#include "statusmon/model/status_presenter.h"
#include <benchmark/benchmark.h>

namespace vumo::statusmon {
namespace {

// Stands in for the window without drawing anything. Text updates add their length and the other
// void calls add one, so the sum depends on the presenter's output and is handed to DoNotOptimize
// at the end of BM_Operation.
struct CountingView : IStatusView {
    long calls = 0;
    void SetItemText(int, const std::string& t) override { calls += long(t.size()); }
    void ShowItem(int, bool) override { ++calls; }
    void ShowWindowNow(bool) override { ++calls; }
    void RequestHide() override { ++calls; }
    void SetProgressRange(int, int) override { ++calls; }
    void SetProgressPos(int) override { ++calls; }
    // Returns a fixed answer at once, so an operation that opens the error dialog never waits for
    // a user.
    int ShowDeviceError(uint32_t, bool, uint32_t) override { return 1; }
    void RunCleanDialog() override { ++calls; }
    bool OpenWaitTempDialog(int, int, int) override { return true; }
    void SendToWaitTempDialog(uint32_t, int64_t) override { ++calls; }
    void DestroyWaitTempDialog() override { ++calls; }
};

// A presenter over the counting view with the English texts.
struct Bench {
    // The order matters: members are built in declaration order, and p is constructed from view
    // and tr.
    CountingView view;
    errors::IdentityTranslator tr;
    CStatusPresenter p{view, tr, true};
};

// Times one message, given by the two arguments, on a single presenter that is kept for all
// iterations, so later iterations meet the state earlier ones left.
void BM_Operation(benchmark::State& state)
{
    Bench b;
    CStatusPresenter& p = b.p;
    DEVERRINFO r{};
    r.nPlane = 4;
    r.nTotalPage = 2;
    r.nTotalCopy = 3;
    r.nPlaneNeedTime = 10;
    r.nPrepareTime = 5;
    r.bShowProgressbar = 1;
    r.bShowTemperature = 1;
    r.dwDevModelSN = 69;
    // The job record is delivered once, before the timed loop, so its cost stays out of the
    // figure.
    p.OnCopyData(kCopyDataDevErrInfo, &r, sizeof r);
    const uint64_t w = uint64_t(state.range(0));
    const int64_t l = state.range(1);
    for (auto _ : state) benchmark::DoNotOptimize(p.OnPrinterMessage(w, l));
    benchmark::DoNotOptimize(b.view.calls);
}

// Each pair is a separate run with a fresh presenter. The error dialog gets 0x80103, which is
// kErrRibbonOut in errors/error_codes.h.
BENCHMARK(BM_Operation)
    ->ArgNames({"wParam", "lParam"})
    ->Args({MSG_SET_SPL_JOB_ID, 7})
    ->Args({MSG_PRINT_ONE_PAGE, 2})
    ->Args({MSG_PRINT_ONE_COPY, 2})
    ->Args({MSG_RESTART_PAGE, 0})
    ->Args({MSG_JOB_FINISHED, 0})
    ->Args({MSG_DEVICE_STATUS, ACT_PRINTING})
    ->Args({MSG_DEVICE_STATUS, 7})
    ->Args({MSG_TEMPERATURE, 250})
    ->Args({MSG_HIDE_WINDOW, 0})
    ->Args({MSG_RELINK_USB, 3})
    ->Args({MSG_ADD_1_PAGE, 3})
    ->Args({MSG_RIBBON_COUNT, 57})
    ->Args({MSG_SET_FW_JOB_ID, 9})
    ->Args({MSG_SHOW_ERROR_DLG, 0x80103})
    ->Args({MSG_SHOW_CLEAN_DLG, 0})
    ->Args({9999, 0});

// Delivers an identical record each time, so from the second iteration on the presenter already
// holds the same values.
void BM_RecordArrival(benchmark::State& state)
{
    Bench b;
    DEVERRINFO r{};
    r.nPlane = 4;
    r.nTotalPage = 2;
    r.bShowProgressbar = 1;
    for (auto _ : state) benchmark::DoNotOptimize(b.p.OnCopyData(kCopyDataDevErrInfo, &r, sizeof r));
}
BENCHMARK(BM_RecordArrival);

// No record is delivered first: this is the timer's cost on a presenter without a job.
void BM_Tick(benchmark::State& state)
{
    Bench b;
    for (auto _ : state) b.p.OnTimer();
}
BENCHMARK(BM_Tick);

} // namespace
} // namespace vumo::statusmon

BENCHMARK_MAIN();
