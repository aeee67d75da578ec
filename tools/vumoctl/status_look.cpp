// The watch's look-only status reading and the device file and socket that let no effect
// frame out.
#include "tools/vumoctl/status_look.h"

#include "link/cmd_effects.h"
#include "link/cmd_frame.h"
#include "link/model_catalogue.h"
#include "link/wifi_cmd.h"

#include <atomic>
#include <cerrno>

namespace vumoctl {

using namespace vumo::link;

namespace {

std::atomic<unsigned long> g_refused{0};

class RecordingFile final : public vumo::platform::IDeviceFile {
public:
    RecordingFile(std::unique_ptr<vumo::platform::IDeviceFile> inner, uint32_t& openError, bool refuse,
                  std::function<bool()> beforeWrite)
        : inner_(std::move(inner)), openError_(openError), refuse_(refuse), beforeWrite_(std::move(beforeWrite))
    {
    }
    uint32_t Open(const std::string& path, bool overlapped, PathText text) override
    {
        return openError_ = inner_->Open(path, overlapped, text);
    }
    bool IsOpen() const override { return inner_->IsOpen(); }
    uintptr_t HandleValue() const override { return inner_->HandleValue(); }
    vumo::platform::Transfer Write(const uint8_t* data, uint32_t len, uint32_t timeoutMs) override
    {
        if (beforeWrite_ && !beforeWrite_()) return {vumo::platform::Transfer::Status::NotStarted, 0, EPERM};
        if (refuse_ && CarriesEffectFrame(data, len)) {
            ++g_refused;
            return {vumo::platform::Transfer::Status::NotStarted, 0, EPERM};
        }
        return inner_->Write(data, len, timeoutMs);
    }
    vumo::platform::Transfer Read(uint8_t* data, uint32_t len, uint32_t timeoutMs) override
    {
        return inner_->Read(data, len, timeoutMs);
    }
    vumo::platform::Transfer ReadStray(uint8_t* data, uint32_t len, uint32_t timeoutMs) override
    {
        return inner_->ReadStray(data, len, timeoutMs);
    }
    void CancelIo() override { inner_->CancelIo(); }
    void Close() override { inner_->Close(); }

private:
    std::unique_ptr<vumo::platform::IDeviceFile> inner_;
    uint32_t& openError_;
    bool refuse_;
    std::function<bool()> beforeWrite_;
};

class RecordingTcp final : public vumo::platform::ITcpSocket {
public:
    RecordingTcp(std::unique_ptr<vumo::platform::ITcpSocket> inner, uint32_t& connectError, bool refuse,
                 std::function<bool()> beforeWrite)
        : inner_(std::move(inner)), connectError_(connectError), refuse_(refuse), beforeWrite_(std::move(beforeWrite))
    {
    }
    uint32_t Connect(const std::string& host, uint16_t port, uint32_t timeoutMs) override
    {
        return connectError_ = inner_->Connect(host, port, timeoutMs);
    }
    bool IsConnected() const override { return inner_->IsConnected(); }
    uint32_t SetSendTimeout(uint32_t timeoutMs) override { return inner_->SetSendTimeout(timeoutMs); }
    uint32_t SetBufferSizes(uint32_t bytes) override { return inner_->SetBufferSizes(bytes); }
    bool WaitReadable(uint32_t timeoutMs) override { return inner_->WaitReadable(timeoutMs); }
    bool WaitStray(uint32_t timeoutMs) override { return inner_->WaitStray(timeoutMs); }
    int32_t Send(const uint8_t* data, uint32_t len, uint32_t& nativeError) override
    {
        if (beforeWrite_ && !beforeWrite_()) {
            nativeError = 10013; // WSAEACCES
            return -1;
        }
        if (refuse_ && CarriesEffectFrame(data, len)) {
            ++g_refused;
            nativeError = 10013; // WSAEACCES
            return -1;
        }
        return inner_->Send(data, len, nativeError);
    }
    int32_t Recv(uint8_t* data, uint32_t len, uint32_t& nativeError) override
    {
        return inner_->Recv(data, len, nativeError);
    }
    vumo::platform::SocketCloseReport Close() override { return inner_->Close(); }
    vumo::platform::SocketCloseReport FailedConnectClose() const override { return inner_->FailedConnectClose(); }

private:
    std::unique_ptr<vumo::platform::ITcpSocket> inner_;
    uint32_t& connectError_;
    bool refuse_;
    std::function<bool()> beforeWrite_;
};

} // namespace

bool CarriesEffectFrame(const uint8_t* data, size_t len)
{
    if (!data) return false;
    // A standard frame: A5, length (3 + parameters), flags, command high, command low.
    for (size_t i = 0; i + 6 <= len; ++i) {
        if (data[i] != FRAME_LEAD) continue;
        const unsigned frameLen = unsigned(data[i + 1]) << 8 | data[i + 2];
        const BYTE flags = data[i + 3];
        const WORD cmd = WORD(data[i + 4] << 8 | data[i + 5]);
        if (frameLen >= 3 && (flags == FRAME_FLAG_RESPONSE || flags == FRAME_FLAG_NO_RESPONSE) && IsEffectCommand(cmd))
            return true;
    }
    return false;
}

unsigned long RefusedEffectFrames()
{
    return g_refused.load();
}

std::unique_ptr<vumo::platform::IDeviceFile> RecordingDeviceFile(std::unique_ptr<vumo::platform::IDeviceFile> inner,
                                                                 uint32_t& openError, bool refuseEffects,
                                                                 std::function<bool()> beforeWrite)
{
    return std::make_unique<RecordingFile>(std::move(inner), openError, refuseEffects, std::move(beforeWrite));
}

std::unique_ptr<vumo::platform::ITcpSocket> RecordingSocket(std::unique_ptr<vumo::platform::ITcpSocket> inner,
                                                            uint32_t& connectError, bool refuseEffects,
                                                            std::function<bool()> beforeWrite)
{
    return std::make_unique<RecordingTcp>(std::move(inner), connectError, refuseEffects, std::move(beforeWrite));
}

} // namespace vumoctl

namespace vumoctl::watch {

using namespace vumo::link;

namespace {

// The failure bytes of the link and the command layer (0x10 and 0x20 are its successes).
bool IsFailure(BYTE byRet)
{
    return byRet != KAL_OK && byRet != KAL_SENT;
}

} // namespace

StatusLook LookAtStatus(CKalCmd& kal)
{
    StatusLook out;
    if (!kal.m_pLink) {
        out.result = KAL_NO_LINK;
        return out;
    }
    if (IsSpcModel(kal.m_pLink->m_dwModelSN)) {
        // The Spc status command only reads; the Spc set has no resume after an error.
        out.busy = kal.IsBusySpc(false);
        if (IsFailure(kal.m_byLastResult)) {
            out.result = kal.m_byLastResult;
            return out;
        }
        DWORD dwErrState = 0;
        const DWORD R = kal.CheckDeviceStatusSpc(dwErrState, false, true);
        if (IsFailure(kal.m_byLastResult)) {
            out.result = kal.m_byLastResult;
            return out;
        }
        out.error = R != DS_CONTINUE && dwErrState != ERR_NONE;
        out.errState = out.error ? dwErrState : 0;
        return out;
    }

    const BYTE byStatus = kal.DoCommand0(RDS_RSS, true);
    if (IsFailure(byStatus)) {
        out.result = byStatus;
        return out;
    }
    const BYTE* p = nullptr;
    DWORD n = 0;
    kal.GetResponseData(&p, &n);
    if (!p || n < 3) {
        out.result = KAL_SHORT; // the status reply was missing
        return out;
    }
    const BYTE s[3] = {p[0], p[1], p[2]};
    out.busy = (s[0] & S0_BUSY_ANY) != 0;

    if (kal.m_bWifi && kal.WifiCmd()) {
        BYTE byState = 0;
        DWORD dwStatus = 0;
        const BYTE byRet = kal.WifiCmd()->GetPrinterStatus(&byState, &dwStatus);
        kal.CopyWifiExchange();
        if (IsFailure(byRet)) {
            out.result = byRet;
            return out;
        }
        if (dwStatus >= 2) {
            out.error = true;
            out.errState = dwStatus;
        }
        return out;
    }

    if (s[0] == 0 && s[1] == 0 && s[2] == 0) return out;
    if (!StatusPreChecksPass(s, true, true)) return out;

    // One alert: true when it ends the look (an error, or a failed exchange).
    auto alert = [&](WORD wCmd, bool bReportMinor, DWORD& R) {
        DWORD dwErrState = 0;
        R = kal.CheckDeviceAlert(wCmd, dwErrState, false, true, bReportMinor, false);
        if (IsFailure(kal.m_byLastResult)) {
            out.result = kal.m_byLastResult;
            return true;
        }
        if (R != DS_CONTINUE && dwErrState != ERR_NONE) {
            out.error = true;
            out.errState = dwErrState;
            return true;
        }
        return R != DS_CONTINUE;
    };
    DWORD R = DS_CONTINUE;
    if ((s[2] & S2_ALERT_0407) && alert(CMD_ALERT_0407, true, R)) return out;
    if ((s[2] & S2_ALERT_0408) && alert(CMD_ALERT_0408, true, R)) return out;
    const WORD wAlert = (s[2] & S2_ALERT_0406) ? CMD_ALERT_0406
        : (s[1] & S1_ALERT_0405)               ? CMD_ALERT_0405
        : (s[1] & S1_ALERT_0403)               ? CMD_ALERT_0403
                                               : 0;
    if (wAlert) {
        alert(wAlert, true, R); // the first of these that applies decides
        return out;
    }
    if ((s[1] & S1_ALERT_040A) && alert(CMD_ALERT_040A, true, R)) return out;
    if (s[0] & S0_STATE_04) return out; // reported as 3115: no error state
    if (s[0] & S0_STATE_08) {
        out.error = true;
        out.errState = ERR_STATE_08;
    }
    return out;
}

} // namespace vumoctl::watch
