// DEVERRINFO: the job state record the driver side hands the status dialog with
// WM_COPYDATA (dwData 111). A fixed 1368-byte little-endian block; reserved bytes are
// carried along unchanged.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vumo::statusmon {

// WM_COPYDATA dwData that marks a job state record.
inline constexpr uint32_t kCopyDataDevErrInfo = 111;

struct DEVERRINFO {
    uint32_t dwReserved0;
    uint32_t dwSplJobId;   // spooler job id of the print job
    uint32_t dwDevModelSN; // model number (catalogue row)
    uint8_t byReserved1[16];
    uint32_t dwErrCode; // device error code
    char szPrinterName[256];
    char szPortName[32];
    char szInfoText[128];     // shown in control 1002
    char szSymbolicLink[776]; // device path of the printer's USB interface
    uint16_t wszPortName[32]; // port name in UTF-16
    int32_t nPlane;           // colour planes per page
    int32_t nTotalPage;
    int32_t nTotalCopy;
    int32_t nPlaneNeedTime; // seconds per plane
    int32_t nPrepareTime;   // seconds before the first plane
    uint32_t dwReserved2[2];
    uint32_t dwReserved3;
    uint8_t byReserved4;
    uint8_t byMsgMode; // presentation mode of the error dialog
    uint8_t byReserved5;
    uint8_t byRibbonType;
    uint16_t wFwJobId; // job id in the printer's firmware queue
    uint16_t wReserved6;
    uint8_t bShowDlg;
    uint8_t bShowTemperature;
    uint8_t bShowProgressbar; // keep the status window on the screen
    uint8_t byReserved7[3];
    uint8_t bJustRelinkUsbOk;
    uint8_t bNeedCancelOldJobOption;
    uint64_t hwndApp; // window of the printing application (64-bit)
    uint8_t byReserved8[24];
};

static_assert(sizeof(DEVERRINFO) == 1368, "DEVERRINFO is a fixed 1368-byte record");
static_assert(offsetof(DEVERRINFO, dwSplJobId) == 0x004);
static_assert(offsetof(DEVERRINFO, dwDevModelSN) == 0x008);
static_assert(offsetof(DEVERRINFO, byReserved1) == 0x00C);
static_assert(offsetof(DEVERRINFO, dwErrCode) == 0x01C);
static_assert(offsetof(DEVERRINFO, szPrinterName) == 0x020);
static_assert(offsetof(DEVERRINFO, szPortName) == 0x120);
static_assert(offsetof(DEVERRINFO, szInfoText) == 0x140);
static_assert(offsetof(DEVERRINFO, szSymbolicLink) == 0x1C0);
static_assert(offsetof(DEVERRINFO, wszPortName) == 0x4C8);
static_assert(offsetof(DEVERRINFO, nPlane) == 0x508);
static_assert(offsetof(DEVERRINFO, nTotalPage) == 0x50C);
static_assert(offsetof(DEVERRINFO, nTotalCopy) == 0x510);
static_assert(offsetof(DEVERRINFO, nPlaneNeedTime) == 0x514);
static_assert(offsetof(DEVERRINFO, nPrepareTime) == 0x518);
static_assert(offsetof(DEVERRINFO, dwReserved2) == 0x51C);
static_assert(offsetof(DEVERRINFO, dwReserved3) == 0x524);
static_assert(offsetof(DEVERRINFO, byReserved4) == 0x528);
static_assert(offsetof(DEVERRINFO, byMsgMode) == 0x529);
static_assert(offsetof(DEVERRINFO, byRibbonType) == 0x52B);
static_assert(offsetof(DEVERRINFO, wFwJobId) == 0x52C);
static_assert(offsetof(DEVERRINFO, bShowDlg) == 0x530);
static_assert(offsetof(DEVERRINFO, bShowTemperature) == 0x531);
static_assert(offsetof(DEVERRINFO, bShowProgressbar) == 0x532);
static_assert(offsetof(DEVERRINFO, byReserved7) == 0x533);
static_assert(offsetof(DEVERRINFO, bJustRelinkUsbOk) == 0x536);
static_assert(offsetof(DEVERRINFO, bNeedCancelOldJobOption) == 0x537);
static_assert(offsetof(DEVERRINFO, hwndApp) == 0x538);
static_assert(offsetof(DEVERRINFO, byReserved8) == 0x540);

// A NUL-terminated field read without running past its end: the record comes from
// another process and may carry a field with no terminator.
template <size_t N> inline std::size_t BoundedLength(const char (&field)[N])
{
    std::size_t n = 0;
    while (n < N && field[n] != '\0') ++n;
    return n;
}

} // namespace vumo::statusmon
