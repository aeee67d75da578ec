// Multi-printer mode: the worker table's decisions and the device broadcasts it is fed from.
#include "fwupdater/model/device_broadcast.h"
#include "fwupdater/model/multi_printer.h"
#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace vumo::fwupdater {
namespace {

// Stands in for real threads so that the worker table can be tested without starting one, and then
// checks the parser of the device broadcasts. A handle counts as running while it is in the set.
// The table is used in a fixed order: Take claims an entry for a path, the caller starts a thread,
// and Assign stores its handle or zero if the start failed. The broadcast tests build byte buffers
// by hand and expect malformed ones to be classed as Other, not read past their end.
struct Threads {
    std::set<uintptr_t> running;
    uintptr_t next = 100;
    std::function<bool(uintptr_t)> IsRunning()
    {
        // The closure holds a pointer to this object, so it sees later changes to the set and must
        // not outlive the object.
        return [this](uintptr_t h) { return running.count(h) != 0; };
    }
    uintptr_t Start()
    {
        // Handles count up from 100, so the n-th start is predictable and zero never occurs.
        running.insert(next);
        return next++;
    }
};

TEST(WorkerTable, OneWorkerPerPathReusedOnlyAfterItsThreadEnded)
{
    CWorkerTable table;
    Threads t;
    // Both variables start with values that Take should not leave behind, so the checks show that
    // it wrote them.
    size_t index = 99;
    uintptr_t ended = 1;
    ASSERT_EQ(table.Take(L"\\\\?\\usb#vid_0d16&pid_000b#sim1", t.IsRunning(), index, ended),
              CWorkerTable::Claim::Start);
    EXPECT_EQ(ended, 0u);
    const uintptr_t first = t.Start();
    table.Assign(index, first);

    // The same printer again (any case) while its worker runs: no second worker.
    size_t again = 99;
    EXPECT_EQ(table.Take(L"\\\\?\\USB#VID_0D16&PID_000B#SIM1", t.IsRunning(), again, ended),
              CWorkerTable::Claim::AlreadyRunning);
    EXPECT_TRUE(table.AnyRunning(t.IsRunning()));

    // Once it has ended, the path gets a new worker and the old handle is handed back.
    t.running.erase(first);
    EXPECT_FALSE(table.AnyRunning(t.IsRunning()));
    ASSERT_EQ(table.Take(L"\\\\?\\usb#vid_0d16&pid_000b#sim1", t.IsRunning(), again, ended),
              CWorkerTable::Claim::Start);
    EXPECT_EQ(ended, first);
    EXPECT_EQ(again, index);
    table.Assign(again, t.Start());

    // A worker that could not be started frees its entry.
    size_t other = 0;
    ASSERT_EQ(table.Take(L"path-2", t.IsRunning(), other, ended), CWorkerTable::Claim::Start);
    // Zero stands for a thread that did not start, and it must clear the path so that the entry
    // can be claimed again.
    table.Assign(other, 0);
    EXPECT_TRUE(table.PathAt(other).empty());
}

TEST(WorkerTable, A129thPrinterGetsNoWorkerAndNothingIsWrittenPastTheTable)
{
    CWorkerTable table;
    Threads t;
    size_t index = 0;
    uintptr_t ended = 0;
    for (size_t i = 0; i < MULTI_WORKERS_MAX; ++i) {
        ASSERT_EQ(table.Take(L"printer-" + std::to_wstring(i), t.IsRunning(), index, ended),
                  CWorkerTable::Claim::Start);
        // Entries fill in order, so entry i holds handle 100 + i. The later check of entry 5 and
        // handle 105 rests on this.
        EXPECT_EQ(index, i);
        table.Assign(index, t.Start());
    }
    EXPECT_EQ(table.Take(L"printer-128", t.IsRunning(), index, ended), CWorkerTable::Claim::Full);
    // Once a worker has ended, its entry serves the next printer (a long path kept to the
    // entry's width) and its handle is handed back for closing.
    t.running.erase(100 + 5);
    const std::wstring longPath(1000, L'x');
    ASSERT_EQ(table.Take(longPath, t.IsRunning(), index, ended), CWorkerTable::Claim::Start);
    EXPECT_EQ(index, 5u);
    EXPECT_EQ(ended, 105u);
    EXPECT_EQ(table.PathAt(index).size(), WORKER_PATH_MAX - 1);
    // Handle 105 was handed back through the last Take and no Assign followed, which leaves one
    // fewer than the table's size.
    EXPECT_EQ(table.TakeAllHandles().size(), MULTI_WORKERS_MAX - 1); // the reused entry holds no handle yet
}

// Builds an interface broadcast: the size in the first four bytes, low byte first, the type at
// byte 4, and the path as UTF-16 at its fixed offset. Two extra zero bytes end the path. A nonzero
// declared size replaces the true one, to make a header that lies.
std::vector<uint8_t> Interface(const std::u16string& path, uint32_t declared = 0)
{
    std::vector<uint8_t> b(BROADCAST_INTERFACE_NAME + (path.size() + 1) * 2, 0);
    const uint32_t size = declared ? declared : uint32_t(b.size());
    for (int i = 0; i < 4; ++i) b[i] = uint8_t(size >> (8 * i));
    b[4] = BROADCAST_TYPE_INTERFACE;
    for (size_t i = 0; i < path.size(); ++i) {
        b[BROADCAST_INTERFACE_NAME + 2 * i] = uint8_t(path[i]);
        b[BROADCAST_INTERFACE_NAME + 2 * i + 1] = uint8_t(path[i] >> 8);
    }
    return b;
}

TEST(DeviceBroadcast, InterfaceAndHandleBroadcastsAndMalformedOnes)
{
    auto b = Interface(u"\\\\?\\usb#vid_0d16&pid_000b#sim1");
    // The last argument is the pointer size of the sender, which decides where a handle is
    // expected.
    DeviceBroadcast d = ParseDeviceBroadcast(b.data(), b.size(), 8);
    EXPECT_EQ(d.kind, DeviceBroadcast::Interface);
    EXPECT_EQ(d.path, L"\\\\?\\usb#vid_0d16&pid_000b#sim1");

    // Handle broadcasts: the handle after the header at pointer alignment (44 bytes on i686).
    std::vector<uint8_t> h(44, 0);
    h[0] = 44;
    h[4] = BROADCAST_TYPE_HANDLE;
    h[12] = 0x78;
    h[13] = 0x56;
    h[14] = 0x34;
    h[15] = 0x12;
    d = ParseDeviceBroadcast(h.data(), h.size(), 4);
    EXPECT_EQ(d.kind, DeviceBroadcast::Handle);
    EXPECT_EQ(d.handle, 0x12345678u);
    std::vector<uint8_t> h64(56, 0);
    h64[0] = 56;
    h64[4] = BROADCAST_TYPE_HANDLE;
    // With 8-byte pointers the handle moves from byte 12 to byte 16. Its lowest byte is 0x21 and
    // its highest, at 23, is 0x01.
    h64[16] = 0x21;
    h64[23] = 0x01;
    d = ParseDeviceBroadcast(h64.data(), h64.size(), 8);
    EXPECT_EQ(d.handle, 0x0100000000000021u);

    // Short, oversized, unterminated, lying and foreign broadcasts.
    struct Bad {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t readable;
    };
    auto lying = Interface(u"abc", 5000);
    auto unterminated = Interface(u"abcdef");
    // Cuts off the two zero bytes, then corrects the size. Changing the low byte alone is enough
    // because the buffer is shorter than 256 bytes.
    unterminated.resize(unterminated.size() - 2);
    unterminated[0] = uint8_t(unterminated.size());
    // Sixteen bytes end exactly where an 8-byte handle would begin.
    std::vector<uint8_t> shortHandle(16, 0);
    shortHandle[0] = 16;
    shortHandle[4] = BROADCAST_TYPE_HANDLE;
    std::vector<uint8_t> volume(20, 0);
    volume[0] = 20;
    volume[4] = 2;
    std::vector<uint8_t> tiny = {8, 0, 0, 0, 5, 0, 0, 0};
    const Bad bad[] = {
        {"shorter than the header", tiny, tiny.size()},
        {"size beyond the readable bytes", lying, lying.size()},
        {"handle cut short", shortHandle, shortHandle.size()},
        {"another type", volume, volume.size()},
        {"oversized", std::vector<uint8_t>(BROADCAST_MAX_SIZE + 1, 0xFF), BROADCAST_MAX_SIZE + 1},
    };
    for (const Bad& x : bad)
        EXPECT_EQ(ParseDeviceBroadcast(x.bytes.data(), x.readable, 8).kind, DeviceBroadcast::Other) << x.what;
    // A missing terminator is not an error: the path ends with the declared size and stays
    // complete.
    d = ParseDeviceBroadcast(unterminated.data(), unterminated.size(), 8);
    EXPECT_EQ(d.kind, DeviceBroadcast::Interface);
    EXPECT_EQ(d.path, L"abcdef");
    EXPECT_EQ(ParseDeviceBroadcast(nullptr, 100, 8).kind, DeviceBroadcast::Other);
}

TEST(DeviceBroadcast, ClassGuidTextParsesIntoItsGroups)
{
    GuidValue g;
    ASSERT_TRUE(ParseGuidText("{28d78fad-5a12-11d1-ae5b-0000f803a8c2}", g));
    EXPECT_EQ(g.data1, 0x28d78fadu);
    EXPECT_EQ(g.data2, 0x5a12u);
    EXPECT_EQ(g.data3, 0x11d1u);
    // The last eight bytes keep the order in which they are written, across the hyphen between the
    // fourth and fifth groups.
    const uint8_t d4[8] = {0xae, 0x5b, 0x00, 0x00, 0xf8, 0x03, 0xa8, 0xc2};
    EXPECT_TRUE(std::equal(d4, d4 + 8, g.data4));
    // In turn: no braces, a digit that is not hexadecimal, a missing hyphen, and empty text.
    for (const char* bad : {"28d78fad-5a12-11d1-ae5b-0000f803a8c2", "{28d78fad-5a12-11d1-ae5b-0000f803a8cg}",
                            "{28d78fad5a12-11d1-ae5b-0000f803a8c2}", ""})
        EXPECT_FALSE(ParseGuidText(bad, g)) << bad;
}

} // namespace
} // namespace vumo::fwupdater
