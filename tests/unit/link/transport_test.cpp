// CUsbLink transport over scripted devices and sockets: result bytes, chunking, retries,
// time-outs, open and close, and the I/O right.
#include "link/usb_link.h"
#include "tests/support/fake_registry.h"
#include "tests/support/link_transcript.h"
#include <gtest/gtest.h>

using namespace vumo::link;
using vumo::test::Bytes;
using vumo::test::FakeClock;
using vumo::test::FakeRegistry;
using vumo::test::Hex;
using vumo::test::LinkScript;
using vumo::test::MutexLog;
using Status = vumo::platform::Transfer::Status;

namespace {

// Drives CUsbLink against a script that holds the device's or socket's next replies and faults,
// with a fake clock, so time-outs of seconds cost no real time. A test queues what the next
// transfer will meet, calls the link, then compares the result byte, the count and the calls the
// script recorded. UsbFixture hands over a link already opened on a device path; TcpFixture leaves
// opening to the test. The script, the clock and the mutex log outlive a link that is replaced
// within a test, so their records run on from one link to the next and expected totals include
// what SetUp did.
const char kPath[] = "\\\\?\\USB#VID_0D16&PID_0503#5&1a2b&0&1#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

struct UsbFixture : ::testing::Test {
    // The script, clock and mutex log are declared before the link because members are destroyed
    // in reverse order: the link goes first, while the objects its services were built from still
    // exist.
    LinkScript script;
    FakeClock clock;
    MutexLog mutexes;
    std::unique_ptr<CUsbLink> link;

    // Replaces the link with a new one that is not yet open, so the caller has to call OpenUsb
    // itself. The new link is constructed before the assignment destroys the old one.
    void Make(int osCode = 15, const char* path = kPath)
    {
        link = std::make_unique<CUsbLink>(nullptr, nullptr, path,
                                          vumo::test::ScriptedServices(script, clock, &mutexes, nullptr, osCode));
    }
    void SetUp() override
    {
        Make();
        // A fatal failure here keeps the test body from running on a closed link. The open also
        // leaves one path and one mutex name in the records, which later counts include.
        ASSERT_EQ(link->OpenUsb(), OPEN_OK);
    }
};

} // namespace

TEST_F(UsbFixture, ShortReplyThenSilenceGivesShortThenIncomplete)
{
    script.Reply(Hex("01 02 03 04"));
    BYTE buf[6];
    // 99 is a value no read here can produce, so the checks on n show that SingleRead sets the
    // count itself.
    DWORD n = 99;
    // SingleRead by itself: 4 of 6 bytes is "short", then nothing within the time-out.
    EXPECT_EQ(link->SingleRead(link->ReadPipe(), buf, 6, n, 5000), LINK_R_SHORT);
    EXPECT_EQ(n, 4u);
    // Asks for the two bytes still owed. Nothing is queued, so the wait runs out on the fake clock
    // and the pending read is cancelled; the short read before it ended by itself, hence one
    // cancel in all.
    EXPECT_EQ(link->SingleRead(link->ReadPipe(), buf, 2, n, 5000), LINK_R_INCOMPLETE);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(script.cancels, 1);

    // The same device through ReadData: 0x26 with a count of 4 and the bytes in place.
    script.Reply(Hex("01 02 03 04"));
    uint64_t before = clock.NowMs();
    EXPECT_EQ(link->ReadData(buf, 6, n), LINK_R_INCOMPLETE);
    EXPECT_EQ(n, 4u);
    // buf is never initialised by the test, so the two trailing zeros rely on the read calls
    // clearing what they do not fill.
    EXPECT_EQ(Bytes(buf, buf + 6), Hex("01 02 03 04 00 00"));
    // The first pair comes from the two SingleRead calls, the second from ReadData, which makes
    // the same moves itself: it asks for 6, gets 4, then asks for 6 - 4 = 2.
    EXPECT_EQ(script.readCalls, (std::vector<uint32_t>{6, 2, 6, 2}));
    EXPECT_EQ(clock.NowMs() - before, 5000u); // one read time-out, no more
}

TEST_F(UsbFixture, SingleReadResults)
{
    struct Case {
        const char* what;
        // Queues the device's behaviour for one read. It is given the fixture's script when the
        // case runs, so the lambdas in the table need no captures.
        std::function<void(LinkScript&)> script;
        BYTE result;
        DWORD count;
    };
    const Case cases[] = {
        {"complete", [](LinkScript& s) { s.Reply(Hex("AA BB CC")); }, LINK_READ_OK, 3},
        {"short", [](LinkScript& s) { s.Reply(Hex("AA")); }, LINK_R_SHORT, 1},
        {"nothing", [](LinkScript& s) { s.Reply({}); }, LINK_R_NOTHING, 0},
        {"silent", [](LinkScript&) {}, LINK_R_INCOMPLETE, 0},
        {"crc", [](LinkScript& s) { s.ReadFault(Status::DataError, 23); }, LINK_R_CRC, 0},
        {"failed", [](LinkScript& s) { s.ReadFault(Status::Failed, 31); }, LINK_R_INCOMPLETE, 0},
        {"not started", [](LinkScript& s) { s.ReadFault(Status::NotStarted, 1167); }, LINK_R_NOT_STARTED, 0},
    };
    for (const Case& c : cases) {
        c.script(script);
        BYTE buf[3] = {9, 9, 9};
        DWORD n = 77;
        EXPECT_EQ(link->SingleRead(link->ReadPipe(), buf, 3, n, 100), c.result) << c.what;
        EXPECT_EQ(n, c.count) << c.what;
        // The script is shared by the whole table. A reply left over from one case would be
        // delivered to the next and give it a wrong result.
        EXPECT_EQ(script.PendingReplies(), 0u) << c.what;
    }
    DWORD n = 0;
    BYTE buf[1];
    EXPECT_EQ(link->SingleRead(nullptr, buf, 1, n, 100), LINK_NO_HANDLE);
}

TEST_F(UsbFixture, SingleWriteResultsAndRetries)
{
    struct Case {
        const char* what;
        std::function<void(LinkScript&)> script;
        BYTE result;
        DWORD count;
        // Number of write calls the device sees, retries included; it tells a write that gave up
        // at once from one that kept trying.
        size_t calls;
    };
    // Once its queued answers are used up, the script accepts whatever it is offered. "In pieces"
    // therefore takes 3 + 0 + 4 and then the last 1, four calls for 8 bytes. Five empty rounds are
    // tolerated and the sixth ends the write: with nothing sent the result is LINK_W_NOTHING,
    // after 3 bytes it is LINK_W_PARTIAL in 1 + 6 = 7 calls.
    const Case cases[] = {
        {"all at once", [](LinkScript&) {}, LINK_WRITE_OK, 8, 1},
        {"in pieces", [](LinkScript& s) { s.Accept(3).Accept(0).Accept(4); }, LINK_WRITE_OK, 8, 4},
        {"zero five times, then nothing", [](LinkScript& s) { s.AcceptNothing(6); }, LINK_W_NOTHING, 0, 6},
        {"zero five times, then all", [](LinkScript& s) { s.AcceptNothing(5); }, LINK_WRITE_OK, 8, 6},
        {"part, then stalls", [](LinkScript& s) { s.Accept(3).AcceptNothing(6); }, LINK_W_PARTIAL, 3, 7},
        {"time-out", [](LinkScript& s) { s.WriteFault(Status::TimedOut); }, LINK_W_INCOMPLETE, 0, 1},
        {"crc", [](LinkScript& s) { s.WriteFault(Status::DataError, 23); }, LINK_W_CRC, 0, 1},
        {"rejected", [](LinkScript& s) { s.WriteFault(Status::InvalidFunction, 1); }, LINK_W_NOT_STARTED, 0, 1},
        // A write that fails at once (device gone) ends the transfer: no further rounds.
        {"not started", [](LinkScript& s) { s.WriteFault(Status::NotStarted, 233); }, LINK_W_NOT_STARTED, 0, 1},
        {"part, then not started", [](LinkScript& s) { s.Accept(3).WriteFault(Status::NotStarted, 1167); },
         LINK_W_NOT_STARTED, 3, 2},
    };
    const Bytes data = Hex("10 11 12 13 14 15 16 17");
    for (const Case& c : cases) {
        // Both records grow across calls, so they are emptied before each case; otherwise the call
        // count and the bytes compared below would include earlier cases.
        script.writeCalls.clear();
        script.written.clear();
        c.script(script);
        DWORD n = 77;
        EXPECT_EQ(link->SingleWrite(link->WritePipe(), data.data(), 8, n, 100), c.result) << c.what;
        EXPECT_EQ(n, c.count) << c.what;
        EXPECT_EQ(script.writeCalls.size(), c.calls) << c.what;
        // Comparing with a prefix of data proves that a retry goes on after the accepted bytes:
        // starting over would put 10 11 12 into the record twice.
        EXPECT_EQ(script.written, Bytes(data.begin(), data.begin() + c.count)) << c.what;
    }
}

TEST_F(UsbFixture, WriteDataZeroLengthAndMissingBuffers)
{
    DWORD n = 5;
    const BYTE b = 1;
    // A length of zero succeeds without reaching the device, and the count is still reset from 5
    // to 0.
    EXPECT_EQ(link->WriteData(&b, 0, n), LINK_WRITE_OK);
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(script.writeCalls.empty());
    EXPECT_EQ(link->WriteData(nullptr, 4, n), LINK_W_NO_DATA);
    EXPECT_EQ(link->ReadData(nullptr, 4, n), LINK_R_NO_BUFFER);
    link->CloseUsb();
    BYTE buf[4];
    // The buffers are valid this time, so the closed link is the one reason left to refuse the
    // call.
    EXPECT_EQ(link->WriteData(&b, 1, n), LINK_W_NOT_OPEN);
    EXPECT_EQ(link->ReadData(buf, 4, n), LINK_R_NOT_OPEN);
}

TEST_F(UsbFixture, TransfersAreSplitIntoChunks)
{
    link->SetMaxTransfer(4);
    const Bytes data = Hex("00 01 02 03 04 05 06 07 08 09");
    DWORD n = 0;
    EXPECT_EQ(link->WriteData(data.data(), 10, n), LINK_WRITE_OK);
    EXPECT_EQ(n, 10u);
    // With a limit of 4, ten bytes go out as 4 + 4 + 2.
    EXPECT_EQ(script.writeCalls, (std::vector<uint32_t>{4, 4, 2}));
    EXPECT_EQ(script.written, data);

    // A chunk that went out only in part is continued after the bytes that did.
    script.writeCalls.clear();
    // The first chunk of 4 is cut to 3, so its missing byte is sent alone before the next chunk: 3
    // + 1 + 4 + 2 = 10. Chunk borders stay at multiples of 4.
    script.Accept(3);
    EXPECT_EQ(link->WriteData(data.data(), 10, n), LINK_WRITE_OK);
    EXPECT_EQ(script.writeCalls, (std::vector<uint32_t>{4, 1, 4, 2}));

    script.Reply(Hex("A0 A1 A2 A3 A4 A5 A6 A7 A8"));
    BYTE buf[9];
    EXPECT_EQ(link->ReadData(buf, 9, n), LINK_READ_OK);
    EXPECT_EQ(n, 9u);
    // The script holds one reply of nine bytes, yet the link asks in chunks of 4, 4 and 1; what a
    // read leaves over serves the next one.
    EXPECT_EQ(script.readCalls, (std::vector<uint32_t>{4, 4, 1}));
}

TEST_F(UsbFixture, MaxTransferIsCappedOnCurrentSystems)
{
    link->SetMaxTransfer(1u << 20);
    EXPECT_EQ(link->m_dwMaxTransfer, DEFAULT_MAX_TRANSFER);
    Make(2); // an old system keeps what it is given
    link->SetMaxTransfer(1u << 20);
    EXPECT_EQ(link->m_dwMaxTransfer, 1u << 20);
}

TEST_F(UsbFixture, FailedBlockingTransferClosesTheHandle)
{
    // A zero write time-out selects the blocking kind of transfer. It is set after the open, so
    // the choice is made when the transfer runs.
    link->m_dwTimeOutW = 0;
    script.WriteFault(Status::Failed, 31);
    DWORD n = 0;
    const BYTE b[2] = {1, 2};
    EXPECT_EQ(link->WriteData(b, 2, n), LINK_W_INCOMPLETE);
    EXPECT_EQ(link->WriteData(b, 2, n), LINK_W_NOT_OPEN);
    // The failed write left no write pipe behind, so the pipe passed here is null and SingleWrite
    // answers LINK_NO_HANDLE. ReOpenUsb then brings the link back into use.
    EXPECT_EQ(link->SingleWrite(link->WritePipe(), b, 2, n, 0), LINK_NO_HANDLE);
    EXPECT_EQ(link->ReOpenUsb(), OPEN_OK);
    EXPECT_EQ(link->WriteData(b, 2, n), LINK_WRITE_OK);
}

TEST_F(UsbFixture, OpenHandlesPerSystemAndFailures)
{
    EXPECT_EQ(script.openedPaths.size(), 1u); // current systems share one handle
    EXPECT_EQ(link->ReadPipe(), link->WritePipe());
    EXPECT_TRUE(script.openedOverlapped.at(0));

    Make(2); // old systems open a second handle for writing
    ASSERT_EQ(link->OpenUsb(), OPEN_OK);
    EXPECT_NE(link->ReadPipe(), link->WritePipe());
    // One open from SetUp plus the read and write handles of this link.
    EXPECT_EQ(script.openedPaths.size(), 3u);

    script.FailOpen(5); // read handle fails, write handle opens: 1
    Make(2);
    EXPECT_EQ(link->OpenUsb(), OPEN_FAILED);
    // One handle of two is not enough: the link counts as closed although the write open
    // succeeded.
    EXPECT_FALSE(link->IsLinkOpen());
    EXPECT_EQ(link->ReadPipe(), nullptr);

    // The second argument repeats the failure, so both opens meet it.
    script.FailOpen(2, 2); // nothing opens: 2
    Make(2);
    EXPECT_EQ(link->OpenUsb(), OPEN_FAILED_NONE);

    link->m_dwTimeOutR = 0; // no read time-out: plain blocking handle
    ASSERT_EQ(link->OpenUsb(), OPEN_OK);
    // The record also holds opens from earlier in the test, so the two newest entries are taken
    // from its end. The read handle is opened before the write handle, which puts it at k - 2.
    const size_t k = script.openedOverlapped.size();
    EXPECT_FALSE(script.openedOverlapped[k - 2]); // read handle
    EXPECT_TRUE(script.openedOverlapped[k - 1]);  // write handle keeps its time-out
}

TEST_F(UsbFixture, ConstructorTakesTheModelFromTheDevicePath)
{
    // Without a VID/PID argument the constructor takes that text from the device path, and it
    // stores both the text and the path in lower case. VID_0D16&PID_0503 leads to model 69.
    EXPECT_EQ(link->m_dwModelSN, 69u);
    EXPECT_STREQ(link->m_szVIDPID, "vid_0d16&pid_0503");
    EXPECT_STREQ(link->m_szSymbolicLink,
                 "\\\\?\\usb#vid_0d16&pid_0503#5&1a2b&0&1#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}");

    // An explicit VID/PID text wins and the path keeps its case.
    link = std::make_unique<CUsbLink>(nullptr, "VID_0D16&PID_B302", kPath,
                                      vumo::test::ScriptedServices(script, clock, &mutexes));
    // The argument names PID_B302 while the path still says PID_0503; 79 instead of 69 shows which
    // of the two decided the model.
    EXPECT_EQ(link->m_dwModelSN, 79u);
    EXPECT_STREQ(link->m_szSymbolicLink, kPath);

    // Nothing given: the device class search fails and every open fails with 1.
    link = std::make_unique<CUsbLink>(nullptr, nullptr, nullptr, vumo::test::ScriptedServices(script, clock, &mutexes));
    EXPECT_EQ(link->m_nLinkError, OPEN_FAILED);
    const size_t opens = script.openedPaths.size();
    EXPECT_EQ(link->OpenUsb(), OPEN_FAILED);
    // The error stored by the constructor is returned as it is: OpenUsb does not try to open a
    // path, so the record keeps its size.
    EXPECT_EQ(script.openedPaths.size(), opens);
}

TEST_F(UsbFixture, PathsDifferingInCaseAndBackslashesMeetOneMutex)
{
    const std::string a = link->MutexName();
    EXPECT_EQ(a, "Global\\usb#vid_0d16&pid_0503#5&1a2b&0&1#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}");
    Make(15, "\\\\?\\usb#VID_0d16&PID_0503#5&1A2B&0&1\\#{28D78FAD-5a12-11d1-ae5b-0000f803a8c2}");
    ASSERT_EQ(link->OpenUsb(), OPEN_OK);
    EXPECT_EQ(link->MutexName(), a);
    // One entry from the open in SetUp and one from the second link; equal names mean that both
    // links compete for the same mutex.
    EXPECT_EQ(mutexes.names, (std::vector<std::string>{a, a}));

    Make(15, "");
    // An empty path gives nothing to name a mutex after. The call still returns 0, so a caller has
    // to ask HasMutex to learn whether there is one.
    EXPECT_EQ(link->EnableMutex(true), 0u);
    EXPECT_FALSE(link->HasMutex());
}

TEST_F(UsbFixture, IoRightBracketsAndSwitchesOff)
{
    const std::string name = link->MutexName();
    EXPECT_TRUE(link->WaitIORight());
    EXPECT_TRUE(link->ReleaseIORight());
    EXPECT_EQ(mutexes.events, (std::vector<std::string>{"wait " + name, "release " + name}));
    EXPECT_EQ(link->EnableMutex(false), 0u);
    EXPECT_FALSE(link->HasMutex());
    link->WaitIORight();                  // switched off: no wait
    EXPECT_EQ(mutexes.events.size(), 4u); // release + close from switching off
    EXPECT_EQ(mutexes.events.back(), "close " + name);

    // Reopening restores the mutex only when it was on.
    EXPECT_EQ(link->ReOpenUsb(), OPEN_OK);
    EXPECT_FALSE(link->HasMutex());
    link->EnableMutex(true);
    EXPECT_EQ(link->ReOpenUsb(), OPEN_OK);
    EXPECT_TRUE(link->HasMutex());

    mutexes.failWith = 5;
    // Switched off first, so that the next call has to obtain a new mutex and meets the scripted
    // error 5, which it returns unchanged.
    link->EnableMutex(false);
    EXPECT_EQ(link->EnableMutex(true), 5u);
}

// ---- TCP over a scripted socket ----

struct TcpFixture : ::testing::Test {
    LinkScript script;
    FakeClock clock;
    MutexLog mutexes;
    // Declared last because its initialiser uses the three members above, and because it then is
    // destroyed before them.
    CUsbLink link{nullptr, nullptr, "", vumo::test::ScriptedServices(script, clock, &mutexes)};
};

TEST_F(TcpFixture, AddressOpensPort9100AndSetsModel50)
{
    link.m_dwModelSN = 7;
    // Two refusals are queued: one for OpenPrinterLink, one for the ReOpenUsb below.
    script.FailConnect(vumo::platform::kSockConnRefused, 2);
    EXPECT_EQ(link.OpenPrinterLink("192.168.0.20"), OPEN_TCP_REFUSED);
    EXPECT_EQ(link.m_dwModelSN, 7u); // kept after a failed connect
    EXPECT_EQ(link.ReOpenUsb(), OPEN_TCP_REFUSED);

    // This connect stays pending until IP_TIMEOUT_MS has passed. Unlike a refusal, which reaches
    // the caller under its own code, a time-out and an unknown host both come back as
    // OPEN_FAILED_NONE.
    script.FailConnect(vumo::platform::kSockWouldBlock);
    const uint64_t before = clock.NowMs();
    EXPECT_EQ(link.OpenPrinterLink("192.168.0.20"), OPEN_FAILED_NONE);
    EXPECT_EQ(clock.NowMs() - before, IP_TIMEOUT_MS);
    EXPECT_EQ(link.Socket(), nullptr);
    script.FailConnect(vumo::platform::kSockHostNotFound);
    EXPECT_EQ(link.OpenUsb(), OPEN_FAILED_NONE);

    EXPECT_EQ(link.OpenPrinterLink("192.168.0.20"), OPEN_OK);
    EXPECT_EQ(link.m_bUseTcpip, 1);
    EXPECT_EQ(link.m_nPort, 9100);
    EXPECT_EQ(link.m_dwTimeOutR, 10000u);
    EXPECT_EQ(link.m_dwTimeOutW, 10000u);
    EXPECT_EQ(script.sendTimeout, 10000u);
    // The model changes to 50 on success alone; after the refused connect it was still the
    // caller's 7.
    EXPECT_EQ(link.m_dwModelSN, 50u);
    EXPECT_EQ(script.openedPaths.back(), "192.168.0.20:9100");
    // The port is not part of the name, so the mutex stands for the address rather than for one
    // connection.
    EXPECT_EQ(link.MutexName(), "Global\\192.168.0.20");
    EXPECT_EQ(mutexes.names.back(), "Global\\192.168.0.20");

    EXPECT_EQ(link.OpenPrinterLink("10.1.2.3:9101"), OPEN_OK); // an explicit port
    EXPECT_EQ(script.openedPaths.back(), "10.1.2.3:9101");
    EXPECT_STREQ(link.m_szIP, "10.1.2.3");
}

TEST_F(TcpFixture, ReadsAndWritesOverTheSocket)
{
    ASSERT_EQ(link.OpenPrinterLink("127.0.0.1"), OPEN_OK);
    link.SetMaxTransfer(4096);
    // On an open socket the transfer limit is also handed down as its buffer size.
    EXPECT_EQ(script.bufferSizes, 4096u);

    DWORD n = 0;
    const Bytes frame = Hex("A5 00 00 06 01 02");
    EXPECT_EQ(link.WriteData(frame.data(), DWORD(frame.size()), n), LINK_WRITE_OK);
    EXPECT_EQ(script.written, frame);

    BYTE buf[8];
    // The 8 bytes arrive as 3 + 5, and ReadData goes on until the requested count is complete.
    script.Reply(Hex("01 02 03")).Reply(Hex("04 05 06 07 08"));
    EXPECT_EQ(link.ReadData(buf, 8, n), LINK_READ_OK);
    EXPECT_EQ(n, 8u);

    // Silent peer: 0x27 after the read time-out; one that stops half way: 0x27 with the count.
    uint64_t before = clock.NowMs();
    EXPECT_EQ(link.ReadData(buf, 8, n), LINK_R_NOTHING);
    EXPECT_EQ(clock.NowMs() - before, link.m_dwTimeOutR);
    script.Reply(Hex("01 02"));
    EXPECT_EQ(link.ReadData(buf, 8, n), LINK_R_NOTHING);
    EXPECT_EQ(n, 2u);

    // A peer that closes mid-response: 0x2A.
    script.Reply(Hex("01 02 03")).PeerClose();
    EXPECT_EQ(link.ReadData(buf, 8, n), LINK_R_SOCKET);
    EXPECT_EQ(n, 3u);

    // A send error: 0x1A.
    script.WriteFault(Status::Failed, 10054);
    EXPECT_EQ(link.WriteData(frame.data(), 6, n), LINK_W_SOCKET);
    EXPECT_EQ(n, 0u);
}

TEST_F(TcpFixture, ReopenWaitsASecondAndCloseDropsTheSocket)
{
    ASSERT_EQ(link.OpenPrinterLink("127.0.0.1"), OPEN_OK);
    const uint64_t before = clock.NowMs();
    EXPECT_EQ(link.ReOpenUsb(), OPEN_OK);
    // The whole second is a pause made by ReOpenUsb, since the scripted connect takes no time on
    // the fake clock.
    EXPECT_EQ(clock.NowMs() - before, 1000u);
    EXPECT_EQ(script.closes, 1);
    link.CloseUsb();
    EXPECT_FALSE(link.IsLinkOpen());
    EXPECT_EQ(link.Socket(), nullptr);
    DWORD n = 0;
    BYTE b = 0;
    EXPECT_EQ(link.WriteData(&b, 1, n), LINK_W_NOT_OPEN);
    EXPECT_EQ(link.ReadData(&b, 1, n), LINK_R_NOT_OPEN);
}
