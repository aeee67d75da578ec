// The short-lived printer link of the error flows: one CUsbLink and its CKalCmd, prepared
// and opened the way the error dialog and the device error flow open theirs, with the log
// switch of the printer's "WriteLog" value and busy waits that end at an upper bound.
#pragma once
#include "link/kal_cmd.h"
#include "link/usb_link.h"
#include "statusmon/model/dev_err_info.h"
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vumo::statusmon {

// True when the record's UTF-16 port name contains "IP_" (a network port: the link is
// opened by the printer name).
bool IsNetworkPortName(const DEVERRINFO& record);

// A clock that raises a flag once an armed time limit has passed in one of its sleeps, so
// that a wait that checks the flag between its sleeps ends at that bound.
class CBoundClock final : public platform::IClock {
public:
    explicit CBoundClock(platform::IClock& inner) : m_inner(inner) { }
    uint64_t NowMs() override { return m_inner.NowMs(); }
    void SleepMs(uint32_t ms) override;
    platform::WallTime LocalNow() override { return m_inner.LocalNow(); }

    void Arm(uint8_t* pFlag, uint32_t dwLimitMs);
    // Ends the bound; true when it was reached (the flag was raised).
    bool Disarm();

private:
    platform::IClock& m_inner;
    uint8_t* m_pFlag = nullptr;
    uint64_t m_qwDeadline = 0;
    bool m_bFired = false;
};

class CFlowLink {
public:
    // `szSymbolicLink`: the device path the link is created with ("" for none). The record
    // gives the printer name, the port kind and the owner's facts of the log header.
    CFlowLink(const link::LinkServices& services, const char* szSymbolicLink, const DEVERRINFO& record,
              uint32_t dwModelSN);
    ~CFlowLink();
    CFlowLink(const CFlowLink&) = delete;
    CFlowLink& operator=(const CFlowLink&) = delete;

    // Sets m_bAlign64 (model below 19) and the relink parameters (4, 5, two local flags).
    void SetAlign64(bool bAlign) { m_kal->m_bAlign64 = bAlign ? 1 : 0; }
    // Switches the link log on (named `szLogName`) when the printer's "WriteLog" is not 0.
    void EnableLog(const std::string& szLogName);

    // Opens by the printer name for a network port, else the device path; a network link
    // of a WiFi-channel model (68, 69, 77, 78) then speaks through that channel. true when open.
    bool Open();
    // Opens by the record's printer name whatever the port.
    bool OpenByPrinterName();
    // The result of the last open (0, or the open's failure code).
    link::DWORD LastOpenResult() const { return m_dwOpenResult; }
    // The WiFi command channel on a TCP link: of the WiFi-channel models only, or of any model.
    void PrepareNetworkChannel(bool bAnyModel = false);
    void Close();

    // WaitRelinkUsb (probe, default time limit) with the local flags cleared first.
    bool Relink();
    // Whether the effect of a command that may have reached the printer is still missing,
    // read from the printer's state after the relink (true: send it again).
    using EffectMissing = std::function<bool()>;
    // A command that does not answer 0x20: after a successful relink (none when the printer
    // answered, only out of step) a reading command is sent once more; a command with an
    // effect (link/cmd_effects.h) only when it cannot have reached the printer (its write
    // failed) or `effectMissing` says the printer's state shows it did not happen. A lost
    // reply is not a lost command. false only when the relink failed (the sequence ends then,
    // without further commands).
    bool Command0(link::WORD wCmd, const EffectMissing& effectMissing = {});
    bool Command1(link::WORD wCmd, link::BYTE byPara, const EffectMissing& effectMissing = {});
    // The same for a command the caller sent itself and that answered `byRet`.
    bool RecoverCommand(link::BYTE byRet, link::WORD wCmd, const std::function<link::BYTE()>& send,
                        const EffectMissing& effectMissing);
    // The number of commands with an effect that were not sent again under that rule.
    int EffectsNotResent() const { return m_nEffectsNotResent; }
    // WaitBusy (250, false, true) ended after `dwLimitMs` at the latest; logs when the
    // bound ended it. `szWho` prefixes the log line.
    link::BYTE WaitBusyBounded(uint32_t dwLimitMs, const char* szWho);
    // Runs `f` (a status check with its own busy waits) with those waits ended after
    // `dwLimitMs` at the latest, logged as above.
    template <typename F> auto Bounded(uint32_t dwLimitMs, const char* szWho, F&& f)
    {
        BeginBound(dwLimitMs);
        auto r = f();
        EndBound(dwLimitMs, szWho);
        return r;
    }

    // "++++++++++ Begin <what> [date], [time] ++++++++++" and its end line.
    void Banner(bool bBegin, const char* szWhat);
    void Log(const char* szFormat, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;

    // A status or alert check that answered `dwReturn` and `dwErrState` learnt nothing of the
    // printer: no link, the read and its relink failed, or the reply was missing or empty.
    // Such a check leaves dwErrState at 0 or at the failure byte, which must not be taken
    // for "no error".
    bool StatusReadFailed(link::DWORD dwReturn, link::DWORD dwErrState) const;

    // The status bytes of the last reply, when it carried at least three.
    bool StatusBytes(link::BYTE s[3]) const;

    link::CUsbLink& Link()
    {
        return *m_link;
    }
    link::CKalCmd& Kal()
    {
        return *m_kal;
    }
    platform::IClock& Clock()
    {
        return m_clock;
    }
    bool IsTcp() const
    {
        return m_link->m_bUseTcpip != 0;
    }

private:
    void AdoptModel();
    void BeginBound(uint32_t dwLimitMs);
    void EndBound(uint32_t dwLimitMs, const char* szWho);

    CBoundClock m_clock;
    platform::IRegistry* m_registry;
    DEVERRINFO m_record;
    uint32_t m_dwModelSN;
    std::unique_ptr<link::CUsbLink> m_link;
    std::unique_ptr<link::CKalCmd> m_kal;
    link::BYTE m_bCancel = 0;
    link::BYTE m_bRelinked = 0;
    bool m_bChannelReady = false;
    link::DWORD m_dwOpenResult = 0;
    int m_nEffectsNotResent = 0;
};

} // namespace vumo::statusmon
