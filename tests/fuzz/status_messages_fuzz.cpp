// Fuzz target of what the driver side hands the status monitor: a command line, job state
// records by WM_COPYDATA (any size, any bytes) and WM_VUMO_PRINTER messages with any
// parameters, interleaved with timer ticks. Every byte of the input is driver-side data.
// Layout: a command line up to the first NUL, then records of
//   kind(1) wParam/dwData(2) lParam(4) [length(2) bytes...] for WM_COPYDATA.
#include "statusmon/model/cmd_line_info.h"
#include "statusmon/model/status_presenter.h"
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace vumo;
using namespace vumo::statusmon;

struct NullView : IStatusView {
    void SetItemText(int, const std::string&) override { }
    void ShowItem(int, bool) override { }
    void ShowWindowNow(bool) override { }
    void RequestHide() override { }
    void SetProgressRange(int, int) override { }
    void SetProgressPos(int) override { }
    int ShowDeviceError(uint32_t, bool, uint32_t) override { return 0; }
    void RunCleanDialog() override { }
    bool OpenWaitTempDialog(int, int, int) override { return true; }
    void SendToWaitTempDialog(uint32_t, int64_t) override { }
    void DestroyWaitTempDialog() override { }
};

uint32_t Read(const uint8_t*& p, const uint8_t* end, int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n && p < end; ++i) v |= uint32_t(*p++) << (8 * i);
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint8_t* p = data;
    const uint8_t* end = data + size;

    // The command line: words separated by blanks, up to the first NUL.
    const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(p, 0, size));
    const std::string line(reinterpret_cast<const char*>(p), nul ? size_t(nul - p) : size);
    std::vector<std::string> args;
    for (size_t i = 0; i < line.size();) {
        const size_t j = line.find(' ', i);
        args.push_back(line.substr(i, j == std::string::npos ? std::string::npos : j - i));
        if (j == std::string::npos) break;
        i = j + 1;
    }
    CCmdLineInfo cmdLine;
    cmdLine.ParseArguments(args);
    if (std::memchr(cmdLine.szModelExt, 0, sizeof cmdLine.szModelExt) == nullptr) std::abort();
    p = nul ? nul + 1 : end;

    NullView view;
    errors::IdentityTranslator translator;
    CStatusPresenter presenter(view, translator, (size & 1) != 0);
    while (p < end) {
        const uint8_t kind = *p++;
        const uint32_t w = Read(p, end, 2);
        const int32_t l = int32_t(Read(p, end, 4));
        switch (kind % 3) {
        case 0: {
            const size_t n = std::min<size_t>(Read(p, end, 2), size_t(end - p));
            // A copy of exactly the bytes that arrived, so reading past them is caught.
            std::vector<uint8_t> block(p, p + n);
            presenter.OnCopyData(kind & 0x80 ? 111 : w, block.data(), block.size());
            p += n;
            break;
        }
        case 1: presenter.OnPrinterMessage(w, l); break;
        default: presenter.OnTimer(); break;
        }
    }
    return 0;
}
