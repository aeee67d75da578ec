// CUsbLink over real sockets to peers on 127.0.0.1: refused, silent, slow and closing
// peers, and a connect that never completes. Every wait is bounded by short time-outs.
#include "link/usb_link.h"
#include "tests/support/fake_registry.h"
#include "tests/support/link_tcp_peer.h"
#include <gtest/gtest.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>

using namespace vumo::link;
using vumo::test::TcpPeer;
using Clock = std::chrono::steady_clock;

namespace {

struct Loopback : ::testing::Test {
    vumo::test::FakeRegistry reg;
    std::filesystem::path locks;

    void SetUp() override
    {
        locks = std::filesystem::temp_directory_path() / ("vumo-link-locks-" + std::to_string(getpid()));
        setenv("VUMO_LOCK_DIR", locks.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("VUMO_LOCK_DIR");
        std::filesystem::remove_all(locks);
    }

    LinkServices Services()
    {
        LinkServices s;
        s.registry = &reg;
        return s;
    }

    // A link on the real system services (sockets, clock, lock files) with short time-outs.
    std::unique_ptr<CUsbLink> Link(uint16_t port, DWORD timeoutMs = 300)
    {
        auto link = std::make_unique<CUsbLink>(nullptr, nullptr, "", Services());
        link->m_bUseTcpip = 1;
        CopyLinkText(link->m_szIP, "127.0.0.1");
        link->m_nPort = port;
        link->SetTimeOuts(timeoutMs, timeoutMs);
        return link;
    }

    static long long MsSince(Clock::time_point t)
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
    }
};

} // namespace

TEST_F(Loopback, RefusedConnectIsPassedOn)
{
    const std::string target = "127.0.0.1:" + std::to_string(TcpPeer::ClosedPort());
    auto link = std::make_unique<CUsbLink>(nullptr, nullptr, "", Services());
    link->m_dwModelSN = 3;
    EXPECT_EQ(link->OpenPrinterLink(target.c_str()), OPEN_TCP_REFUSED);
    EXPECT_EQ(link->m_dwModelSN, 3u);
    EXPECT_FALSE(link->IsLinkOpen());
    EXPECT_EQ(link->ReOpenUsb(), OPEN_TCP_REFUSED);

    // The socket of the refused connect was closed, and the close is reported for the log.
    auto sock = vumo::platform::CreateTcpSocket();
    EXPECT_EQ(sock->Connect("127.0.0.1", TcpPeer::ClosedPort(), 1000), vumo::platform::kSockConnRefused);
    const vumo::platform::SocketCloseReport r = sock->FailedConnectClose();
    EXPECT_TRUE(r.wasOpen);
    EXPECT_EQ(r.closeResult, 0);
    EXPECT_EQ(r.closeError, 0u);
}

TEST_F(Loopback, ConnectThatNeverCompletesTimesOut)
{
    // A listener that takes no connections: once its queue is full, further SYNs go unanswered.
    TcpPeer full(nullptr, false, 0);
    std::vector<std::unique_ptr<CUsbLink>> fillers;
    bool timedOut = false;
    for (int i = 0; i < 8 && !timedOut; ++i) {
        auto link = Link(full.Port(), 200);
        const auto t0 = Clock::now();
        const DWORD r = link->OpenTcpip();
        if (r == OPEN_TCP_TIMEOUT) {
            timedOut = true;
            EXPECT_GE(MsSince(t0), 150);
            EXPECT_LT(MsSince(t0), 3000);
            EXPECT_EQ(link->Socket(), nullptr);
            EXPECT_FALSE(link->IsLinkOpen());
            EXPECT_EQ(link->OpenUsb(), OPEN_FAILED_NONE);
        } else {
            ASSERT_EQ(r, OPEN_OK);
            fillers.push_back(std::move(link));
        }
    }
    EXPECT_TRUE(timedOut) << "the listener's queue never filled";
}

TEST_F(Loopback, ExchangeWithSlowPeerAndSilentPeer)
{
    TcpPeer peer([](int fd, TcpPeer& p) {
        const auto request = TcpPeer::Receive(fd, 6);
        if (request.size() != 6) return;
        // Answer 8 bytes in three pieces with pauses shorter than the read time-out.
        TcpPeer::Send(fd, {0x10, 0x11, 0x12});
        p.Pause(60);
        TcpPeer::Send(fd, {0x13, 0x14});
        p.Pause(60);
        TcpPeer::Send(fd, {0x15, 0x16, 0x17});
        // Then stay silent until the link goes away.
        TcpPeer::Drain(fd, p);
    });
    auto link = Link(peer.Port());
    ASSERT_EQ(link->OpenUsb(), OPEN_OK);
    EXPECT_TRUE(link->HasMutex());
    const BYTE request[6] = {0xA5, 0, 0, 6, 1, 2};
    DWORD n = 0;
    ASSERT_EQ(link->WriteData(request, 6, n), LINK_WRITE_OK);
    EXPECT_EQ(n, 6u);
    BYTE reply[8];
    EXPECT_EQ(link->ReadData(reply, 8, n), LINK_READ_OK);
    EXPECT_EQ(n, 8u);
    EXPECT_EQ(reply[7], 0x17);

    const auto t0 = Clock::now();
    EXPECT_EQ(link->ReadData(reply, 8, n), LINK_R_NOTHING);
    EXPECT_EQ(n, 0u);
    EXPECT_GE(MsSince(t0), 250);
    EXPECT_LT(MsSince(t0), 3000);
}

TEST_F(Loopback, PeerThatStopsOrClosesMidResponse)
{
    TcpPeer stops([](int fd, TcpPeer& p) {
        TcpPeer::Send(fd, {1, 2, 3});
        TcpPeer::Drain(fd, p);
    });
    auto link = Link(stops.Port());
    ASSERT_EQ(link->OpenUsb(), OPEN_OK);
    BYTE reply[8];
    DWORD n = 0;
    const auto t0 = Clock::now();
    EXPECT_EQ(link->ReadData(reply, 8, n), LINK_R_NOTHING);
    EXPECT_EQ(n, 3u);
    EXPECT_LT(MsSince(t0), 3000);

    TcpPeer closes([](int fd, TcpPeer&) { TcpPeer::Send(fd, {4, 5, 6}); });
    link = Link(closes.Port());
    ASSERT_EQ(link->OpenUsb(), OPEN_OK);
    EXPECT_EQ(link->ReadData(reply, 8, n), LINK_R_SOCKET);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(reply[2], 6);

    // Writing to a peer that has gone ends in a send failure, not a hang.
    BYTE chunk[65536] = {};
    BYTE r = LINK_WRITE_OK;
    for (int i = 0; i < 200 && r == LINK_WRITE_OK; ++i) r = link->WriteData(chunk, sizeof chunk, n);
    EXPECT_EQ(r, LINK_W_SOCKET);
    link->CloseUsb();
    EXPECT_FALSE(link->IsLinkOpen());
}
