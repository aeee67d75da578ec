// CUsbLink transport: construction, open and close of the device file or socket, chunked
// transfers with their result bytes, and the I/O right.
#include "link/usb_link.h"
#include "platform/osinfo.h"
#include "platform/spooler.h"
#include <algorithm>
#include <chrono>
#include <cstring>

namespace vumo::link {

// Longer texts are cut to LINK_TEXT_MAX - 1 characters, so the field always ends with a
// terminator.
void CopyLinkText(char (&field)[LINK_TEXT_MAX], const std::string& text)
{
    const size_t n = std::min(text.size(), LINK_TEXT_MAX - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

namespace {

// Independent of the locale, so a mutex name built from a path comes out the same in each process.
char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c;
}

// Only DataError gets the CRC byte. Reads and writes share this choice and pass their own pair of
// result bytes.
BYTE StatusFailureByte(platform::Transfer::Status s, BYTE byCrc, BYTE byOther)
{
    return s == platform::Transfer::Status::DataError ? byCrc : byOther;
}

} // namespace

// Prepares the link but opens nothing. The services are completed first, because the version code
// and the search for the device path below already use them.
CUsbLink::CUsbLink(const char* szGUID, const char* szVIDPID, const char* szSymbolicLink, LinkServices services)
    : m_services(std::move(services))
{
    m_clock = m_services.clock ? m_services.clock : &platform::SystemClock();
    m_registry = m_services.registry ? m_services.registry : &platform::SystemRegistry();
    if (!m_services.spooler) m_services.spooler = &platform::SystemSpooler();
    if (!m_services.deviceFiles) m_services.deviceFiles = [] { return platform::CreateDeviceFile(); };
    if (!m_services.tcpSockets) m_services.tcpSockets = [] { return platform::CreateTcpSocket(); };
    if (!m_services.namedMutexes) m_services.namedMutexes = platform::OpenNamedMutex;

    m_dwOsVersion = GetOSVersionCode();

    if (szGUID) CopyLinkText(m_szGUID, szGUID);
    if (szVIDPID) CopyLinkText(m_szVIDPID, szVIDPID);
    if (szSymbolicLink) {
        CopyLinkText(m_szSymbolicLink, szSymbolicLink);
    } else {
        std::string link;
        // Searches with the GUID and VID/PID copied just above. A nonzero result is kept, and
        // OpenUsb refuses while it stands.
        m_nLinkError = GetSymbolicLink(link, m_szGUID, m_szVIDPID);
        if (m_nLinkError == 0) CopyLinkText(m_szSymbolicLink, link);
    }
    if (!szVIDPID && szSymbolicLink) {
        // The device path is lower-cased and its "vid_xxxx&pid_yyyy" taken over. Only paths
        // of the Windows device namespace are lower-cased in place: other device file paths
        // (Linux) are case-sensitive.
        std::string lower(m_szSymbolicLink);
        for (char& c : lower) c = LowerAscii(c);
        if (lower.rfind("\\\\", 0) == 0) CopyLinkText(m_szSymbolicLink, lower);
        if (const char* v = std::strstr(lower.c_str(), "vid")) {
            // 17 is the length of "vid_1234&pid_5678"; the minimum covers a path that ends sooner.
            const size_t n = std::min<size_t>(17, std::strlen(v));
            std::memcpy(m_szVIDPID, v, n);
            m_szVIDPID[n] = '\0';
        }
    }
    WORD vid = 0, pid = 0;
    // Runs after both ways of filling m_szVIDPID, so the model follows from a given text as well
    // as from one taken out of the path.
    if (m_szVIDPID[0] && ReadVidPidFromText(m_szVIDPID, vid, pid)) m_dwModelSN = FindModelByVidPid(vid, pid);
}

// The link is closed while the log is still open, since closing a socket writes log lines; the end
// banner then comes last.
CUsbLink::~CUsbLink()
{
    CloseUsb();
    if (m_fpLog && m_bLogBanner) WriteBanner("End ");
    CloseLogFile();
}

// Each call asks the factory for a separate file object. CreatePipes copes with a null result.
std::unique_ptr<platform::IDeviceFile> CUsbLink::NewDeviceFile()
{
    return m_services.deviceFiles();
}

// ---- Open and close ------------------------------------------------------------------------

DWORD CUsbLink::OpenUsb()
{
    // The constructor's search found no device path, so there is nothing to open.
    if (m_nLinkError != 0) return OPEN_FAILED;
    // Bit 1 asks for the read side and bit 2 for the write side; CreatePipes tests them
    // separately.
    m_byOpenMode = 3;
    if (m_bUseTcpip) {
        if (m_bOpen) CloseTcpip();
        const DWORD dwErr = OpenTcpip();
        if (dwErr == 0) {
            // The result is not used: the link counts as open even when the mutex could not be
            // created.
            EnableMutex(true);
            return OPEN_OK;
        }
        // Callers see only two kinds of connection failure, refused and everything else.
        return dwErr == OPEN_TCP_REFUSED ? OPEN_TCP_REFUSED : OPEN_FAILED_NONE;
    }
    const DWORD dwRet = CreatePipes();
    if (dwRet == 0) EnableMutex(true);
    return dwRet;
}

// Opens again with the path, address and open mode already stored. Unlike OpenUsb, it does not
// test m_nLinkError and sets up the mutex only if it was enabled before.
DWORD CUsbLink::ReOpenUsb()
{
    const bool bMutex = m_bEnableMutex != 0;
    if (m_bUseTcpip) {
        if (m_bOpen) {
            CloseTcpip();
            // Leaves a second between the old connection and the new one; a link that was already
            // closed does not wait.
            m_clock->SleepMs(1000);
        }
        const DWORD dwErr = OpenTcpip();
        if (dwErr != 0) return dwErr == OPEN_TCP_REFUSED ? OPEN_TCP_REFUSED : OPEN_FAILED_NONE;
    } else {
        CloseUsb();
        const DWORD dwRet = CreatePipes();
        if (dwRet != 0) return dwRet;
    }
    if (bMutex) EnableMutex(true);
    return OPEN_OK;
}

DWORD CUsbLink::CreatePipes()
{
    bool bWanted = false, bAll = true, bAny = false;
    if (m_byOpenMode & 1) {
        bWanted = true;
        if (m_hPipeW == m_hPipeR.get()) m_hPipeW = nullptr;
        m_hPipeR.reset();
        auto pipe = NewDeviceFile();
        const uint32_t dwErr = pipe ? pipe->Open(m_szSymbolicLink, m_dwTimeOutR != 0, m_pathText) : 2;
        LogLine(LOG_DEVICE_IO, "CUsbLink::CreatePipes(), read handle, dwError = %u, path = \"%s\",\n", dwErr,
                m_szSymbolicLink);
        if (dwErr == 0 && pipe->IsOpen()) {
            m_hPipeR = std::move(pipe);
            bAny = true;
        } else {
            bAll = false;
        }
    }
    if (m_byOpenMode & 2) {
        bWanted = true;
        m_hPipeWOwn.reset();
        m_hPipeW = nullptr;
        if (m_dwOsVersion < 5) {
            auto pipe = NewDeviceFile();
            const uint32_t dwErr = pipe ? pipe->Open(m_szSymbolicLink, m_dwTimeOutW != 0, m_pathText) : 2;
            LogLine(LOG_DEVICE_IO, "CUsbLink::CreatePipes(), write handle, dwError = %u,\n", dwErr);
            if (dwErr == 0 && pipe->IsOpen()) {
                m_hPipeWOwn = std::move(pipe);
                m_hPipeW = m_hPipeWOwn.get();
                bAny = true;
            } else {
                bAll = false;
            }
        } else if (m_hPipeR) {
            m_hPipeW = m_hPipeR.get();
        } else {
            bAll = false;
        }
    }
    if (bWanted && bAll) {
        m_bOpen = 1;
        // A device file keeps what the printer sent before this open (the rest of a garbled
        // reply, a reply that came after its time-out): the first exchange drops what is there,
        // after waiting for a late one when the last read of this link timed out.
        if (!m_bOutOfStep) m_bOutOfStep = OUT_OF_STEP_OPENED;
        return OPEN_OK;
    }
    CloseUsb();
    return bAny ? OPEN_FAILED : OPEN_FAILED_NONE;
}

// Also usable on a link that is closed or only half open, as CreatePipes does after a partial
// failure.
void CUsbLink::CloseUsb()
{
    if (m_bUseTcpip && m_bOpen) CloseTcpip();
    m_bOpen = 0;
    // A write side shared with the read side is forgotten first, so it is closed once.
    if (m_hPipeW == m_hPipeR.get()) m_hPipeW = nullptr;
    if (m_hPipeR) m_hPipeR->Close();
    m_hPipeR.reset();
    if (m_hPipeWOwn) m_hPipeWOwn->Close();
    m_hPipeWOwn.reset();
    m_hPipeW = nullptr;
    // Drops the mutex object but leaves m_bEnableMutex as it is; ReOpenUsb reads that flag to know
    // whether to create the mutex again.
    m_hMutexRW.reset();
}

void CUsbLink::CloseUsbKeepIORight()
{
    // Moved out of the member so that the reset inside CloseUsb finds nothing to drop, then put
    // back.
    std::unique_ptr<platform::INamedMutex> kept = std::move(m_hMutexRW);
    CloseUsb();
    m_hMutexRW = std::move(kept);
}

DWORD CUsbLink::OpenTcpip()
{
    m_socket_fd.reset();
    auto sock = m_services.tcpSockets();
    if (!sock) return OPEN_FAILED_NONE;
    const uint16_t wPort = static_cast<uint16_t>(m_nPort);
    const uint32_t dwErr = sock->Connect(m_szIP, wPort, m_dwTimeOutR);
    LogLine(LOG_SUMMARY, "CUsbLink::OpenTcpip(), IP = %s, Port = %d, connect = %u,\n", m_szIP, m_nPort, dwErr);
    if (dwErr != 0 || !sock->IsConnected()) {
        const platform::SocketCloseReport r = sock->FailedConnectClose();
        if (r.wasOpen)
            LogLine(LOG_SUMMARY, "CUsbLink::OpenTcpip(), closesocket = %d, WSAGetLastError = %u,\n", r.closeResult,
                    r.closeError);
        m_bOpen = 0;
        return dwErr != 0 ? dwErr : OPEN_FAILED_NONE;
    }
    sock->SetSendTimeout(m_dwTimeOutW);
    m_socket_fd = std::move(sock);
    m_bOpen = 1;
    m_bOutOfStep = 0; // a new connection carries nothing of the old one
    m_bSuspect = false;
    return OPEN_OK;
}

// Can be called without a socket; then it only clears m_bOpen.
void CUsbLink::CloseTcpip()
{
    if (m_socket_fd) {
        const platform::SocketCloseReport r = m_socket_fd->Close();
        if (r.wasOpen) {
            LogLine(LOG_SUMMARY, "CUsbLink::CloseTcpip(), shutdown = %d, WSAGetLastError = %u,\n", r.shutdownResult,
                    r.shutdownError);
            LogLine(LOG_SUMMARY, "CUsbLink::CloseTcpip(), closesocket = %d, WSAGetLastError = %u,\n", r.closeResult,
                    r.closeError);
        }
        m_socket_fd.reset();
    }
    m_bOpen = 0;
}

// ---- Transfers -------------------------------------------------------------------------------

BYTE CUsbLink::WriteData(const BYTE* pData, DWORD dwLen, DWORD& dwDone)
{
    LogLine(LOG_FRAMES, "Begin CUsbLink::WriteData, dwBytesToWrite = %d, m_hPipeW = %d, m_dwTimeOutW = %d,\n",
            int(dwLen), int(m_hPipeW ? m_hPipeW->HandleValue() : 0), int(m_dwTimeOutW));
    // Cleared before the checks, so an early return reports 0 bytes. After a failure it still
    // holds what was sent up to then.
    dwDone = 0;
    if (!pData) return LINK_W_NO_DATA;
    if (m_bUseTcpip ? !(m_socket_fd && m_socket_fd->IsConnected()) : !(m_hPipeW && m_hPipeW->IsOpen()))
        return LINK_W_NOT_OPEN;
    if (dwLen == 0) return LINK_WRITE_OK;

    BYTE byRet = LINK_WRITE_OK;
    const BYTE* p = pData;
    DWORD dwRemain = dwLen;
    while (dwRemain > 0) {
        // Splits the data by the transfer limit: 10000 bytes at a limit of 4096 go out as 4096,
        // 4096 and 1808. The lower bound of 1 keeps a limit of 0 from producing empty chunks.
        const DWORD dwChunk = std::min(dwRemain, std::max<DWORD>(m_dwMaxTransfer, 1));
        LogWriteHex(LOG_CHUNKS, p, dwChunk, DWORD(p - pData));
        DWORD dwSent = 0;
        bool bSocketFailed = false;
        if (m_bUseTcpip) {
            uint32_t dwErr = 0;
            const int32_t n = m_socket_fd->Send(p, dwChunk, dwErr);
            if (n < 0) {
                LogLine(LOG_FRAMES, "CUsbLink::WriteData(), send = SOCKET_ERROR, WSAGetLastError = %u,\n", dwErr);
                byRet = LINK_W_SOCKET;
                bSocketFailed = true;
            } else {
                dwSent = DWORD(n);
                if (dwSent != dwChunk)
                    LogLine(LOG_FRAMES, "CUsbLink::WriteData(), send = %d of %d,\n", int(dwSent), int(dwChunk));
                byRet = LINK_WRITE_OK;
            }
        } else {
            // Gives SingleWrite the chunk's position in the whole transfer for its hex dump, and
            // is reset right after.
            m_dwWriteOffset = DWORD(p - pData);
            byRet = SingleWrite(m_hPipeW, p, dwChunk, dwSent, m_dwTimeOutW);
            m_dwWriteOffset = 0;
        }
        dwDone += dwSent;
        LogLine(LOG_FRAMES, "CUsbLink::WriteData(), byRet = 0x%02X, dwWritten = %d, dwTotal = %d,\n", byRet,
                int(dwSent), int(dwDone));
        if (bSocketFailed) break;
        // Leaves before the subtraction below, so dwRemain cannot wrap below zero.
        if (dwSent >= dwRemain) break;
        // A failure ends the transfer only if the chunk moved nothing. If some bytes went out, the
        // loop goes on behind them, and the returned byte is that of the last chunk.
        if (dwSent == 0 && byRet != LINK_WRITE_OK && byRet != LINK_W_PARTIAL) break;
        // A stalled device that keeps accepting nothing ends the transfer instead of spinning.
        if (dwSent == 0 && byRet == LINK_WRITE_OK && m_bUseTcpip) break;
        p += dwSent;
        dwRemain -= dwSent;
    }
    LogWriteHex(LOG_SUMMARY, pData, std::min<DWORD>(dwDone, 256), 0);
    if (dwDone > 256) LogLine(LOG_SUMMARY, "     dwDataLen = %d, dwSendRtrn = %d,\n", int(dwLen), int(dwDone));
    return byRet;
}

BYTE CUsbLink::ReadData(BYTE* pData, DWORD dwLen, DWORD& dwDone)
{
    LogLine(LOG_FRAMES, "Begin CUsbLink::ReadData, dwBytesToRead = %d, m_hPipeR = %d, m_dwTimeOutR = %d,\n", int(dwLen),
            int(m_hPipeR ? m_hPipeR->HandleValue() : 0), int(m_dwTimeOutR));
    dwDone = 0;
    if (!pData) return LINK_R_NO_BUFFER;
    if (m_bUseTcpip ? !(m_socket_fd && m_socket_fd->IsConnected()) : !(m_hPipeR && m_hPipeR->IsOpen()))
        return LINK_R_NOT_OPEN;
    // Waits before the buffer is cleared, so on this time-out pData is left untouched.
    if (m_bUseTcpip && !m_socket_fd->WaitReadable(m_dwTimeOutR)) {
        LogLine(LOG_FRAMES, "CUsbLink::ReadData(), no data within %d ms,\n", int(m_dwTimeOutR));
        // The reply may still arrive, so DiscardInput is told to wait for it once before the next
        // exchange.
        m_bOutOfStep = OUT_OF_STEP_LATE;
        return LINK_R_NOTHING;
    }
    // After a short or failed read, the bytes beyond dwDone are therefore zero.
    std::memset(pData, 0, dwLen);

    BYTE byRet = LINK_READ_OK;
    while (dwDone < dwLen) {
        const DWORD dwChunk = std::min(dwLen - dwDone, std::max<DWORD>(m_dwMaxTransfer, 1));
        DWORD dwGot = 0;
        if (m_bUseTcpip) {
            // Every receive after the first is guarded as well, so a peer that stops in the
            // middle of a response cannot hold the link past the read time-out.
            if (dwDone > 0 && !m_socket_fd->WaitReadable(m_dwTimeOutR)) {
                LogLine(LOG_FRAMES, "CUsbLink::ReadData(), no more data within %d ms,\n", int(m_dwTimeOutR));
                byRet = LINK_R_NOTHING;
                break;
            }
            uint32_t dwErr = 0;
            const int32_t n = m_socket_fd->Recv(pData + dwDone, dwChunk, dwErr);
            // A count of 0 means the peer closed the connection, which ends the read just as an
            // error does.
            if (n <= 0) {
                LogLine(LOG_FRAMES, "CUsbLink::ReadData(), recv = %d, WSAGetLastError = %u,\n", int(n), dwErr);
                byRet = LINK_R_SOCKET;
                break;
            }
            dwGot = DWORD(n);
            if (dwGot != dwChunk)
                LogLine(LOG_FRAMES, "CUsbLink::ReadData(), recv = %d of %d,\n", int(dwGot), int(dwChunk));
            byRet = LINK_READ_OK;
        } else {
            // A short read is continued: with dwLen = 64, a first read of 20 bytes gives
            // LINK_R_SHORT, and the next round asks for the remaining 44.
            byRet = SingleRead(m_hPipeR.get(), pData + dwDone, dwChunk, dwGot, m_dwTimeOutR);
        }
        dwDone += dwGot;
        LogLine(LOG_FRAMES, "CUsbLink::ReadData(), byRet = 0x%02X, dwRead = %d, dwTotal = %d,\n", byRet, int(dwGot),
                int(dwDone));
        // SingleRead gives LINK_R_SHORT only when bytes arrived, so other failures with nothing
        // received stop here.
        if (dwGot == 0 && byRet != LINK_READ_OK && byRet != LINK_R_SHORT) break;
        if (dwGot == 0 && dwChunk > 0 && byRet != LINK_R_SHORT) break; // nothing moved: no progress
    }
    LogHex(LOG_SUMMARY, pData, std::min<DWORD>(dwDone, 256), DUMP_IN);
    // Records how the exchange went wrong for DiscardInput: after a time-out a reply may still
    // come, after other failures only leftovers are expected. A successful read leaves the mark as
    // it was.
    if (byRet == LINK_R_INCOMPLETE || byRet == LINK_R_NOTHING)
        m_bOutOfStep = OUT_OF_STEP_LATE;
    else if (byRet != LINK_READ_OK)
        m_bOutOfStep = OUT_OF_STEP;
    return byRet;
}

DWORD CUsbLink::ReadStrayBytes(BYTE* buf, DWORD len, DWORD dwWait)
{
    if (m_bUseTcpip) {
        if (!m_socket_fd || !m_socket_fd->IsConnected() || !m_socket_fd->WaitStray(dwWait)) return 0;
        uint32_t dwErr = 0;
        const int32_t n = m_socket_fd->Recv(buf, len, dwErr);
        return n > 0 ? DWORD(n) : 0; // a closed connection is found by the exchange itself
    }
    if (!m_hPipeR || !m_hPipeR->IsOpen() || m_dwTimeOutR == 0) return 0;
    const platform::Transfer t = m_hPipeR->ReadStray(buf, len, dwWait);
    return t.status == platform::Transfer::Status::Complete ? t.count : 0;
}

DWORD CUsbLink::DiscardInput(bool bUntilQuiet)
{
    if (!m_bOutOfStep) return 0;
    const BYTE byWhy = m_bOutOfStep;
    m_bOutOfStep = 0;
    // Without bUntilQuiet: after a read that timed out, the reply may still be on its way: it
    // is waited for once more, one read time-out at most, so that it is not taken for the next
    // request's reply. With it: every read waits one read time-out, until one stays quiet.
    const bool bQuiet = bUntilQuiet && byWhy != OUT_OF_STEP_OPENED;
    DWORD dwWait = (bQuiet || byWhy == OUT_OF_STEP_LATE) ? m_dwTimeOutR : 0;
    // The drain's own bound is real time: its reads wait in real time whatever the link's clock.
    const auto start = std::chrono::steady_clock::now();
    const auto limit = std::chrono::milliseconds(uint64_t(m_dwTimeOutR) * 4);
    DWORD dwTotal = 0;
    bool bQuietSeen = false;
    BYTE buf[512];
    // Bounded: a printer that keeps talking cannot hold the caller here.
    for (int i = 0; i < 64; ++i) {
        const DWORD dwGot = ReadStrayBytes(buf, sizeof buf, dwWait);
        if (dwGot == 0) {
            bQuietSeen = true;
            break;
        }
        if (dwTotal == 0) LogLine(LOG_SUMMARY, "CUsbLink::DiscardInput(), bytes nobody asked for:\n");
        LogHex(LOG_SUMMARY, buf, std::min<DWORD>(dwGot, 256), DUMP_IN);
        dwTotal += dwGot;
        if (!bQuiet) dwWait = 0;
        if (bQuiet && std::chrono::steady_clock::now() - start >= limit) break;
    }
    if (dwTotal) LogLine(LOG_SUMMARY, "CUsbLink::DiscardInput(), dropped %d bytes,\n", int(dwTotal));
    if (bQuiet) {
        // A late reply that did not come during the wait may come after the next request;
        // a line that never went quiet cannot be trusted either.
        if ((byWhy == OUT_OF_STEP_LATE && dwTotal == 0) || !bQuietSeen) m_bSuspect = true;
        if (!bQuietSeen) {
            LogLine(LOG_SUMMARY, "CUsbLink::DiscardInput(), the line did not go quiet,\n");
            m_bOutOfStep = OUT_OF_STEP;
        }
    }
    return dwTotal;
}

bool CUsbLink::ConfirmInStep()
{
    if (!m_bSuspect) return true;
    BYTE buf[512];
    const DWORD dwGot = ReadStrayBytes(buf, sizeof buf, m_dwTimeOutR);
    if (dwGot == 0) {
        m_bSuspect = false;
        return true;
    }
    LogLine(LOG_SUMMARY, "CUsbLink::ConfirmInStep(), the reply was an earlier request's, bytes that followed it:\n");
    LogHex(LOG_SUMMARY, buf, std::min<DWORD>(dwGot, 256), DUMP_IN);
    m_bOutOfStep = OUT_OF_STEP;
    return false;
}

BYTE CUsbLink::SingleWrite(platform::IDeviceFile* pipe, const BYTE* pData, DWORD dwLen, DWORD& dwDone, DWORD dwTimeOut)
{
    using S = platform::Transfer::Status;
    // Counts the accepted bytes even when the call ends in a failure; WriteData uses the number to
    // find its next position.
    dwDone = 0;
    if (!pipe || !pipe->IsOpen()) return LINK_NO_HANDLE;
    LogLine(LOG_DEVICE_IO, "CUsbLink::SingleWrite(), hPipe = %d, dwLen = %d, dwTimeOut = %d,\n",
            int(pipe->HandleValue()), int(dwLen), int(dwTimeOut));

    if (dwTimeOut == 0) {
        const platform::Transfer t = pipe->Write(pData, dwLen, 0);
        if (t.status == S::Complete) {
            // The count may be below dwLen and still return LINK_WRITE_OK; the loop in WriteData
            // then sends the rest.
            dwDone = t.count;
            return LINK_WRITE_OK;
        }
        LogLine(LOG_DEVICE_IO, "CUsbLink::SingleWrite(), WriteFile failed, dwError = %u,\n", t.nativeError);
        pipe->CancelIo();
        // After a failure without a time-out the handle is closed, so later transfers report a
        // link that is not open until it is reopened.
        pipe->Close();
        return LINK_W_INCOMPLETE;
    }

    BYTE byRet = LINK_WRITE_OK;
    int nRetry = 0;
    const BYTE* p = pData;
    DWORD dwRemain = dwLen;
    for (;;) {
        const platform::Transfer t = pipe->Write(p, dwRemain, dwTimeOut);
        switch (t.status) {
        case S::NoHandle: return LINK_NO_HANDLE;
        case S::InvalidFunction:
            LogLine(LOG_DEVICE_IO, "CUsbLink::SingleWrite(), WriteFile rejected, dwError = %u,\n", t.nativeError);
            pipe->CancelIo();
            return LINK_W_NOT_STARTED;
        case S::NotStarted:
            // Failed at once (a printer unplugged or reset): no later round can do better.
            LogLine(LOG_DEVICE_IO, "CUsbLink::SingleWrite(), WriteFile error = %u,\n", t.nativeError);
            return LINK_W_NOT_STARTED;
        case S::TimedOut:
        case S::DataError:
        case S::Failed:
            LogLine(LOG_DEVICE_IO, "CUsbLink::SingleWrite(), GetOverlappedResult failed, dwError = %u,\n",
                    t.nativeError);
            LogWriteHex(LOG_DEVICE_IO, pData, std::min<DWORD>(dwLen, 10), m_dwWriteOffset, DUMP_OTHER);
            pipe->CancelIo();
            return StatusFailureByte(t.status, LINK_W_CRC, LINK_W_INCOMPLETE);
        case S::Complete: break;
        }
        // Limited to what was asked for, so the subtraction below cannot wrap.
        const DWORD dwCount = std::min(t.count, dwRemain);
        dwDone += dwCount;
        LogLine(LOG_DEVICE_IO, "CUsbLink::SingleWrite(), dwWritten = %d, nRetry = %d,\n", int(dwCount), nRetry);
        if (dwCount >= dwRemain) {
            dwRemain = 0;
            if (nRetry < 5) return byRet;
            break;
        }
        // nRetry counts only writes that accepted nothing, and progress does not reset it. Five
        // such writes bring it to 5, and a sixth one ends the loop here.
        if (nRetry > 4) break;
        p += dwCount;
        dwRemain -= dwCount;
        if (dwCount == 0) ++nRetry;
    }
    if (dwRemain > 0) {
        // Nothing accepted and partly accepted get different bytes, because WriteData treats
        // LINK_W_PARTIAL as a reason to go on.
        if (dwDone == 0) {
            pipe->CancelIo();
            return LINK_W_NOTHING;
        }
        return LINK_W_PARTIAL;
    }
    return byRet;
}

// Makes a single read request and does not repeat it; ReadData puts longer replies together. The
// buffer is cleared first, and dwDone never exceeds dwLen.
BYTE CUsbLink::SingleRead(platform::IDeviceFile* pipe, BYTE* pData, DWORD dwLen, DWORD& dwDone, DWORD dwTimeOut)
{
    using S = platform::Transfer::Status;
    dwDone = 0;
    if (!pipe || !pipe->IsOpen()) return LINK_NO_HANDLE;
    if (pData && dwLen) std::memset(pData, 0, dwLen);
    LogLine(LOG_DEVICE_IO, "CUsbLink::SingleRead(), hPipe = %d, dwLen = %d, dwTimeOut = %d,\n",
            int(pipe->HandleValue()), int(dwLen), int(dwTimeOut));
    const platform::Transfer t = pipe->Read(pData, dwLen, dwTimeOut);

    if (dwTimeOut == 0) {
        if (t.status == S::Complete) {
            dwDone = std::min(t.count, dwLen);
            // Without a time-out any completed read is a success, even one of 0 bytes; ReadData
            // stops on that for lack of progress.
            return LINK_READ_OK;
        }
        LogLine(LOG_DEVICE_IO, "CUsbLink::SingleRead(), ReadFile failed, dwError = %u,\n", t.nativeError);
        pipe->CancelIo();
        // As in SingleWrite, the handle does not stay open after a failure in this mode.
        pipe->Close();
        return LINK_R_INCOMPLETE;
    }

    BYTE byRet = LINK_READ_OK;
    switch (t.status) {
    case S::NoHandle: return LINK_NO_HANDLE;
    case S::NotStarted:
        LogLine(LOG_DEVICE_IO, "CUsbLink::SingleRead(), ReadFile error = %u,\n", t.nativeError);
        return LINK_R_NOT_STARTED;
    case S::InvalidFunction:
    case S::TimedOut:
    case S::DataError:
    case S::Failed:
        LogLine(LOG_DEVICE_IO, "CUsbLink::SingleRead(), GetOverlappedResult failed, dwError = %u,\n", t.nativeError);
        pipe->CancelIo();
        return StatusFailureByte(t.status, LINK_R_CRC, LINK_R_INCOMPLETE);
    case S::Complete: break;
    }
    dwDone = std::min(t.count, dwLen);
    LogLine(LOG_DEVICE_IO, "CUsbLink::SingleRead(), dwRead = %d,\n", int(dwDone));
    // A request for 0 bytes succeeds with 0 bytes. Otherwise, of 64 requested, 0 received gives
    // LINK_R_NOTHING and 20 gives LINK_R_SHORT.
    if (dwLen != 0) {
        if (dwDone == 0) {
            pipe->CancelIo();
            return LINK_R_NOTHING;
        }
        if (dwDone < dwLen) return LINK_R_SHORT;
    }
    return byRet;
}

void CUsbLink::SetMaxTransfer(DWORD dwBytes)
{
    m_dwMaxTransfer = dwBytes;
    // The upper limit applies only above version code 5; lower codes keep the requested size.
    if (m_dwOsVersion > 5 && m_dwMaxTransfer > DEFAULT_MAX_TRANSFER) m_dwMaxTransfer = DEFAULT_MAX_TRANSFER;
    // Buffer sizes can be set only on a connected socket. The limit itself is stored in either
    // case and read again for each chunk.
    if (m_bUseTcpip && m_socket_fd && m_socket_fd->IsConnected()) m_socket_fd->SetBufferSizes(m_dwMaxTransfer);
}

void CUsbLink::CancelAllIo()
{
    if (m_hPipeR) m_hPipeR->CancelIo();
    // When both sides share one file object, it is cancelled once, through the read side. The
    // socket is not touched.
    if (m_hPipeW && m_hPipeW != m_hPipeR.get()) m_hPipeW->CancelIo();
}

// ---- I/O right -------------------------------------------------------------------------------

std::string CUsbLink::MutexName() const
{
    // The port is not part of the name, so links to different ports of one address share the same
    // right.
    if (m_bUseTcpip) return std::string("Global\\") + m_szIP;
    const size_t len = std::strlen(m_szSymbolicLink);
    if (len == 0) return {};
    std::string name = "Global\\";
    for (size_t i = std::min<size_t>(4, len); i < len; ++i) {
        const char c = m_szSymbolicLink[i];
        if (c != '\\') name += LowerAscii(c);
    }
    return name;
}

DWORD CUsbLink::EnableMutex(bool bOn)
{
    // Set before the mutex is created, so the wish survives a failed creation and ReOpenUsb tries
    // again.
    m_bEnableMutex = bOn ? 1 : 0;
    if (!bOn) {
        if (m_hMutexRW) {
            m_hMutexRW->Release();
            m_hMutexRW.reset();
        }
        return 0;
    }
    // A mutex already held by the link is kept, for instance one preserved by CloseUsbKeepIORight.
    if (m_hMutexRW) return 0;
    const std::string name = MutexName();
    // Without a device path there is no name to share, and this counts as success although no
    // mutex exists.
    if (name.empty()) return 0;
    uint32_t dwErr = 0;
    m_hMutexRW = m_services.namedMutexes(name, dwErr);
    if (!m_hMutexRW) {
        // Without the right this link's frames may interleave with another process's.
        LogLine(LOG_SUMMARY, "CUsbLink::EnableMutex(), create failed, dwError = %u,\n", dwErr);
        return dwErr ? dwErr : OPEN_FAILED;
    }
    return 0;
}

// Takes the right for an exchange and is paired with ReleaseIORight. It returns true even when no
// mutex exists, so the result does not show that the right is held.
bool CUsbLink::WaitIORight()
{
    if (m_bEnableMutex && m_hMutexRW) {
        m_hMutexRW->Wait();
        LogLine(LOG_FRAMES, "CUsbLink::WaitIORight(), taken,\n");
    }
    return true;
}

bool CUsbLink::ReleaseIORight()
{
    if (m_bEnableMutex && m_hMutexRW) {
        // Gives up the right but keeps the mutex object, so the next WaitIORight can take it again
        // without creating a new one.
        m_hMutexRW->Release();
        LogLine(LOG_FRAMES, "CUsbLink::ReleaseIORight(), released,\n");
    }
    return true;
}

} // namespace vumo::link
