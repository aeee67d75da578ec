// The posix backends on their own and under a CUsbLink: device files (a FIFO stands in for
// the printer), sysfs ids of /dev/usb/lpN, the lock-file mutex across processes, and the
// file-backed registry.
#include "link/kal_cmd.h"
#include "link/usb_link.h"
#include "platform/device_enum.h"
#include "platform/device_file.h"
#include "platform/named_mutex.h"
#include "platform/registry.h"
#include "tests/support/fake_registry.h"
#include "tests/support/link_transcript.h"
#include <gtest/gtest.h>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vumo;
using namespace vumo::link;
namespace fs = std::filesystem;
using Status = platform::Transfer::Status;

namespace {

// The process id and the test name keep runs side by side apart. The name is taken from the
// running test, so this can only be built inside a test body.
struct TempDir {
    fs::path path = fs::temp_directory_path() /
        ("vumo-posix-" + std::to_string(getpid()) + "-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    TempDir()
    {
        // A run that was cut short may have left files under the same name; they would upset tests
        // that expect a fresh tree.
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
};

// Runs `child` in a forked process and returns its exit code.
int InChild(const std::function<int()>& child)
{
    const pid_t pid = fork();
    // _exit ends the child without running exit handlers or flushing copied output buffers, so the
    // parent's test state is not wound up twice.
    if (pid == 0) _exit(child());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

// Real device files, an empty registry and no I/O right.
LinkServices DeviceOnlyServices()
{
    // Static because the services carry only a pointer to it, which must stay valid after this
    // function returns.
    static test::FakeRegistry empty;
    LinkServices s;
    s.registry = &empty;
    // No mutex together with error 0 means "no lock" rather than a failure, so the transfers go
    // ahead without one.
    s.namedMutexes = [](const std::string&, uint32_t& e) -> std::unique_ptr<platform::INamedMutex> {
        e = 0;
        return nullptr;
    };
    return s;
}

} // namespace

// The raw device and the link open the same FIFO, so what one writes the other reads. The FIFO has
// to be empty at the start of each exchange, since a side could also read back its own bytes.
TEST(PosixDeviceFile, TimedTransfersOnAFifo)
{
    TempDir dir;
    const std::string fifo = (dir.path / "lp0").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto dev = platform::CreateDeviceFile();
    ASSERT_EQ(dev->Open(fifo, true), 0u);
    EXPECT_NE(dev->HandleValue(), 0u);
    uint8_t buf[6];
    // Nothing has been written yet, so the read has to give up after its 30 ms.
    platform::Transfer t = dev->Read(buf, 6, 30);
    EXPECT_EQ(t.status, Status::TimedOut);

    // The device answers 4 of 6 bytes: through the link that is 0x26 with a count of 4.
    const LinkServices s = DeviceOnlyServices();
    CUsbLink link(nullptr, nullptr, fifo.c_str(), s);
    link.SetTimeOuts(50, 50);
    ASSERT_EQ(link.OpenUsb(), OPEN_OK);
    const uint8_t four[4] = {1, 2, 3, 4};
    // The bytes have to be in the FIFO before the link reads, since everything runs in one thread.
    ASSERT_EQ(dev->Write(four, 4, 50).count, 4u);
    DWORD n = 0;
    EXPECT_EQ(link.ReadData(buf, 6, n), LINK_R_INCOMPLETE);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(buf[3], 4);
    EXPECT_EQ(link.WriteData(four, 4, n), LINK_WRITE_OK);
    // The raw device calls a short read of 4 out of 6 Complete; it is the link that turns the same
    // count into LINK_R_INCOMPLETE above.
    t = dev->Read(buf, 6, 50);
    EXPECT_EQ(t.status, Status::Complete);
    EXPECT_EQ(t.count, 4u);

    dev->Close();
    // A closed device answers with a status of its own, not with a time-out or a system error.
    EXPECT_EQ(dev->Read(buf, 1, 10).status, Status::NoHandle);
    // The raw open hands back errno, while the link below turns the same failure into its own
    // OPEN_FAILED_NONE.
    EXPECT_EQ(dev->Open((dir.path / "missing").string(), true), uint32_t(ENOENT));
    CUsbLink missing(nullptr, nullptr, (dir.path / "missing").c_str(), s);
    EXPECT_EQ(missing.OpenUsb(), OPEN_FAILED_NONE);
}

// The child's exit code is either the transfer's result byte or a marker: 90 no terminal, 91 open
// failed, 92 too slow, 93 a count other than zero.
TEST(PosixDeviceFile, TransfersOnADeviceWhosePeerVanishedEndWithinTheirTimeOut)
{
    // A pseudo-terminal stands in for the printer; its master end goes away as a printer
    // does when it is unplugged. Each transfer runs in a child that an alarm ends if it hangs.
    struct Case {
        const char* what;
        bool write;
        bool data;
    } cases[] = {{"write", true, false}, {"read", false, false}, {"writedata", true, true}, {"readdata", false, true}};
    for (const Case& c : cases) {
        const int code = InChild([&] {
            // If a transfer hangs, the alarm signal ends the child after 5 seconds and InChild
            // returns 99, which fails the check instead of blocking the whole run.
            alarm(5);
            const int master = posix_openpt(O_RDWR | O_NOCTTY);
            if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return 90;
            // Copied at once, since ptsname returns a pointer to a static buffer.
            const std::string slave = ptsname(master);
            const LinkServices s = DeviceOnlyServices();
            CUsbLink link(nullptr, nullptr, slave.c_str(), s);
            link.SetTimeOuts(500, 500);
            if (link.OpenUsb() != OPEN_OK) return 91;
            // The order matters: the link must already be open, so that the peer vanishes under a
            // live handle and not before the open.
            close(master);
            BYTE buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
            // 77 shows that a failed transfer sets the count to 0 and does not just leave it
            // alone.
            DWORD n = 77;
            const auto start = std::chrono::steady_clock::now();
            BYTE r;
            if (c.write)
                r = c.data ? link.WriteData(buf, 8, n) : link.SingleWrite(link.WritePipe(), buf, 8, n, 500);
            else
                r = c.data ? link.ReadData(buf, 8, n) : link.SingleRead(link.ReadPipe(), buf, 8, n, 500);
            // Three times the 500 ms time-out, which leaves room for a slow machine and still
            // catches a transfer that ignores its limit.
            if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(1500)) return 92;
            if (n != 0) return 93;
            return int(r);
        });
        // The device is gone: the system fails the transfer (EIO), which is "did not complete".
        EXPECT_EQ(code, c.write ? LINK_W_INCOMPLETE : LINK_R_INCOMPLETE) << c.what;
    }
}

// The "device" link leads to the interface directory 1-1:1.0, while the id files lie one level up
// in 1-1, so the lookup has to climb to the parent.
TEST(PosixDeviceFile, PrinterDeviceFilesTakeTheirModelFromSysfs)
{
    TempDir dir;
    const fs::path dev = dir.path / "devices" / "1-1";
    fs::create_directories(dev / "1-1:1.0");
    std::ofstream(dev / "idVendor") << "0d16\n";
    std::ofstream(dev / "idProduct") << "0503\n";
    fs::create_directories(dir.path / "class" / "usbmisc" / "lp7");
    fs::create_directory_symlink(dev / "1-1:1.0", dir.path / "class" / "usbmisc" / "lp7" / "device");
    // Points the lookup at the tree built here instead of the machine's own sysfs.
    setenv("VUMO_SYSFS_ROOT", dir.path.c_str(), 1);

    uint16_t vid = 0, pid = 0;
    EXPECT_TRUE(platform::QueryUsbIds("/dev/usb/lp7", vid, pid));
    // The files hold hexadecimal text with a line end: "0d16" is read as 0x0D16.
    EXPECT_EQ(vid, 0x0D16);
    EXPECT_EQ(pid, 0x0503);
    EXPECT_FALSE(platform::QueryUsbIds("/dev/usb/lp8", vid, pid));

    test::FakeRegistry reg;
    LinkServices s;
    s.registry = &reg;
    CUsbLink link(nullptr, nullptr, "", s);
    EXPECT_EQ(link.OpenPrinterLink("/dev/usb/lp7"), OPEN_FAILED_NONE); // no such device file here
    // Model and path are filled in before the device file is opened, so they stand although the
    // open failed.
    EXPECT_EQ(link.m_dwModelSN, 69u);
    EXPECT_STREQ(link.m_szSymbolicLink, "/dev/usb/lp7");

    // Writing the file anew replaces the product id. The result changes from a failed open to
    // OPEN_NOT_IN_CATALOGUE, so the catalogue check comes first.
    std::ofstream(dev / "idProduct") << "9999\n";
    CUsbLink unknown(nullptr, nullptr, "", s);
    EXPECT_EQ(unknown.OpenPrinterLink("/dev/usb/lp7"), OPEN_NOT_IN_CATALOGUE);
    unsetenv("VUMO_SYSFS_ROOT");
}

// The entries are created out of order, and as text "lp10" would sort before "lp2"; the list must
// follow the numbers instead.
TEST(PosixDeviceEnum, UsbPrintersOfSysfsInTheirNumberOrder)
{
    TempDir dir;
    struct Printer {
        const char* name;
        const char* vid;
        const char* pid;
    } printers[] = {
        {"lp10", "0d16", "000b"}, {"lp2", "0d16", "000B"}, {"lp3", "04b8", "0005"}, {"lpx", "0d16", "000b"}};
    for (const auto& p : printers) {
        const fs::path dev = dir.path / "devices" / p.name;
        fs::create_directories(dev / "intf");
        std::ofstream(dev / "idVendor") << p.vid << "\n";
        std::ofstream(dev / "idProduct") << p.pid << "\n";
        fs::create_directories(dir.path / "class" / "usbmisc" / p.name);
        fs::create_directory_symlink(dev / "intf", dir.path / "class" / "usbmisc" / p.name / "device");
    }
    fs::create_directories(dir.path / "class" / "usbmisc" / "lp4"); // no USB device behind it
    setenv("VUMO_SYSFS_ROOT", dir.path.c_str(), 1);

    std::vector<platform::DeviceInterfaceSlot> slots;
    ASSERT_EQ(platform::SystemDeviceEnum().ListPrinterInterfaces(platform::ENUM_PRESENT, 100, slots), 0u);
    ASSERT_EQ(slots.size(), 4u); // lp2, lp3, lp4, lp10; "lpx" is no printer number
    // The instance id is built in the Windows form with upper-case digits, whichever case the
    // files use; "04b8" of lp3 becomes 04B8 below.
    EXPECT_EQ(slots[0].instanceId, "USB\\VID_0D16&PID_000B\\lp2");
    EXPECT_EQ(slots[0].path, "/dev/usb/lp2");
    EXPECT_TRUE(slots[0].active);
    EXPECT_EQ(slots[1].instanceId, "USB\\VID_04B8&PID_0005\\lp3");
    // lp4 has no ids to read, yet it keeps its place in the list as a slot marked not listed.
    EXPECT_FALSE(slots[2].listed);
    EXPECT_EQ(slots[3].path, "/dev/usb/lp10");

    test::FakeRegistry reg;
    LinkServices s;
    s.registry = &reg;
    CUsbLink link(nullptr, nullptr, "", s);
    std::vector<std::string> paths;
    // Model 54 goes with 0D16/000B, which lp2 and lp10 share. lp3 has other ids and lp4 has none,
    // so two remain.
    EXPECT_EQ(link.CountDevices(54, UPDATER_ENUM_FLAGS, &paths), 2u);
    EXPECT_EQ(paths, (std::vector<std::string>{"/dev/usb/lp2", "/dev/usb/lp10"}));
    // Devices of a model are counted from 1, so the second one is lp10, not the slot with index 2.
    EXPECT_EQ(link.OpenByModel(54, 2, UPDATER_ENUM_FLAGS, 3), OPEN_FAILED_NONE); // no device files here
    EXPECT_STREQ(link.m_szSymbolicLink, "/dev/usb/lp10");

    setenv("VUMO_SYSFS_ROOT", (dir.path / "none").c_str(), 1);
    // A missing class directory is no error but an empty result, and it clears the four slots left
    // from the call above.
    EXPECT_EQ(platform::SystemDeviceEnum().ListPrinterInterfaces(0, 100, slots), 0u); // no printer class
    EXPECT_TRUE(slots.empty());
    unsetenv("VUMO_SYSFS_ROOT");
}

TEST(PosixNamedMutex, TwoProcessesMeetOneLockByPathsDifferingInCase)
{
    TempDir dir;
    setenv("VUMO_LOCK_DIR", (dir.path / "locks").c_str(), 1);
    test::FakeRegistry reg;
    LinkServices s;
    s.registry = &reg;
    CUsbLink a(nullptr, "x", "\\\\?\\USB#VID_0D16&PID_0503#5&1A2B&0&1#{28D78FAD-5a12}", s);
    // Besides letter case, this path has an extra backslash before "#5"; both spellings must still
    // give one mutex name, or two programs would use the same printer at once.
    CUsbLink b(nullptr, "x", "\\\\?\\usb#vid_0d16&pid_0503\\#5&1a2b&0&1#{28d78fad-5A12}", s);
    ASSERT_EQ(a.MutexName(), b.MutexName());
    ASSERT_EQ(a.EnableMutex(true), 0u);
    ASSERT_TRUE(a.WaitIORight());

    // Another process cannot take it while it is held...
    const std::string name = b.MutexName();
    // The child opens the lock by name for itself and returns 0 when its wait runs out, so 0 here
    // means the lock was kept from it.
    EXPECT_EQ(InChild([&] {
                  uint32_t e = 0;
                  auto m = platform::OpenNamedMutex(name, e);
                  return m && !m->Wait(100) ? 0 : 1;
              }),
              0);
    // ...and takes it once released; a holder that dies gives it up.
    a.ReleaseIORight();
    EXPECT_EQ(InChild([&] {
                  uint32_t e = 0;
                  auto m = platform::OpenNamedMutex(name, e);
                  if (!m || !m->Wait(1000)) return 1;
                  // Leaves without Release and without running destructors, so only the system's
                  // clean-up at process end can free the lock.
                  _exit(0); // dies holding it
              }),
              0);
    EXPECT_TRUE(a.WaitIORight());
    a.ReleaseIORight();

    // Holds are counted like a Windows mutex's; the file name keeps the whole name apart.
    uint32_t e = 0;
    auto m = platform::OpenNamedMutex("Global\\a/b", e);
    ASSERT_TRUE(m);
    // Two waits by the same holder both succeed and have to be matched by two releases. After the
    // first release the child is still shut out, and a third release fails because nothing is
    // held.
    EXPECT_TRUE(m->Wait());
    EXPECT_TRUE(m->Wait());
    EXPECT_TRUE(m->Release());
    EXPECT_EQ(InChild([&] {
                  uint32_t e2 = 0;
                  auto other = platform::OpenNamedMutex("Global\\a/b", e2);
                  return other && !other->Wait(50) ? 0 : 1;
              }),
              0);
    EXPECT_TRUE(m->Release());
    EXPECT_FALSE(m->Release());
    // Backslash and slash are written as %5C and %2F, so the name stays a single file and does not
    // point into a subdirectory.
    EXPECT_TRUE(fs::exists(dir.path / "locks" / "Global%5Ca%2Fb.lock"));
    // In a directory shared by several users the sticky bit keeps one user from deleting another's
    // lock file.
    EXPECT_EQ(fs::status(dir.path / "locks").permissions() & fs::perms::sticky_bit, fs::perms::sticky_bit);
    // 1000 characters are more than common file systems allow in one file name, so the name cannot
    // be used as it stands and must still open.
    auto longName = platform::OpenNamedMutex("Global\\" + std::string(1000, 'x'), e);
    EXPECT_TRUE(longName);
    unsetenv("VUMO_LOCK_DIR");
}

TEST(PosixNamedMutex, HeldAcrossThePrintersRestart)
{
    // Command 0x0301 with 1 on a TCP link: the connection is renewed around the restart and
    // the lock stays held throughout (its descriptor outlives the connection), also when the
    // printer does not come back; afterwards another process takes it.
    TempDir dir;
    setenv("VUMO_LOCK_DIR", (dir.path / "locks").c_str(), 1);
    for (const bool reopenFails : {false, true}) {
        test::LinkScript script;
        test::FakeClock clock;
        LinkServices s = test::ScriptedServices(script, clock);
        // Everything else is scripted, but the lock is the real one, because only a real lock can
        // be tried from another process.
        s.namedMutexes = platform::OpenNamedMutex;
        CUsbLink link(nullptr, nullptr, "", s);
        ASSERT_EQ(link.OpenPrinterLink("192.168.0.20"), OPEN_OK);
        CKalCmd kal(&link);
        const std::string name = link.MutexName();
        // Returns 1 when another process gets the lock. The child ends right after, which frees it
        // again, so a probe does not disturb the next one.
        auto othersTake = [&](uint32_t waitMs) {
            return InChild([&] {
                uint32_t e = 0;
                auto m = platform::OpenNamedMutex(name, e);
                return m && m->Wait(waitMs) ? 1 : 0;
            });
        };
        std::vector<int> takenMidRestart;
        // The fake clock calls this at each sleep of the restart, which places a probe inside both
        // waits, while the connection is down.
        clock.onSleep = [&](uint32_t) { takenMidRestart.push_back(othersTake(50)); };
        script.Reply(test::Hex("A5 00 03 50 00 00"));
        // Set after the first connection was made, so it hits the reconnect that follows the
        // restart.
        if (reopenFails) script.FailConnect(platform::kSockConnRefused);
        EXPECT_EQ(kal.DoCommand1(CMD_STOP_RESUME, STOP_RESUME_RECOVER), KAL_OK);
        // The hook refers to locals of this round, and a later sleep would add a probe to the list
        // checked below.
        clock.onSleep = nullptr;
        EXPECT_EQ(takenMidRestart, (std::vector<int>{0, 0})) << reopenFails; // model 50: 500 + 4500 ms
        EXPECT_EQ(link.IsLinkOpen(), !reopenFails);
        // The link still exists here, so the lock was given up by the command itself and not by
        // the link's destruction.
        EXPECT_EQ(othersTake(1000), 1) << reopenFails;
    }
    unsetenv("VUMO_LOCK_DIR");
}

TEST(PosixRegistry, FileBackedTree)
{
    TempDir dir;
    const fs::path file = dir.path / "registry.txt";
    // The text mixes the accepted forms: a comment, a key with and without the root name, escaped
    // quotes and backslashes, a CR LF line end, a malformed number, a default value and a key
    // whose parent is not written out.
    std::ofstream(file) << "; printers\n"
                           "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Printers\\Photo]\n"
                           "\"Printer Driver\"=\"Vumo Series FAA\"\n"
                           "\"Port\"=\"C:\\\\ports\\\\\\\"x\\\"\"\n"
                           "\"WriteLog\"=dword:0000000A\r\n"
                           "\"Bad\"=dword:xyz\n"
                           "\n"
                           "[System\\CurrentControlSet\\Control\\Print\\Printers\\Photo\\PrinterDriverData]\n"
                           "\"WriteLog\"=dword:00000003\n"
                           "[System\\CurrentControlSet\\Control\\Print\\Printers\\alpha]\n"
                           "@=\"default\"\n"
                           "[System\\CurrentControlSet\\Control\\Print\\Printers\\Zeta\\PnPData]\n";
    setenv("VUMO_REGISTRY_FILE", file.c_str(), 1);
    platform::IRegistry& reg = platform::SystemRegistry();
    uint32_t err = 0;
    auto key = reg.Open("SYSTEM\\currentcontrolset\\Control\\Print\\Printers\\PHOTO", err);
    ASSERT_TRUE(key);
    std::string text;
    EXPECT_EQ(key->ReadString("printer driver", 256, text), 0u);
    EXPECT_EQ(text, "Vumo Series FAA");
    EXPECT_EQ(key->ReadString("Port", 256, text), 0u);
    // In the file "\\" stands for one backslash and "\"" for a quote, so the value is
    // C:\ports\"x", 12 characters long. That is why a limit of 5 gives kRegMoreData.
    EXPECT_EQ(text, "C:\\ports\\\"x\"");
    EXPECT_EQ(key->ReadString("Port", 5, text), platform::kRegMoreData);
    uint32_t dw = 0;
    EXPECT_EQ(key->ReadDword("WriteLog", dw), 0u);
    // dword values are hexadecimal, so 0000000A is 10; the CR at the end of that line must not
    // spoil it.
    EXPECT_EQ(dw, 10u);
    // A number that cannot be parsed counts as a value that is not there.
    EXPECT_EQ(key->ReadDword("Bad", dw), platform::kRegNotFound);
    EXPECT_NE(key->ReadDword("Port", dw), 0u); // not a DWORD

    auto printers = reg.Open("System\\CurrentControlSet\\Control\\Print\\Printers", err);
    ASSERT_TRUE(printers);
    std::vector<std::string> names;
    EXPECT_EQ(printers->SubKeys(names), 0u);
    // Sorted without regard to case; in byte order "alpha" would come last. Zeta is listed
    // although the file names only its PnPData subkey.
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Photo", "Zeta"}));
    EXPECT_TRUE(reg.Open("System\\CurrentControlSet\\Control\\Print\\Printers\\Zeta", err)); // implied
    EXPECT_FALSE(reg.Open("System\\CurrentControlSet\\Control\\Print\\Printers\\Nope", err));
    EXPECT_EQ(err, platform::kRegNotFound);

    // The link's own switch reads the same tree.
    CUsbLink link(nullptr, nullptr, "");
    // 3 is the value below PrinterDriverData; the printer's own key holds 10, so the result shows
    // which of the two is read.
    EXPECT_EQ(link.ReadWriteLogLevel("Photo"), 3u);

    unsetenv("VUMO_REGISTRY_FILE");
    // The same registry object now finds nothing, so the variable is looked at again on opening
    // and not just once.
    EXPECT_FALSE(reg.Open("System", err));
    EXPECT_EQ(err, platform::kRegNotFound);
}
