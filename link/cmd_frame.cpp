// Frames of the printer command protocol, free of any link.
#include "link/cmd_frame.h"

#include "link/maint_codes.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace vumo::link {

// Builds outgoing command frames and picks apart replies, in three wire formats: standard, Spc and
// WiFi envelope. The functions keep no state and do no I/O: they work on the caller's bytes and
// constant tables, so the caller sends, receives and sizes the buffers. Standard frames and WiFi
// items put the high byte first, Spc frames the low byte. Status bytes, region suffixes and hex
// text are also interpreted here.
std::vector<BYTE> BuildStdFrame(WORD wCmd, BYTE byFlags, const BYTE* pParams, size_t nParams)
{
    // The announced length covers flags, command and parameters, but not the lead byte or itself.
    // One parameter gives 4 in a 7-byte frame. nParams must be 0 when pParams is null, because it
    // is counted either way.
    const size_t len = 3 + nParams;
    std::vector<BYTE> f;
    f.reserve(3 + len);
    f.push_back(FRAME_LEAD);
    f.push_back(BYTE(len >> 8));
    f.push_back(BYTE(len));
    f.push_back(byFlags);
    f.push_back(BYTE(wCmd >> 8));
    f.push_back(BYTE(wCmd));
    if (pParams) f.insert(f.end(), pParams, pParams + nParams);
    return f;
}

std::vector<BYTE> BuildCommand0Frame(WORD wCmd, bool bResponse)
{
    const BYTE flags = bResponse ? FRAME_FLAG_RESPONSE : FRAME_FLAG_NO_RESPONSE;
    if (wCmd == CMD_MAINT_040C) {
        const BYTE zero = 0;
        return BuildStdFrame(wCmd, flags, &zero, 1);
    }
    return BuildStdFrame(wCmd, flags, nullptr, 0);
}

bool IsDataCarryingCommand(WORD wCmd)
{
    switch (wCmd) {
    case CMD_DATA_0304:
    case CMD_DATA_8300:
    case CMD_DATA_8304:
    case CMD_DATA_8308:
    case CMD_DATA_8309:
    case CMD_DATA_850A:
    case CMD_DATA_E001:
    case CMD_DATA_E002: return true;
    default: return false;
    }
}

// Reverses the length rule of BuildStdFrame: an announced 8 leaves 5 payload bytes. The announced
// length must be at least 3, or the result wraps to a huge WORD.
WORD StdPayloadLength(const BYTE* h)
{
    return WORD(h[1] * 256 + h[2] - 3);
}

bool StdReplyLengthFits(WORD wCmd, const BYTE* pPayload, size_t nPayload, DWORD dwModelSN)
{
    if (!pPayload) nPayload = 0;
    switch (wCmd) {
    case RDS_RSS: return nPayload >= 3;
    case CMD_ALERT_0403:
    case CMD_ALERT_0405:
    case CMD_ALERT_0406:
    case CMD_ALERT_0407:
    case CMD_ALERT_0408:
    case CMD_ALERT_040A:
        // Bytes 0 to 4 (a "no alert" record too), then the detail announced by byte 4.
        return nPayload == 0 || (nPayload >= ALERT_DETAIL_AT && nPayload >= ALERT_DETAIL_AT + pPayload[4]);
    case CMD_JOB_QUEUE: return nPayload >= 1 && nPayload >= 1 + size_t(pPayload[0]) * JOB_ENTRY_SIZE;
    case CMD_REGION: return nPayload >= 3;
    case CMD_PRINTER_INFO: {
        // The two length-prefixed strings from byte 33 on are whole.
        if (nPayload < 34) return false;
        const size_t l1 = pPayload[33];
        if (nPayload < 35 + l1) return false;
        return nPayload >= 35 + l1 + pPayload[34 + l1];
    }
    case CMD_DEVICE_STATE:
        return nPayload >= (IsUpdaterCardModel(dwModelSN) ? DEVICE_STATE_MIN_CARD : DEVICE_STATE_MIN_OTHER);
    case CMD_PRINT_COUNTER: return nPayload >= PRINT_COUNTER_SIZE;
    default: return true;
    }
}

DWORD SpcResponseLength(DWORD dwModelSN, WORD wCmd)
{
    const bool m71 = dwModelSN == 71;
    switch (wCmd) {
    case 1: return m71 ? 77 : 51;
    case 2: return m71 ? 113 : 111;
    case 3: return m71 ? 10 : 58;
    case 4: return m71 ? 72 : 71;
    case 5: return m71 ? 14 : 10;
    case 6: return m71 ? 18 : 10;
    case 7: return m71 ? 19 : 10;
    case 8: return m71 ? 54 : 10;
    case SPC_CMD_4005: return 12;
    case 0x400E: return m71 ? 266 : 10;
    case SPC_SET_CLOCK: return 10;
    case 0x8003: return m71 ? 10 : 33;
    case SPC_VERSION: return 48;
    // Commands not listed are expected to answer with 10 bytes, the same as SPC_HEADER_LEN.
    default: return 10;
    }
}

DWORD SpcSecondBlockLength(DWORD dwModelSN, WORD wCmd)
{
    if (wCmd != SPC_CMD_4005) return 0;
    return dwModelSN == 71 ? 1728 : 1550;
}

std::vector<BYTE> BuildSpcFrame(DWORD dwModelSN, WORD wCmd, const BYTE* pData, WORD wLen, const platform::WallTime& now)
{
    // A null pData gives an empty block whatever wLen says.
    std::vector<BYTE> data(pData, pData ? pData + wLen : pData);
    if (dwModelSN == 71 && wCmd == SPC_CMD_4) {
        data.resize(2, 0); // model 71 takes command 4 only with a 2-byte length field
    } else if (dwModelSN == 71 && wCmd == SPC_SET_CLOCK) {
        // Model 71 sets its clock from the host's local time, whatever the caller passed.
        data = {1,
                BYTE(now.second),
                BYTE(now.minute),
                BYTE(now.hour),
                BYTE(now.day),
                BYTE(now.month),
                BYTE(now.year - 2000)};
    }
    // Sized only now, so the length field matches data replaced above. The clock frame starts 11
    // 40 07 00, followed by its seven bytes.
    std::vector<BYTE> f(4 + data.size());
    f[0] = BYTE(wCmd);
    f[1] = BYTE(wCmd >> 8);
    f[2] = BYTE(data.size());
    f[3] = BYTE(data.size() >> 8);
    std::copy(data.begin(), data.end(), f.begin() + 4);
    return f;
}

// Skips one length-prefixed field at offset 33 and reads the next. If p[33] is 4, the second
// length is at 38 and the text starts at 39. Both lengths come from the reply, so each is checked
// against n before use; on failure version stays empty.
bool ExtractVersionString(const BYTE* p, size_t n, std::string& version)
{
    version.clear();
    if (!p || n < 34) return false;
    const size_t l1 = p[33];
    const size_t at = 34 + l1;
    if (at >= n) return false;
    const size_t l2 = p[at];
    if (at + 1 + l2 > n) return false;
    version.assign(reinterpret_cast<const char*>(p + at + 1), l2);
    return true;
}

namespace {
struct Suffix {
    BYTE region;
    const char* text;
};
// The same region byte means different things per group: 18 is " CN" in group A but " CN2" in B
// and C. The model must therefore select the table first.
constexpr std::array<DWORD, 9> kRegionGroupA{35, 36, 47, 48, 51, 54, 56, 63, 64};
constexpr std::array<DWORD, 3> kRegionGroupB{41, 57, 65};
constexpr std::array<DWORD, 7> kRegionGroupC{26, 27, 28, 29, 30, 31, 40};
constexpr Suffix kSuffixA[] = {{17, " GB"}, {18, " CN"}, {19, " NA"}, {20, " SA"},
                               {21, " EU"}, {22, " IN"}, {23, " DB"}, {34, " CN2"}};
constexpr Suffix kSuffixB[] = {{1, " GB"},   {3, " NA"},   {5, " EU"},      {6, " IN"},  {7, " UI"},
                               {18, " CN2"}, {210, " CN"}, {212, " ME/DB"}, {213, " SA"}};
constexpr Suffix kSuffixC[] = {{2, " CN1"}, {3, " NA"},   {4, " SA"},   {5, " EU/R"}, {6, " IN"},  {7, " ME1"},
                               {17, " AP"}, {18, " CN2"}, {34, " CN3"}, {50, " CN4"}, {66, " CN5"}};

template <size_t N> bool In(const std::array<DWORD, N>& g, DWORD m)
{
    return std::find(g.begin(), g.end(), m) != g.end();
}

template <size_t N> const char* Lookup(const Suffix (&t)[N], BYTE r)
{
    for (const auto& s : t)
        if (s.region == r) return s.text;
    return "";
}

int HexDigit(BYTE c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
} // namespace

bool HasRegionSuffix(DWORD m)
{
    return In(kRegionGroupA, m) || In(kRegionGroupB, m) || In(kRegionGroupC, m);
}

const char* RegionSuffix(DWORD m, BYTE r)
{
    if (In(kRegionGroupA, m)) return Lookup(kSuffixA, r);
    if (In(kRegionGroupB, m)) return Lookup(kSuffixB, r);
    if (In(kRegionGroupC, m)) {
        // Region 1 is missing from kSuffixC because in this group its text depends on the model.
        if (r == 1) return m == 27 ? " AP/ME" : (m == 29 || m == 31) ? " AP/TW" : " ME";
        return Lookup(kSuffixC, r);
    }
    return "";
}

// Separators are skipped even inside a pair, so "1 2" yields 0x12. Parsing stops at the first
// other character or at maxOut, and a final unpaired digit is dropped.
size_t ParseHexText(const BYTE* p, size_t n, BYTE* out, size_t maxOut)
{
    size_t count = 0;
    int high = -1;
    for (size_t i = 0; i < n && count < maxOut; ++i) {
        const BYTE c = p[i];
        if (c == ' ' || c == '-' || c == ':') continue;
        const int d = HexDigit(c);
        if (d < 0) break;
        if (high < 0) {
            high = d;
        } else {
            out[count++] = BYTE(high * 16 + d);
            high = -1;
        }
    }
    return count;
}

// True means some status bit calls for a closer look; all-zero bytes give false. S0_STATE_08 on
// its own counts only with bCheckState08, and S1_ALERT_040A on its own only with bCheckAlert040A.
bool StatusPreChecksPass(const BYTE s[3], bool bCheckState08, bool bCheckAlert040A)
{
    const bool errorBits2 = (s[2] & S2_MASK_0E) != 0;
    const bool a = bCheckState08 || errorBits2 || (s[1] & S1_MASK_0B) || (s[0] & S0_MASK_64);
    const bool b = bCheckAlert040A || errorBits2 || (s[1] & S1_MASK_0A) || (s[0] & S0_MASK_6C);
    const bool c = errorBits2 || (s[1] & S1_MASK_0B) || (s[0] & S0_MASK_6C);
    return a && b && c;
}

// True does not always mean idle: with bStopOnError, an error bit ends the wait while the printer
// is still busy. S0_STATE_08 never does so, and S1_ALERT_040A only with bStrictMask.
bool BusyWaitDone(const BYTE s[3], bool bStopOnError, bool bStrictMask)
{
    if ((s[0] & S0_BUSY_ANY) == 0) return true;
    if (!bStopOnError) return false;
    return (s[2] & S2_MASK_0E) || (s[1] & (bStrictMask ? S1_MASK_0B : S1_MASK_0A)) || (s[0] & S0_MASK_64);
}

std::vector<BYTE> BuildWifiEnvelope(WORD wCmd, const std::vector<WifiItem>& items, const BYTE* pData, size_t nData)
{
    std::vector<BYTE> e = {0x00, 0x09, 0x80, 0x00, BYTE(wCmd >> 8), BYTE(wCmd)};
    for (const auto& it : items) {
        e.push_back(it.byType);
        e.push_back(BYTE(it.wId >> 8));
        e.push_back(BYTE(it.wId));
        // The item length is a single byte, so an item can carry at most 255 data bytes.
        e.push_back(BYTE(it.data.size()));
        e.insert(e.end(), it.data.begin(), it.data.end());
    }
    e.push_back(WIFI_END_OF_ITEMS);
    if (pData) e.insert(e.end(), pData, pData + nData);
    return e;
}

// Fixed sizes fit a 4-byte item header plus 1, 2, 4 or 8 data bytes. 0 marks types without a fixed
// size, such as WIFI_ITEM_TEXT, and -1 an unknown type.
int WifiItemSize(BYTE t)
{
    switch (t) {
    case 1:
    case 4:
    case 9: return 5;
    case 2:
    case 5: return 6;
    case 3:
    case 6: return 8;
    case 10: return 12;
    case 7:
    case 8: return 0;
    default: return -1;
    }
}

void WalkWifiItems(const BYTE* p, size_t n, const std::function<bool(WORD, const BYTE*, BYTE)>& visit)
{
    // Items start after the six header bytes written by BuildWifiEnvelope. An item with 2 data
    // bytes at 6 puts the next at 12.
    size_t pos = 6;
    while (p && pos < n && p[pos] != WIFI_END_OF_ITEMS) {
        if (pos + 4 > n) return;
        const BYTE len = p[pos + 3];
        // A truncated item ends the walk unvisited, so the visitor never gets a range reaching
        // past n. Its pointer refers into p, not to a copy.
        if (pos + 4 + len > n) return;
        if (!visit(WORD(p[pos + 1] << 8 | p[pos + 2]), p + pos + 4, len)) return;
        pos += 4 + size_t(len);
    }
}

} // namespace vumo::link
