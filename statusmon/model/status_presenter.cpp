// The print status dialog's behaviour, independent of the window system.
#include "statusmon/model/status_presenter.h"
#include "resources/resource.h"
#include "statusmon/model/status_messages.h"
#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vumo::statusmon {
namespace {

// Models whose head thermistor reads 30 degrees at raw 0.
constexpr uint32_t kTempOffset30Models[] = {41, 57, 65, 69, 72, 73, 78};
// Models whose thermistor reads 25 degrees at raw 0.
constexpr uint32_t kTempOffset25Models[] = {49, 52, 53};

bool Contains(const uint32_t* first, const uint32_t* last, uint32_t model)
{
    return std::find(first, last, model) != last;
}

// Copies exactly n characters, so the text at p needs no terminator within that length.
std::string Field(const char* p, std::size_t n)
{
    return std::string(p, n);
}

std::string Counter(int current, int total)
{
    // Two ints of at most 11 characters each, plus the separators and the terminator, take 27
    // bytes, so 40 can't truncate.
    char buf[40];
    std::snprintf(buf, sizeof buf, " %d / %d", current, total);
    return buf;
}

// Message parameters carry two 16-bit numbers packed together. With 0x00500014, Low16 gives 20 and
// High16 gives 80. Going through uint64_t keeps the shift and mask clear of the sign bit, so both
// results lie in 0..65535.
int Low16(int64_t v)
{
    return int(uint64_t(v) & 0xFFFF);
}
int High16(int64_t v)
{
    return int((uint64_t(v) >> 16) & 0xFFFF);
}

} // namespace

// A model in neither table gets 13.0. For model 57 a raw reading of 100 becomes 100 * 0.2 + 30 =
// 50.0 degrees.
double TemperatureOffset(uint32_t dwDevModelSN)
{
    if (Contains(std::begin(kTempOffset30Models), std::end(kTempOffset30Models), dwDevModelSN)) return 30.0;
    if (Contains(std::begin(kTempOffset25Models), std::end(kTempOffset25Models), dwDevModelSN)) return 25.0;
    return 13.0;
}

// Two copies, 15 per plane, 4 planes, 3 pages and a preparation time of 20 give 2 * 15 * 4 * 3 +
// 20 = 380. If one factor is zero, only the preparation time is left.
int32_t EstimateStripTotal(const DEVERRINFO& info)
{
    // 32-bit signed arithmetic as the driver side computes it: wraps instead of trapping.
    uint32_t v =
        uint32_t(info.nTotalCopy) * uint32_t(info.nPlaneNeedTime) * uint32_t(info.nPlane) * uint32_t(info.nTotalPage) +
        uint32_t(info.nPrepareTime);
    return int32_t(v);
}

CStatusPresenter::CStatusPresenter(IStatusView& view, errors::ITextTranslator& translator, bool bHideDlg)
    : m_view(view), m_translator(translator), m_bHideDlg(bHideDlg)
{
}

// Takes over a new job record and rebuilds the display from it: visibility first, then the texts,
// then a progress estimate starting from zero. A block with another dwData is refused before
// anything changes.
bool CStatusPresenter::OnCopyData(uint64_t dwData, const void* lpData, std::size_t cbData)
{
    if (dwData != kCopyDataDevErrInfo) return false;
    // The copy never exceeds the record. A shorter block replaces only the leading bytes and the
    // rest keeps its earlier values; a null pointer copies nothing, yet the display is still
    // refreshed from the record already held.
    const std::size_t n = lpData ? std::min(cbData, sizeof m_StateInfo) : 0;
    if (n) std::memcpy(&m_StateInfo, lpData, n);

    // m_bHideDlg outlives this call: RunDeviceError and the cleaning reminder read it later to
    // decide whether the window must be hidden again.
    if (m_StateInfo.bShowProgressbar) {
        m_bHideDlg = false;
        m_view.ShowWindowNow(true);
    } else {
        m_bHideDlg = true;
        m_view.RequestHide();
    }

    const DEVERRINFO& r = m_StateInfo;
    m_view.SetItemText(IDC_INFO_TEXT, Field(r.szInfoText, BoundedLength(r.szInfoText)));
    ShowPageCounter();
    ShowCopyCounter();
    m_view.SetItemText(IDC_PRINTER_NAME, Field(r.szPrinterName, BoundedLength(r.szPrinterName)));
    m_view.SetItemText(IDC_PORT_NAME, Field(r.szPortName, BoundedLength(r.szPortName)));
    // Only the line is emptied: the next blink brings the last status text back.
    m_view.SetItemText(IDC_STATUS_LINE, std::string());

    // The estimate becomes the upper bound of the bar, and OnTimer advances the position by one
    // per tick towards it.
    m_nStripTotal = EstimateStripTotal(r);
    m_view.SetProgressRange(0, m_nStripTotal);
    m_view.SetProgressPos(0);
    m_nPageStartPos = 0;
    m_nProgressPos = 0;
    return true;
}

void CStatusPresenter::ShowPageCounter()
{
    m_view.SetItemText(IDC_PAGE_COUNTER, Counter(m_nCurPage, m_StateInfo.nTotalPage));
}

void CStatusPresenter::ShowCopyCounter()
{
    m_view.SetItemText(IDC_COPY_COUNTER, Counter(m_nCurCopy, m_StateInfo.nTotalCopy));
}

void CStatusPresenter::OnTimer()
{
    // The bar stops two short of the estimate, so a job that takes longer never shows as complete:
    // with a total of 380 it halts at 378. The 64-bit subtraction can't overflow for a very
    // negative total, and a total of 0 keeps the bar still.
    if (m_bProgressRun && int64_t(m_nProgressPos) < int64_t(m_nStripTotal) - 2) {
        ++m_nProgressPos;
        m_view.SetProgressPos(m_nProgressPos);
    }
    // Alternate ticks show the status text and an empty line. m_strStatus itself is untouched, so
    // the text returns on the next tick.
    m_view.SetItemText(IDC_STATUS_LINE, m_bBlinkOn ? m_strStatus : std::string());
    m_bBlinkOn = !m_bBlinkOn;
}

// Maps an activity code to a status text and to whether OnTimer may advance the bar. The new text
// is shown at once instead of waiting for the next blink.
void CStatusPresenter::ApplyActivity(int64_t code)
{
    switch (code) {
    case ACT_LOADING_PAPER:
        m_strStatus = "Loading paper...";
        m_bProgressRun = false;
        break;
    case ACT_PRINTING:
        m_strStatus = "Printing...";
        m_bProgressRun = true;
        break;
    case ACT_PRINTING_OVERCOAT:
        m_strStatus = "Printing overcoating...";
        m_bProgressRun = true;
        break;
    // A pause only stops the bar; the status text set before it stays.
    case ACT_PAUSED: m_bProgressRun = false; break;
    case ACT_PROCESSING_DATA:
        m_strStatus = "Processing data...";
        m_bProgressRun = false;
        break;
    case ACT_SENDING_DATA:
        m_strStatus = "Sending data...";
        m_bProgressRun = false;
        break;
    case ACT_PRINTING_ALT:
        m_strStatus = "Printing...";
        m_bProgressRun = true;
        break;
    case ACT_RIBBON_OUT:
        m_strStatus = "Ribbon out!";
        m_bProgressRun = false;
        break;
    default: return; // not an activity: nothing changes
    }
    if (!m_strStatus.empty()) m_strStatus = m_translator.Translate(kStatusSection, m_strStatus);
    m_view.SetItemText(IDC_STATUS_LINE, m_strStatus);
}

void CStatusPresenter::ShowTemperature(int64_t raw)
{
    if (m_bWaitTempOpen) m_view.SendToWaitTempDialog(MSG_TEMPERATURE, raw);
    if (!m_StateInfo.bShowTemperature) return;
    const double degrees = double(int32_t(uint32_t(raw))) * 0.2 + TemperatureOffset(m_StateInfo.dwDevModelSN);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%2.1f", degrees);
    m_view.SetItemText(IDC_TEMP_VALUE, buf);
    m_view.SetItemText(IDC_TEMP_LABEL, m_translator.Translate(kStatusSection, "Temperature:"));
    m_view.ShowItem(IDC_TEMP_LABEL, true);
}

void CStatusPresenter::OpenWaitTemp(int mode, int64_t lParam)
{
    if (m_bWaitTempOpen) return; // one wait dialog at a time
    // The flag takes the result of the call, so after a failed creation the next request can try
    // again.
    m_bWaitTempOpen = m_view.OpenWaitTempDialog(mode, Low16(lParam), High16(lParam));
}

// Stops the bar while the error dialog is up. m_bHideDlg is read only after the dialog returns: a
// visible status window resumes its progress, while a hidden one is asked to hide again and its
// bar stays stopped.
intptr_t CStatusPresenter::RunDeviceError(uint32_t msgType, int64_t lParam)
{
    m_bProgressRun = false;
    const int choice = m_view.ShowDeviceError(uint32_t(uint64_t(lParam)), true, msgType);
    if (!m_bHideDlg)
        m_bProgressRun = true;
    else
        m_view.RequestHide();
    return choice;
}

intptr_t CStatusPresenter::OnPrinterMessage(uint64_t wParam, int64_t lParam)
{
    if (wParam > 0xFFFFFFFFu) return 0;
    switch (uint32_t(wParam)) {
    case MSG_SET_SPL_JOB_ID: m_StateInfo.dwSplJobId = uint32_t(uint64_t(lParam)); break;
    case MSG_PRINT_ONE_PAGE:
        m_nCurPage = Low16(lParam);
        ShowPageCounter();
        m_nPageStartPos = m_nProgressPos;
        break;
    case MSG_PRINT_ONE_COPY:
        m_nCurCopy = Low16(lParam);
        ShowCopyCounter();
        m_nPageStartPos = m_nProgressPos;
        break;
    case MSG_RESTART_PAGE: m_nProgressPos = m_nPageStartPos; break;
    case MSG_JOB_FINISHED: m_view.ShowWindowNow(false); break;
    case MSG_DEVICE_STATUS: ApplyActivity(lParam); break;
    case MSG_TEMPERATURE: ShowTemperature(lParam); break;
    case MSG_CLOSE_TEMP_DLG:
        if (m_bWaitTempOpen) {
            m_view.SendToWaitTempDialog(MSG_CLOSE_TEMP_DLG, lParam);
            m_view.DestroyWaitTempDialog();
        }
        m_bWaitTempOpen = false;
        break;
    case MSG_HIDE_WINDOW:
    case MSG_HIDE_WINDOW2: m_view.RequestHide(); break;
    case MSG_RELINK_USB:
        if (lParam != 0) {
            char digits[24];
            std::snprintf(digits, sizeof digits, "%d", int(int32_t(uint32_t(uint64_t(lParam)))));
            m_strStatus = m_translator.Translate(kStatusSection, "Trying to re-connect to device...") + digits;
            m_view.SetItemText(IDC_STATUS_LINE, m_strStatus);
            m_bProgressRun = false;
        } else {
            ApplyActivity(ACT_PRINTING_ALT);
        }
        if (!m_StateInfo.bShowProgressbar) m_view.RequestHide();
        break;
    case MSG_ADD_1_PAGE:
        m_StateInfo.nTotalPage = Low16(lParam);
        ShowPageCounter();
        if (m_StateInfo.nPlane == 0) m_StateInfo.nPlane = 4;
        m_nStripTotal = EstimateStripTotal(m_StateInfo);
        m_view.SetProgressRange(0, m_nStripTotal);
        break;
    case MSG_RIBBON_COUNT: {
        char buf[24];
        std::snprintf(buf, sizeof buf, "%d", int(int32_t(uint32_t(uint64_t(lParam)))));
        m_view.SetItemText(IDC_RIBBON_COUNT, buf);
        m_view.SetItemText(IDC_RIBBON_LABEL, m_translator.Translate(kStatusSection, "Ribbon:"));
        m_view.ShowItem(IDC_RIBBON_LABEL, true);
        m_view.ShowItem(IDC_RIBBON_COUNT, true);
        break;
    }
    case MSG_SET_FW_JOB_ID: m_StateInfo.wFwJobId = uint16_t(Low16(lParam)); break;
    case MSG_SHOW_ERROR_DLG:
    case MSG_SHOW_ERROR_DLG2:
    case MSG_SHOW_ERROR_DLG_RELINK: return RunDeviceError(uint32_t(wParam), lParam);
    case MSG_SHOW_CLEAN_DLG:
        m_view.RunCleanDialog();
        if (m_bHideDlg) m_view.RequestHide();
        break;
    case MSG_SHOW_TEMP_DLG: OpenWaitTemp(1, lParam); break;
    case MSG_SHOW_TEMP_DLG2: OpenWaitTemp(2, lParam); break;
    default: break;
    }
    return 0;
}

} // namespace vumo::statusmon
