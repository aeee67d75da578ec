// Port resolution: printer names, addresses and device paths to a TCP endpoint or a USB
// device path, from a fake registry, with the result codes of each failure.
#include "link/usb_link.h"
#include "platform/spooler.h"
#include "tests/support/fake_registry.h"
#include "tests/support/fake_spooler.h"
#include "tests/support/link_transcript.h"
#include <gtest/gtest.h>
#include <cstdlib>

using namespace vumo::link;
using vumo::test::FakeClock;
using vumo::test::FakeRegistry;
using vumo::test::FakeSpooler;
using vumo::test::LinkScript;
using vumo::test::MutexLog;
using vumo::test::SpoolerCall;

namespace {

// Each prefix ends in a backslash so a printer or port name can be appended directly. Registry key
// names ignore case, so "System" here and "SYSTEM" below lead to the same tree.
const std::string kPrinters = "System\\CurrentControlSet\\Control\\Print\\Printers\\";
const std::string kPorts = "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\";
const std::string kEnumUsb = "SYSTEM\\CurrentControlSet\\Enum\\USB\\";
// No trailing backslash here: the class key is itself opened, and made to fail, under exactly this
// name, so tests add the separator themselves.
const std::string kClass = "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
// A key name cannot hold a backslash, so the interface key spells the link's leading "\\?\" as
// "##?#". The rest of the text equals kLink, which lets a path be rebuilt from the key name alone.
const std::string kIface = "##?#USB#VID_0D16&PID_0503#5&1a2b&0&1#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
const std::string kLink = "\\\\?\\USB#VID_0D16&PID_0503#5&1a2b&0&1#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

// The links get pointers to these fakes, so a registry change made after Link() is still seen by
// the link already built. The fixture is new for each test, and its members outlive the links that
// are local to a test body.
struct Resolution : ::testing::Test {
    LinkScript script;
    FakeClock clock;
    MutexLog mutexes;
    FakeRegistry reg;
    FakeSpooler spooler;
    // Read only inside Link(), so a test must set it before it builds the link that is to use the
    // fake spooler.
    bool useSpooler = false;

    // Builds a link with no path, so whatever it later opens comes from the resolution under test.
    // osCode selects the Windows generation whose lookup rules apply; 15 takes the newer route and
    // 13 the older one.
    std::unique_ptr<CUsbLink> Link(int osCode = 15)
    {
        auto s = vumo::test::ScriptedServices(script, clock, &mutexes, &reg, osCode);
        if (useSpooler) s.spooler = &spooler;
        return std::make_unique<CUsbLink>(nullptr, nullptr, "", std::move(s));
    }

    void Printer(const std::string& name, const std::string& driver, const std::string& port)
    {
        reg.SetString(kPrinters + name, "Printer Driver", driver).SetString(kPrinters + name, "Port", port);
    }
    // A USB printer whose device instance is found through its ParentIdPrefix.
    void UsbChain(const std::string& name)
    {
        // The middle of this id, "7&2A3B&0", is what ties the printer to its USB device. It is in
        // upper case while the matching ParentIdPrefix is in lower case, so the comparison has to
        // ignore case.
        reg.SetString(kPrinters + name + "\\PnPData", "DeviceInstanceId", "USBPRINT\\VUMOM69\\7&2A3B&0&USB001");
        // A decoy device, set up with a prefix that does not occur in the instance id; a search
        // that took the first device would end at PID_0200.
        reg.SetString(kEnumUsb + "VID_0D16&PID_0200\\5&9999&0&2", "ParentIdPrefix", "7&ffff&0");
        // The match: the prefix leads to instance 5&1a2b&0&1 of VID_0D16&PID_0503, and these two
        // parts joined by "#" are found again in kIface.
        reg.SetString(kEnumUsb + "VID_0D16&PID_0503\\5&1a2b&0&1", "ParentIdPrefix", "7&2a3b&0");
        reg.AddKey(kClass + "\\##?#USB#VID_0D16&PID_0200#5&9999&0&2#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}");
        // The value lies in the "#" subkey; writing it also brings the interface key above it into
        // being, so that key needs no AddKey of its own.
        reg.SetString(kClass + "\\" + kIface + "\\#", "SymbolicLink", kLink);
    }
};

} // namespace

// The registry stays empty here, so model and VID/PID can only come from the text of the path.
TEST_F(Resolution, DevicePathsAreOpenedByTheirVidPid)
{
    auto link = Link();
    EXPECT_EQ(link->OpenPrinterLink("\\\\?\\usb#vid_0d16&pid_0503#x"), OPEN_OK);
    EXPECT_EQ(link->m_dwModelSN, 69u);
    // The ids are kept in upper case although the path had them in lower case; the path itself is
    // opened exactly as it was given.
    EXPECT_STREQ(link->m_szVIDPID, "VID_0D16&PID_0503");
    EXPECT_EQ(script.openedPaths.back(), "\\\\?\\usb#vid_0d16&pid_0503#x");

    // An over-long path is cut to the field; its VID/PID near the front still counts.
    const std::string longPath = "\\\\?\\USB#VID_0D16&PID_0503#" + std::string(1000, 'z');
    link = Link();
    EXPECT_EQ(link->OpenPrinterLink(longPath.c_str()), OPEN_OK);
    // One character less than the field size, which leaves room for the closing zero.
    EXPECT_EQ(script.openedPaths.back(), longPath.substr(0, LINK_TEXT_MAX - 1));
    EXPECT_EQ(link->m_dwModelSN, 69u);

    // Three ways to miss the catalogue: a well-formed id that is not listed, no ids at all, and a
    // VID without its PID.
    for (const char* bad :
         {"\\\\?\\USB#VID_0D16&PID_9999#5&1&0&1#{x}", "\\\\?\\USB#nothing-here", "\\\\?\\USB#VID_0D16"}) {
        link = Link();
        // The count before the call shows that a rejected path is turned away before any open is
        // tried.
        const size_t opens = script.openedPaths.size();
        EXPECT_EQ(link->OpenPrinterLink(bad), OPEN_NOT_IN_CATALOGUE) << bad;
        EXPECT_EQ(script.openedPaths.size(), opens) << bad;
        EXPECT_FALSE(link->IsLinkOpen());
    }
}

TEST_F(Resolution, StandardTcpIpPorts)
{
    // The driver name selects the model, and the port name is the key looked up below kPorts. The
    // two lookups are independent, so both have to be filled in.
    Printer("Net FAP", "Vumo Series FAP", "IP_10.0.0.5");
    // 9101 differs from the default 9100, so the check on the opened address proves that the value
    // was really read.
    reg.SetString(kPorts + "IP_10.0.0.5", "IPAddress", "10.0.0.5").SetDword(kPorts + "IP_10.0.0.5", "PortNumber", 9101);
    auto link = Link();
    EXPECT_EQ(link->OpenPrinterLink("Net FAP"), OPEN_OK);
    EXPECT_EQ(link->m_dwModelSN, 35u);
    EXPECT_EQ(script.openedPaths.back(), "10.0.0.5:9101");
    EXPECT_EQ(script.connectTimeouts.back(), 5000u); // the 30 s time-outs come after the open
    EXPECT_EQ(link->m_dwTimeOutR, 30000u);
    EXPECT_EQ(link->m_dwTimeOutW, 30000u);

    // Model 68 is moved to port 54321 whatever the port says.
    Printer("Net 68", "m68", "IP_10.0.0.6");
    // The registry gives 9100 here, so the 54321 opened below can only come from the model.
    reg.SetString(kPorts + "IP_10.0.0.6", "IPAddress", "10.0.0.6").SetDword(kPorts + "IP_10.0.0.6", "PortNumber", 9100);
    link = Link();
    EXPECT_EQ(link->OpenPrinterLink("Net 68"), OPEN_OK);
    EXPECT_EQ(script.openedPaths.back(), "10.0.0.6:54321");

    // No port number: the printer port 9100.
    Printer("Net 7", "Vumo Series FAF", "IP_7");
    reg.SetString(kPorts + "IP_7", "IPAddress", "10.0.0.7");
    link = Link();
    EXPECT_EQ(link->OpenPrinterLink("Net 7"), OPEN_OK);
    EXPECT_EQ(script.openedPaths.back(), "10.0.0.7:9100");

    // A refused connect is handed on.
    script.FailConnect(vumo::platform::kSockConnRefused);
    link = Link();
    EXPECT_EQ(link->OpenPrinterLink("Net 7"), OPEN_TCP_REFUSED);
}

TEST_F(Resolution, HostNamesAreAcceptedOnlyAsDigitsAndDots)
{
    struct Case {
        const char* ip;
        const char* host;
        bool tcp;
        const char* expect;
    };
    // The table keeps only the c_str() pointer, so the string needs a name and a lifetime of its
    // own; a temporary would leave the pointer dangling.
    static const std::string longValue(300, '1');
    const Case cases[] = {
        {"10.9.8.7", "printer-1", true, "10.9.8.7"},
        {"", "printer-1", false, ""},
        {"", "10.0.0.1", true, "10.0.0.1"}, // 8 characters
        {"", "1.0.0.1", false, ""},         // 7 characters
        {"", "", false, ""},
        {nullptr, "10.0.0.1", false, ""},           // no IPAddress value at all
        {longValue.c_str(), "10.0.0.1", false, ""}, // over-long value
    };
    for (const Case& c : cases) {
        FakeRegistry fresh;
        // Assigning replaces the contents and keeps the address, so nothing is left over from the
        // previous case and pointers to reg stay valid.
        reg = fresh;
        // A null ip leaves the value out altogether, which is a different case from an empty one:
        // without the value a valid host name does not help.
        if (c.ip) reg.SetString(kPorts + "P", "IPAddress", c.ip);
        reg.SetString(kPorts + "P", "HostName", c.host).SetDword(kPorts + "P", "PortNumber", 515);
        auto link = Link();
        // Both outputs start with known values. The port must become 515 even when the answer is
        // false, so a caller cannot take a changed port as a sign of success.
        std::string ip = "unchanged";
        int port = 9100;
        EXPECT_EQ(link->CheckIfTcpipPort("P", ip, port), c.tcp) << c.host;
        EXPECT_EQ(port, 515) << c.host; // read whenever the key opens
        if (c.tcp) {
            EXPECT_EQ(ip, c.expect);
        }
    }
    auto link = Link();
    std::string ip;
    int port = 1;
    // When the port key does not open, nothing is read and the port keeps the caller's value,
    // which is how a preset default survives.
    EXPECT_FALSE(link->CheckIfTcpipPort("missing", ip, port));
    EXPECT_EQ(port, 1);
}

TEST_F(Resolution, UsbPrinterIsFoundThroughTheEnumerationKeys)
{
    Printer("Photo", "Vumo Series FAA", "USB001");
    UsbChain("Photo");
    // From Windows 8 on, the path is made from the interface key name itself.
    auto link = Link(15);
    // The whole chain runs here: PnPData gives the instance id, the enumeration keys give the
    // device whose prefix it contains, and the class key gives the interface of that device.
    EXPECT_EQ(link->OpenPrinterLink("Photo"), OPEN_OK);
    EXPECT_EQ(script.openedPaths.back(), kLink);
    EXPECT_EQ(link->m_dwModelSN, 69u); // the device refines the driver's model 1
    EXPECT_STREQ(link->m_szVIDPID, "VID_0D16&PID_0503");

    // Before, the "SymbolicLink" value is read.
    reg.SetString(kClass + "\\" + kIface + "\\#", "SymbolicLink", "\\\\?\\from-the-value");
    link = Link(13);
    EXPECT_EQ(link->OpenPrinterLink("Photo"), OPEN_OK);
    EXPECT_EQ(script.openedPaths.back(), "\\\\?\\from-the-value");
    link = Link(15);
    EXPECT_EQ(link->OpenPrinterLink("Photo"), OPEN_OK);
    EXPECT_EQ(script.openedPaths.back(), kLink); // no value read
}

// Each case starts from a complete, working chain and breaks it at one place, so the result code
// belongs to that step alone. None of them may reach an open.
TEST_F(Resolution, UsbResolutionFailures)
{
    struct Case {
        const char* what;
        std::function<void(FakeRegistry&)> change;
        DWORD result;
    };
    const Case cases[] = {
        {"no PnPData",
         [](FakeRegistry& r) {
             // Wiping the registry and writing back only the port leaves a printer key that opens,
             // with no PnPData key below it.
             r = FakeRegistry();
             r.SetString(kPrinters + "Photo", "Port", "USB001");
         },
         OPEN_NO_PRINTER},
        {"PnPData unreadable", [](FakeRegistry& r) { r.FailOpen(kPrinters + "Photo\\PnPData", 5); }, 5},
        {"empty instance id",
         [](FakeRegistry& r) { r.SetString(kPrinters + "Photo\\PnPData", "DeviceInstanceId", ""); }, OPEN_NO_DEVICE_ID},
        {"over-long instance id",
         [](FakeRegistry& r) {
             // The matching prefix is still there at the end of the long text, so the case shows
             // that the length alone makes the id unusable.
             r.SetString(kPrinters + "Photo\\PnPData", "DeviceInstanceId", std::string(400, 'a') + "7&2a3b&0");
         },
         OPEN_NO_DEVICE_ID},
        {"no instance matches",
         [](FakeRegistry& r) { r.SetString(kPrinters + "Photo\\PnPData", "DeviceInstanceId", "usbprint\\x\\9&9"); },
         OPEN_FAILED},
        {"class key missing", [](FakeRegistry& r) { r.FailOpen(kClass, 2); }, OPEN_FAILED},
        {"no interface matches",
         [](FakeRegistry& r) {
             // The prefix moves from the device that has an interface key to an instance
             // 7&2a3b&0&9 that has none. The enumeration step therefore succeeds and the interface
             // step is the one that fails.
             r.SetString(kEnumUsb + "VID_0D16&PID_0503\\5&1a2b&0&1", "ParentIdPrefix", "0&0");
             r.SetString(kEnumUsb + "VID_0D16&PID_0503\\7&2a3b&0&9", "ParentIdPrefix", "7&2a3b&0");
         },
         OPEN_FAILED},
    };
    for (const Case& c : cases) {
        // A new object also drops failures injected with FailOpen by the case before, so the order
        // of the cases does not matter.
        reg = FakeRegistry();
        Printer("Photo", "Vumo Series FAA", "USB001");
        UsbChain("Photo");
        c.change(reg);
        auto link = Link();
        const size_t opens = script.openedPaths.size();
        EXPECT_EQ(link->OpenPrinterLink("Photo"), c.result) << c.what;
        EXPECT_EQ(script.openedPaths.size(), opens) << c.what;
    }
    auto link = Link();
    EXPECT_EQ(link->OpenPrinterLink(nullptr), OPEN_BAD_PARAM);
    EXPECT_EQ(link->OpenUsbPrinter2k(nullptr), OPEN_BAD_PARAM);
}

TEST_F(Resolution, DriverAndPortFallBackToTheSpooler)
{
    auto link = Link();
    // Placeholder texts, so that the values checked after the spooler call are known to have been
    // written by it.
    std::string driver = "x", port = "y";
    EXPECT_EQ(link->GetPrinterDriverAndPort(nullptr, driver, port), OPEN_BAD_PARAM);
    // No spooler given: the system's, which on posix knows no printer.
    EXPECT_EQ(link->GetPrinterDriverAndPort("Nowhere", driver, port), OPEN_NO_PRINTER);
    EXPECT_EQ(link->OpenPrinterLink(std::string(2000, 'N').c_str()), OPEN_NO_PRINTER); // over-long name

    // A printer whose key does not open (a printer connection): driver and port come from
    // the spooler, opened for use only, read at level 2 and closed again.
    useSpooler = true;
    vumo::platform::PrinterInfo2 info;
    info.driverName = "Vumo Series FAA";
    info.portName = "USB003";
    spooler.AddPrinter("Nowhere", info);
    // A new link is needed, because the spooler is handed over when the link is built.
    link = Link();
    EXPECT_EQ(link->GetPrinterDriverAndPort("Nowhere", driver, port), 0u);
    EXPECT_EQ(driver, "Vumo Series FAA");
    EXPECT_EQ(port, "USB003");
    // The last field of a record is the access flag of Open; 0 means that no administrator access
    // was asked for, which an ordinary user of a shared printer may not have.
    EXPECT_EQ(spooler.calls,
              (std::vector<SpoolerCall>{
                  {"Open", "Nowhere", 0, 0}, {"GetInfo2", "Nowhere", 0, 0}, {"Close", "Nowhere", 0, 0}}));
    // The registry key wins when it opens: the spooler is not asked.
    spooler.calls.clear();
    Printer("Keyed", "Vumo Series FAP", "USB004");
    EXPECT_EQ(link->GetPrinterDriverAndPort("Keyed", driver, port), 0u);
    EXPECT_EQ(driver, "Vumo Series FAP");
    EXPECT_TRUE(spooler.calls.empty());

    // Failures: GetPrinterA's error OR 0x80070000, OpenPrinterA's error as it is.
    spooler.Fail("GetInfo2", 122);
    EXPECT_EQ(link->GetPrinterDriverAndPort("Nowhere", driver, port), 0x8007007Au);
    EXPECT_EQ(link->OpenPrinterLink("Nowhere"), 0x8007007Au);
    EXPECT_EQ(spooler.Ops().back(), "Close"); // the printer is closed on the failure path too
    spooler.Fail("GetInfo2", 0);
    // The spooler does not know this name, so the open itself fails and its 1801 comes back
    // without the 0x80070000 part.
    EXPECT_EQ(link->GetPrinterDriverAndPort("Unknown", driver, port), 1801u);
    spooler.Fail("Open", 5);
    EXPECT_EQ(link->GetPrinterDriverAndPort("Nowhere", driver, port), 5u);
    spooler.Fail("Open", 0);

    // The whole open through the fallback: the spooler's port is a standard TCP/IP port,
    // the driver name gives the model.
    vumo::platform::PrinterInfo2 net;
    net.driverName = "Vumo Series FAP";
    net.portName = "IP_10.0.0.7";
    spooler.AddPrinter("\\\\server\\Shared FAP", net);
    // Only the address is written, so the port number falls back to 9100.
    reg.SetString(kPorts + "IP_10.0.0.7", "IPAddress", "10.0.0.7");
    link = Link();
    EXPECT_EQ(link->OpenPrinterLink("\\\\server\\Shared FAP"), OPEN_OK);
    EXPECT_EQ(link->m_bUseTcpip, 1);
    EXPECT_EQ(link->m_dwModelSN, 35u);
    EXPECT_EQ(script.openedPaths.back(), "10.0.0.7:9100");
    // A USB printer connection has no PnPData key of its own here: 1801 after the fallback.
    info.portName = "USB005";
    spooler.AddPrinter("\\\\server\\Shared FAA", info);
    link = Link();
    EXPECT_EQ(link->OpenPrinterLink("\\\\server\\Shared FAA"), OPEN_NO_PRINTER);
    // The model is set from the driver name before the USB search starts, so it is there even
    // though the open failed.
    EXPECT_EQ(link->m_dwModelSN, 1u); // the first model of the driver "Vumo Series FAA"

    // A key without values still counts as found: empty names, and the open carries on.
    useSpooler = false;
    reg.AddKey(kPrinters + "Bare");
    link = Link();
    // The code reports the missing value, yet the outputs are set to empty; OpenPrinterLink does
    // not stop at this code.
    EXPECT_EQ(link->GetPrinterDriverAndPort("Bare", driver, port), vumo::platform::kRegNotFound);
    EXPECT_EQ(driver, "");
    EXPECT_EQ(link->OpenPrinterLink("Bare"), OPEN_NO_PRINTER); // then no PnPData
    // An over-long driver name reads as empty and leaves the model alone.
    Printer("Long", std::string(300, 'M'), "USB001");
    link = Link();
    // A preset model makes it visible that the unreadable driver name changes nothing. The result
    // of the open is not checked, since only the model matters here.
    link->m_dwModelSN = 12;
    link->OpenPrinterLink("Long");
    EXPECT_EQ(link->m_dwModelSN, 12u);
}

// One link searches a registry that grows step by step, and the result moves with it: first no
// interface, then none that is linked, then a linked one with other ids, and last a match.
TEST_F(Resolution, SymbolicLinkSearchResults)
{
    const std::string cls = "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{guid}";
    auto link = Link();
    std::string out;
    EXPECT_EQ(link->GetSymbolicLink(out, "{guid}", "VID_0D16&PID_0503"), OPEN_FAILED); // no class key
    reg.AddKey(cls);
    EXPECT_EQ(link->GetSymbolicLink(out, "{guid}", "VID_0D16&PID_0503"), OPEN_FAILED); // no interfaces
    // Linked is 0, so this interface is known but not connected and does not count as a candidate.
    reg.SetDword(cls + "\\a\\#\\Control", "Linked", 0);
    EXPECT_EQ(link->GetSymbolicLink(out, "{guid}", "VID_0D16&PID_0503"), SYMLINK_NO_CONTROL);
    // Linked is 1, so the search gets as far as comparing ids; PID_0200 is not the one asked for,
    // which changes the result to SYMLINK_NO_MATCH.
    reg.SetDword(cls + "\\b\\#\\Control", "Linked", 1);
    reg.SetString(cls + "\\b\\#", "SymbolicLink", "\\\\?\\USB#VID_0D16&PID_0200#1");
    EXPECT_EQ(link->GetSymbolicLink(out, "{guid}", "VID_0D16&PID_0503"), SYMLINK_NO_MATCH);
    reg.SetDword(cls + "\\c\\#\\Control", "Linked", 1);
    // The lower-case link matches the upper-case request and is returned as it is stored.
    reg.SetString(cls + "\\c\\#", "SymbolicLink", "\\\\?\\usb#vid_0d16&pid_0503#2");
    EXPECT_EQ(link->GetSymbolicLink(out, "{guid}", "VID_0D16&PID_0503"), 0u);
    EXPECT_EQ(out, "\\\\?\\usb#vid_0d16&pid_0503#2");

    // The constructor runs the same search and takes the model from its VID/PID text.
    CUsbLink found("{guid}", "VID_0D16&PID_0503", nullptr, vumo::test::ScriptedServices(script, clock, &mutexes, &reg));
    EXPECT_EQ(found.m_nLinkError, 0u);
    EXPECT_STREQ(found.m_szSymbolicLink, "\\\\?\\usb#vid_0d16&pid_0503#2");
    EXPECT_EQ(found.m_dwModelSN, 69u);
    EXPECT_EQ(found.OpenUsb(), OPEN_OK);
}

// In "\\?\USB#VID_0D16&PID_0100" the lead takes 8 characters, the VID with its "&" 9 and the PID
// 8, which makes 25. A comparison one character shorter would give PID 0100 for every request
// here.
TEST_F(Resolution, SymbolicLinkPrefixTellsPidsApartByTheirLastDigit)
{
    // Catalogue PIDs 0x0100 to 0x0106 differ only in their last digit, the 25th character of
    // the link: the first interface listed (PID 0100) is not the one asked for.
    const std::string cls = "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{guid}";
    reg.SetDword(cls + "\\a\\#\\Control", "Linked", 1);
    reg.SetString(cls + "\\a\\#", "SymbolicLink", "\\\\?\\USB#VID_0D16&PID_0100#1&1#{guid}");
    reg.SetDword(cls + "\\b\\#\\Control", "Linked", 1);
    reg.SetString(cls + "\\b\\#", "SymbolicLink", "\\\\?\\usb#vid_0d16&pid_0101#2&2#{guid}");
    auto link = Link();
    std::string out;
    EXPECT_EQ(link->GetSymbolicLink(out, "{guid}", "VID_0D16&PID_0101"), 0u);
    EXPECT_EQ(out, "\\\\?\\usb#vid_0d16&pid_0101#2&2#{guid}");
    EXPECT_EQ(link->GetSymbolicLink(out, "{guid}", "VID_0D16&PID_0100"), 0u);
    EXPECT_EQ(out, "\\\\?\\USB#VID_0D16&PID_0100#1&1#{guid}");
    EXPECT_EQ(link->GetSymbolicLink(out, "{guid}", "VID_0D16&PID_0102"), SYMLINK_NO_MATCH);
    // A failed search empties the output, so the link found by the call before cannot be mistaken
    // for a result.
    EXPECT_EQ(out, "");
}

TEST_F(Resolution, SpoolDriverDirectoriesAndLogSwitch)
{
    // The default lies on the Printers key itself, so the key is written out here without the
    // trailing backslash of kPrinters.
    reg.SetString("SYSTEM\\CurrentControlSet\\Control\\Print\\Printers", "DefaultSpoolDirectory", "/spool/default");
    reg.SetString(kPrinters + "Own", "SpoolDirectory", "/spool/own");
    // An empty directory is treated like a missing one and gives way to the default.
    reg.SetString(kPrinters + "Empty", "SpoolDirectory", "");
    reg.SetDword(kPrinters + "Own\\PrinterDriverData", "WriteLog", 2);
    auto link = Link();
    EXPECT_EQ(link->GetSpoolDirectory("Own"), "/spool/own");
    EXPECT_EQ(link->GetSpoolDirectory("Empty"), "/spool/default");
    EXPECT_EQ(link->GetSpoolDirectory(nullptr), "/spool/default");
    EXPECT_EQ(link->ReadWriteLogLevel("Own"), 2u);
    EXPECT_EQ(link->ReadWriteLogLevel("Empty"), 0u);
    EXPECT_EQ(link->ReadWriteLogLevel(nullptr), 0u);

    // The environment belongs to the whole process, so the variable is removed again below, before
    // later tests run.
    setenv("VUMO_SYSTEM_DIR", "/sys32", 1);
    EXPECT_EQ(link->GetDriverDirectory(false), "/sys32/spool/drivers/x64");
    EXPECT_EQ(link->GetDriverDirectory(true), "/sys32/spool/drivers/x64/3");
    // With OS code 4 the version subdirectory "3" is left out even though it was asked for.
    EXPECT_EQ(Link(4)->GetDriverDirectory(true), "/sys32/spool/drivers/x64");
    unsetenv("VUMO_SYSTEM_DIR");
    EXPECT_EQ(Link(13)->GetOSVersionCode(), 13);
}

// The tests above draw conclusions from the call list and from injected errors, so the fake's own
// behaviour is pinned down here.
TEST(FakeSpoolerContract, RecordsEveryCallAndInjectsFailures)
{
    FakeSpooler sp;
    vumo::platform::JobInfo1 job;
    job.jobId = 7;
    job.status = 0x10;
    job.statusText = "Paper jam";
    job.position = 2;
    sp.AddPrinter("Desk").AddJob("Desk", job);
    // A value that no call here returns, so both the failing and the successful Open are seen to
    // write err.
    uint32_t err = 0xdeadbeef;
    EXPECT_EQ(sp.Open("Other", false, err), nullptr);
    EXPECT_EQ(err, 1801u);
    {
        // Printer names match without regard to case. The block ends the handle's life, and that
        // is what puts the final "Close" on the list.
        auto p = sp.Open("DESK", true, err);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(err, 0u);
        EXPECT_EQ(p->SetStatus(0), 0u);
        EXPECT_EQ(p->Pause(), 0u);
        EXPECT_TRUE(sp.IsPaused("Desk"));
        vumo::platform::JobInfo1 got;
        EXPECT_EQ(p->GetJob(7, got), 0u);
        EXPECT_EQ(got.statusText, "Paper jam");
        // The job is read, changed and written back whole, so fields left alone, such as position
        // 2, keep their values.
        got.status = 0;
        got.statusText.clear();
        EXPECT_EQ(p->SetJob(7, got), 0u);
        EXPECT_EQ(p->GetJob(8, got), 87u);
        sp.Fail("Resume", 122);
        EXPECT_EQ(p->Resume(), 122u);
        EXPECT_TRUE(sp.IsPaused("Desk")); // a failed call changes nothing
        sp.Fail("Resume", 0);
        EXPECT_EQ(p->Resume(), 0u);
        EXPECT_FALSE(sp.IsPaused("Desk"));
    }
    EXPECT_EQ(sp.Job("Desk", 7)->status, 0u);
    EXPECT_EQ(sp.Job("Desk", 7)->statusText, "");
    EXPECT_EQ(sp.Job("Desk", 7)->position, 2u);
    // The fields are operation, name as the caller spelled it, job id and access flag. Failed
    // calls are listed too: the unknown "Other", job 8 and the first Resume.
    const std::vector<SpoolerCall> want{{"Open", "Other", 0, 0},  {"Open", "DESK", 0, 1},   {"SetStatus", "DESK", 0, 0},
                                        {"Pause", "DESK", 0, 0},  {"GetJob", "DESK", 7, 0}, {"SetJob", "DESK", 7, 0},
                                        {"GetJob", "DESK", 8, 0}, {"Resume", "DESK", 0, 0}, {"Resume", "DESK", 0, 0},
                                        {"Close", "DESK", 0, 0}};
    EXPECT_EQ(sp.calls, want);
    sp.Fail("Open", 5);
    EXPECT_EQ(sp.Open("Desk", false, err), nullptr);
    EXPECT_EQ(err, 5u);
    EXPECT_EQ(sp.calls.back(), (SpoolerCall{"Open", "Desk", 0, 0}));
}
