// The error flows' printer link: creation, opening by port kind, log switch, retried
// commands and bounded busy waits.
#include "statusmon/model/flow_link.h"
#include "link/cmd_effects.h"
#include "link/model_catalogue.h"
#include "platform/registry.h"
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace vumo::statusmon {

using link::BYTE;
using link::KAL_OK;

// Matches upper case only, at any position before the terminating zero.
bool IsNetworkPortName(const DEVERRINFO& record)
{
    const size_t n = sizeof record.wszPortName / sizeof record.wszPortName[0];
    // The bound keeps all three reads inside the array: with 32 units the last start is 29, which
    // reads up to 31. A name without a terminator therefore ends safely.
    for (size_t i = 0; i + 2 < n && record.wszPortName[i] != 0; ++i)
        if (record.wszPortName[i] == u'I' && record.wszPortName[i + 1] == u'P' && record.wszPortName[i + 2] == u'_')
            return true;
    return false;
}

void CBoundClock::SleepMs(uint32_t ms)
{
    m_inner.SleepMs(ms);
    // The limit is tested only after a sleep, so it can be overrun by up to one sleep: a limit of
    // 1000 ms with sleeps of 400 ms fires at 1200. m_bFired keeps the flag from being raised
    // twice.
    if (m_pFlag && !m_bFired && m_inner.NowMs() >= m_qwDeadline) {
        *m_pFlag = 1;
        m_bFired = true;
    }
}

// Replaces any earlier bound, so bounds do not nest. The flag must stay valid until Disarm,
// because SleepMs writes through the pointer.
void CBoundClock::Arm(uint8_t* pFlag, uint32_t dwLimitMs)
{
    m_pFlag = pFlag;
    m_qwDeadline = m_inner.NowMs() + dwLimitMs;
    m_bFired = false;
}

bool CBoundClock::Disarm()
{
    const bool bFired = m_bFired;
    // Lowers the flag only if this clock raised it; a cancel from elsewhere is left to the caller.
    if (bFired && m_pFlag) *m_pFlag = 0;
    m_pFlag = nullptr;
    m_bFired = false;
    return bFired;
}

namespace {
// Works on a copy, so the caller's services keep their own clock.
link::LinkServices WithClock(link::LinkServices services, platform::IClock& clock)
{
    services.clock = &clock;
    return services;
}
} // namespace

// Null clock or registry services fall back to the system's. The link is given the address of
// m_clock, which is declared before m_link and so is destroyed after it.
CFlowLink::CFlowLink(const link::LinkServices& services, const char* szSymbolicLink, const DEVERRINFO& record,
                     uint32_t dwModelSN)
    : m_clock(services.clock ? *services.clock : platform::SystemClock()),
      m_registry(services.registry ? services.registry : &platform::SystemRegistry()),
      m_record(record),
      m_dwModelSN(dwModelSN)
{
    m_link = std::make_unique<link::CUsbLink>(nullptr, nullptr, szSymbolicLink ? szSymbolicLink : "",
                                              WithClock(services, m_clock));
    m_kal = std::make_unique<link::CKalCmd>(m_link.get());
    // Hands out the addresses of two members, one reason why the object must not be copied or
    // moved.
    m_kal->SetRelinkParams(4, 5, &m_bCancel, &m_bRelinked);
    const std::string printer(m_record.szPrinterName, BoundedLength(m_record.szPrinterName));
    m_kal->SetDeviceInfo(printer.c_str(), m_record.dwSplJobId);
}

CFlowLink::~CFlowLink()
{
    // The command object holds a raw pointer to the link, so it has to go first.
    m_kal.reset();
    if (m_link) {
        m_link->CloseUsb();
        m_link->SetLogEnable(0, nullptr, false);
    }
}

// Without a printer name there is no setting to look up, and a level of 0 leaves the log
// untouched.
void CFlowLink::EnableLog(const std::string& szLogName)
{
    const std::string printer(m_record.szPrinterName, BoundedLength(m_record.szPrinterName));
    if (printer.empty()) return;
    const link::DWORD dwLevel = m_link->ReadWriteLogLevel(printer.c_str());
    if (dwLevel != 0) m_kal->SetLogEnable(int(dwLevel), szLogName.c_str(), true);
}

// Also usable on its own: it resets the channel state and fills in the model, but leaves the WiFi
// channel to the caller, whereas Open prepares it.
bool CFlowLink::OpenByPrinterName()
{
    m_bChannelReady = false;
    const std::string printer(m_record.szPrinterName, BoundedLength(m_record.szPrinterName));
    if (printer.empty()) {
        m_dwOpenResult = link::OPEN_NO_PRINTER;
        return false;
    }
    m_dwOpenResult = m_link->OpenPrinterLink(printer.c_str());
    AdoptModel();
    return m_dwOpenResult == link::OPEN_OK;
}

void CFlowLink::AdoptModel()
{
    // A port that does not tell the model (a device path of an unknown interface): the
    // commands follow the model the job named.
    if (m_link->m_dwModelSN == 0) m_link->m_dwModelSN = m_dwModelSN;
}

// LastOpenResult tells why it failed, for either way of opening.
bool CFlowLink::Open()
{
    m_bChannelReady = false;
    bool bOpen;
    if (IsNetworkPortName(m_record)) {
        bOpen = OpenByPrinterName();
    } else {
        m_dwOpenResult = m_link->OpenUsb();
        bOpen = m_dwOpenResult == link::OPEN_OK;
    }
    // Can run before AdoptModel because it tests the model named by the job, not the one the link
    // reports.
    if (bOpen) PrepareNetworkChannel();
    AdoptModel();
    return bOpen;
}

void CFlowLink::PrepareNetworkChannel(bool bAnyModel)
{
    // Does its work once per opening; Open, OpenByPrinterName and Close clear the mark so that a
    // new connection is switched again.
    if (m_bChannelReady || !m_link->IsLinkOpen() || !IsTcp()) return;
    if (!bAnyModel && !link::IsModelIn(link::kWifiChannelModels, m_dwModelSN)) return;
    const std::string printer(m_record.szPrinterName, BoundedLength(m_record.szPrinterName));
    // The authentication settings are handed over before the switch, so that they are in place
    // when the channel is taken up.
    m_kal->SetWifiAuth(link::ReadWifiAuthSettings(*m_registry, printer.c_str()));
    m_kal->SwitchToWifi();
    m_bChannelReady = true;
}

void CFlowLink::Close()
{
    m_link->CloseUsb();
    m_bChannelReady = false;
}

bool CFlowLink::Relink()
{
    m_bCancel = 0;
    m_bRelinked = 0;
    // A network printer of the channel models takes no bare frame: a link whose open failed
    // speaks through the channel from the first frame the relink sends (its authentication,
    // then the probe).
    const bool bChannelLater = !m_bChannelReady && IsTcp() && link::IsModelIn(link::kWifiChannelModels, m_dwModelSN);
    if (bChannelLater) m_kal->SwitchToWifi(false);
    const bool bOk = m_kal->WaitRelinkUsb(true, 0);
    // A relink that gives up raises the cancel flag; the flows keep theirs clear.
    m_bCancel = 0;
    if (bOk && bChannelLater) m_bChannelReady = true; // authenticated on the link it brought back
    return bOk;
}

bool CFlowLink::RecoverCommand(BYTE byRet, link::WORD wCmd, const std::function<BYTE()>& send,
                               const EffectMissing& effectMissing)
{
    if (byRet == KAL_OK) return true;
    const bool bUnsent = m_kal->m_bRequestUnsent;
    // A reply out of step came from a printer that answers: the link needs no relink.
    if (byRet != link::KAL_OUT_OF_STEP && !Relink()) return false;
    if (link::IsEffectCommand(wCmd) && !bUnsent) {
        if (!effectMissing || !effectMissing()) {
            Log("CFlowLink, command 0x%04X (0x%02X) may have reached the printer: not sent again,\n", wCmd,
                unsigned(byRet));
            ++m_nEffectsNotResent;
            return true;
        }
        Log("CFlowLink, command 0x%04X (0x%02X): the printer's state shows it did not act, sent again,\n", wCmd,
            unsigned(byRet));
    }
    send();
    return true;
}

bool CFlowLink::Command0(link::WORD wCmd, const EffectMissing& effectMissing)
{
    const auto send = [&] { return m_kal->DoCommand0(wCmd, true); };
    return RecoverCommand(send(), wCmd, send, effectMissing);
}

bool CFlowLink::Command1(link::WORD wCmd, BYTE byPara, const EffectMissing& effectMissing)
{
    const auto send = [&] { return m_kal->DoCommand1(wCmd, byPara); };
    return RecoverCommand(send(), wCmd, send, effectMissing);
}

// The bound works through the shared cancel flag: the link sleeps on m_clock, which raises
// m_bCancel at the limit, and the wait sees it between sleeps.
BYTE CFlowLink::WaitBusyBounded(uint32_t dwLimitMs, const char* szWho)
{
    return Bounded(dwLimitMs, szWho, [this] { return m_kal->WaitBusy(250, false, true); });
}

void CFlowLink::BeginBound(uint32_t dwLimitMs)
{
    // Cleared before arming, so that a stale cancel does not end the new wait at its start.
    m_bCancel = 0;
    m_clock.Arm(&m_bCancel, dwLimitMs);
}

void CFlowLink::EndBound(uint32_t dwLimitMs, const char* szWho)
{
    // Disarm has to come first, since it reports whether the limit ended the wait and detaches the
    // clock from the flag.
    if (m_clock.Disarm())
        Log("%s, WaitBusy() ended after its limit of %u ms, the printer is still busy,\n", szWho, unsigned(dwLimitMs));
    m_bCancel = 0;
}

void CFlowLink::Banner(bool bBegin, const char* szWhat)
{
    const platform::WallTime t = m_clock.LocalNow();
    Log("++++++++++ %s %s [%04d/%02d/%02d], [%02d:%02d:%02d] ++++++++++\n\n", bBegin ? "Begin" : "End", szWhat, t.year,
        t.month, t.day, t.hour, t.minute, t.second);
}

void CFlowLink::Log(const char* szFormat, ...)
{
    // Leaves before any formatting when the log is off.
    if (!m_link->LogWanted(link::LOG_SUMMARY)) return;
    va_list args;
    va_start(args, szFormat);
    m_link->LogLineV(link::LOG_SUMMARY, szFormat, args);
    va_end(args);
}

bool CFlowLink::StatusReadFailed(link::DWORD dwReturn, link::DWORD dwErrState) const
{
    // These two answers count as a successful read even with dwErrState 0, so they must be tested
    // before the zero check below.
    if (dwReturn == link::DS_CONTINUE || dwReturn == link::DS_STATE_04) return false;
    if (dwReturn == link::DS_NO_LINK || dwErrState == link::ERR_NONE || dwErrState == link::KAL_SHORT) return true;
    // The failure byte of the last exchange stands in dwErrState.
    return m_kal->m_byLastResult != KAL_OK && dwErrState == m_kal->m_byLastResult;
}

// On false the caller's array is left unwritten.
bool CFlowLink::StatusBytes(BYTE s[3]) const
{
    const BYTE* p = nullptr;
    link::DWORD n = 0;
    m_kal->GetResponseData(&p, &n);
    if (!p || n < 3) return false;
    std::memcpy(s, p, 3);
    return true;
}

} // namespace vumo::statusmon
