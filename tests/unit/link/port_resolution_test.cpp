// Port resolution: printer names, addresses and device paths to a TCP endpoint or a USB
// device path, from a fake registry, with the result codes of each failure.
#include "link/usb_link.h"
#include "platform/spooler.h"
#include "tests/support/fake_registry.h"
#include "tests/support/link_transcript.h"
#include <gtest/gtest.h>
#include <cstdlib>

using namespace vumo::link;
using vumo::test::FakeClock;
using vumo::test::FakeRegistry;
using vumo::test::LinkScript;
using vumo::test::MutexLog;

namespace {

const std::string kPrinters = "System\\CurrentControlSet\\Control\\Print\\Printers\\";
const std::string kPorts = "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\";
const std::string kEnumUsb = "SYSTEM\\CurrentControlSet\\Enum\\USB\\";
const std::string kClass = "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
const std::string kIface = "##?#USB#VID_0D16&PID_0503#5&1a2b&0&1#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
const std::string kLink = "\\\\?\\USB#VID_0D16&PID_0503#5&1a2b&0&1#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

class FakePrinter final : public vumo::platform::ISpoolerPrinter {
public:
    explicit FakePrinter(uint32_t infoError) : infoError_(infoError) {}
    uint32_t GetInfo2(vumo::platform::PrinterInfo2& out) override
    {
        out.driverName = "M68";
        out.portName = "USB003";
        return infoError_;
    }
    uint32_t Pause() override { return 0; }
    uint32_t Resume() override { return 0; }
    uint32_t SetStatus(uint32_t) override { return 0; }
    uint32_t GetJob(uint32_t, vumo::platform::JobInfo1&) override { return 0; }
    uint32_t SetJob(uint32_t, const vumo::platform::JobInfo1&) override { return 0; }

private:
    uint32_t infoError_;
};

class FakeSpooler final : public vumo::platform::ISpooler {
public:
    uint32_t openError = 0, infoError = 0;
    std::unique_ptr<vumo::platform::ISpoolerPrinter> Open(const std::string&, bool, uint32_t& error) override
    {
        error = openError;
        if (openError) return nullptr;
        return std::make_unique<FakePrinter>(infoError);
    }
};

struct Resolution : ::testing::Test {
    LinkScript script;
    FakeClock clock;
    MutexLog mutexes;
    FakeRegistry reg;
    FakeSpooler spooler;
    bool useSpooler = false;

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
        reg.SetString(kPrinters + name + "\\PnPData", "DeviceInstanceId", "USBPRINT\\VUMOM69\\7&2A3B&0&USB001");
        reg.SetString(kEnumUsb + "VID_0D16&PID_0200\\5&9999&0&2", "ParentIdPrefix", "7&ffff&0");
        reg.SetString(kEnumUsb + "VID_0D16&PID_0503\\5&1a2b&0&1", "ParentIdPrefix", "7&2a3b&0");
        reg.AddKey(kClass + "\\##?#USB#VID_0D16&PID_0200#5&9999&0&2#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}");
        reg.SetString(kClass + "\\" + kIface + "\\#", "SymbolicLink", kLink);
    }
};

} // namespace

TEST_F(Resolution, DevicePathsAreOpenedByTheirVidPid)
{
    auto link = Link();
    EXPECT_EQ(link->OpenPrinterLink("\\\\?\\usb#vid_0d16&pid_0503#x"), OPEN_OK);
    EXPECT_EQ(link->m_dwModelSN, 69u);
    EXPECT_STREQ(link->m_szVIDPID, "VID_0D16&PID_0503");
    EXPECT_EQ(script.openedPaths.back(), "\\\\?\\usb#vid_0d16&pid_0503#x");

    // An over-long path is cut to the field; its VID/PID near the front still counts.
    const std::string longPath = "\\\\?\\USB#VID_0D16&PID_0503#" + std::string(1000, 'z');
    link = Link();
    EXPECT_EQ(link->OpenPrinterLink(longPath.c_str()), OPEN_OK);
    EXPECT_EQ(script.openedPaths.back(), longPath.substr(0, LINK_TEXT_MAX - 1));
    EXPECT_EQ(link->m_dwModelSN, 69u);

    for (const char* bad : {"\\\\?\\USB#VID_0D16&PID_9999#5&1&0&1#{x}", "\\\\?\\USB#nothing-here",
                            "\\\\?\\USB#VID_0D16"}) {
        link = Link();
        const size_t opens = script.openedPaths.size();
        EXPECT_EQ(link->OpenPrinterLink(bad), OPEN_NOT_IN_CATALOGUE) << bad;
        EXPECT_EQ(script.openedPaths.size(), opens) << bad;
        EXPECT_FALSE(link->IsLinkOpen());
    }
}

TEST_F(Resolution, StandardTcpIpPorts)
{
    Printer("Net FAP", "Vumo Series FAP", "IP_10.0.0.5");
    reg.SetString(kPorts + "IP_10.0.0.5", "IPAddress", "10.0.0.5").SetDword(kPorts + "IP_10.0.0.5", "PortNumber", 9101);
    auto link = Link();
    EXPECT_EQ(link->OpenPrinterLink("Net FAP"), OPEN_OK);
    EXPECT_EQ(link->m_dwModelSN, 35u);
    EXPECT_EQ(script.openedPaths.back(), "10.0.0.5:9101");
    EXPECT_EQ(script.connectTimeouts.back(), 5000u);   // the 30 s time-outs come after the open
    EXPECT_EQ(link->m_dwTimeOutR, 30000u);
    EXPECT_EQ(link->m_dwTimeOutW, 30000u);

    // Model 68 is moved to port 54321 whatever the port says.
    Printer("Net 68", "m68", "IP_10.0.0.6");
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
    static const std::string longValue(300, '1');
    const Case cases[] = {
        {"10.9.8.7", "printer-1", true, "10.9.8.7"},
        {"", "printer-1", false, ""},
        {"", "10.0.0.1", true, "10.0.0.1"},     // 8 characters
        {"", "1.0.0.1", false, ""},             // 7 characters
        {"", "", false, ""},
        {nullptr, "10.0.0.1", false, ""},       // no IPAddress value at all
        {longValue.c_str(), "10.0.0.1", false, ""},   // over-long value
    };
    for (const Case& c : cases) {
        FakeRegistry fresh;
        reg = fresh;
        if (c.ip) reg.SetString(kPorts + "P", "IPAddress", c.ip);
        reg.SetString(kPorts + "P", "HostName", c.host).SetDword(kPorts + "P", "PortNumber", 515);
        auto link = Link();
        std::string ip = "unchanged";
        int port = 9100;
        EXPECT_EQ(link->CheckIfTcpipPort("P", ip, port), c.tcp) << c.host;
        EXPECT_EQ(port, 515) << c.host;   // read whenever the key opens
        if (c.tcp) {
            EXPECT_EQ(ip, c.expect);
        }
    }
    auto link = Link();
    std::string ip;
    int port = 1;
    EXPECT_FALSE(link->CheckIfTcpipPort("missing", ip, port));
    EXPECT_EQ(port, 1);
}

TEST_F(Resolution, UsbPrinterIsFoundThroughTheEnumerationKeys)
{
    Printer("Photo", "Vumo Series FAA", "USB001");
    UsbChain("Photo");
    // From Windows 8 on, the path is made from the interface key name itself.
    auto link = Link(15);
    EXPECT_EQ(link->OpenPrinterLink("Photo"), OPEN_OK);
    EXPECT_EQ(script.openedPaths.back(), kLink);
    EXPECT_EQ(link->m_dwModelSN, 69u);   // the device refines the driver's model 1
    EXPECT_STREQ(link->m_szVIDPID, "VID_0D16&PID_0503");

    // Before, the "SymbolicLink" value is read.
    reg.SetString(kClass + "\\" + kIface + "\\#", "SymbolicLink", "\\\\?\\from-the-value");
    link = Link(13);
    EXPECT_EQ(link->OpenPrinterLink("Photo"), OPEN_OK);
    EXPECT_EQ(script.openedPaths.back(), "\\\\?\\from-the-value");
    link = Link(15);
    EXPECT_EQ(link->OpenPrinterLink("Photo"), OPEN_OK);
    EXPECT_EQ(script.openedPaths.back(), kLink);   // no value read
}

TEST_F(Resolution, UsbResolutionFailures)
{
    struct Case {
        const char* what;
        std::function<void(FakeRegistry&)> change;
        DWORD result;
    };
    const Case cases[] = {
        {"no PnPData", [](FakeRegistry& r) { r = FakeRegistry(); r.SetString(kPrinters + "Photo", "Port", "USB001"); },
         OPEN_NO_PRINTER},
        {"PnPData unreadable", [](FakeRegistry& r) { r.FailOpen(kPrinters + "Photo\\PnPData", 5); }, 5},
        {"empty instance id",
         [](FakeRegistry& r) { r.SetString(kPrinters + "Photo\\PnPData", "DeviceInstanceId", ""); }, OPEN_NO_DEVICE_ID},
        {"over-long instance id",
         [](FakeRegistry& r) {
             r.SetString(kPrinters + "Photo\\PnPData", "DeviceInstanceId", std::string(400, 'a') + "7&2a3b&0");
         },
         OPEN_NO_DEVICE_ID},
        {"no instance matches",
         [](FakeRegistry& r) { r.SetString(kPrinters + "Photo\\PnPData", "DeviceInstanceId", "usbprint\\x\\9&9"); },
         OPEN_FAILED},
        {"class key missing", [](FakeRegistry& r) { r.FailOpen(kClass, 2); }, OPEN_FAILED},
        {"no interface matches",
         [](FakeRegistry& r) { r.SetString(kEnumUsb + "VID_0D16&PID_0503\\5&1a2b&0&1", "ParentIdPrefix", "0&0"); r.SetString(kEnumUsb + "VID_0D16&PID_0503\\7&2a3b&0&9", "ParentIdPrefix", "7&2a3b&0"); },
         OPEN_FAILED},
    };
    for (const Case& c : cases) {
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
    std::string driver = "x", port = "y";
    EXPECT_EQ(link->GetPrinterDriverAndPort(nullptr, driver, port), OPEN_BAD_PARAM);
    EXPECT_EQ(link->GetPrinterDriverAndPort("Nowhere", driver, port), OPEN_NO_PRINTER);   // no spooler given
    EXPECT_EQ(link->OpenPrinterLink(std::string(2000, 'N').c_str()), OPEN_NO_PRINTER);  // over-long name

    useSpooler = true;
    link = Link();
    EXPECT_EQ(link->GetPrinterDriverAndPort("Nowhere", driver, port), 0u);
    EXPECT_EQ(driver, "M68");
    EXPECT_EQ(port, "USB003");
    spooler.infoError = 122;
    EXPECT_EQ(link->GetPrinterDriverAndPort("Nowhere", driver, port), 0x8007007Au);
    EXPECT_EQ(link->OpenPrinterLink("Nowhere"), 0x8007007Au);
    spooler.openError = 1801;
    EXPECT_EQ(link->GetPrinterDriverAndPort("Nowhere", driver, port), 1801u);

    // A key without values still counts as found: empty names, and the open carries on.
    reg.AddKey(kPrinters + "Bare");
    EXPECT_EQ(link->GetPrinterDriverAndPort("Bare", driver, port), vumo::platform::kRegNotFound);
    EXPECT_EQ(driver, "");
    EXPECT_EQ(link->OpenPrinterLink("Bare"), OPEN_NO_PRINTER);   // then no PnPData
    // An over-long driver name reads as empty and leaves the model alone.
    Printer("Long", std::string(300, 'M'), "USB001");
    link = Link();
    link->m_dwModelSN = 12;
    link->OpenPrinterLink("Long");
    EXPECT_EQ(link->m_dwModelSN, 12u);
}

TEST_F(Resolution, SymbolicLinkSearchResults)
{
    const std::string cls = "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{guid}";
    auto link = Link();
    std::string out;
    EXPECT_EQ(link->GetSymbolicLink(out, "{guid}", "VID_0D16&PID_0503"), OPEN_FAILED);   // no class key
    reg.AddKey(cls);
    EXPECT_EQ(link->GetSymbolicLink(out, "{guid}", "VID_0D16&PID_0503"), OPEN_FAILED);   // no interfaces
    reg.SetDword(cls + "\\a\\#\\Control", "Linked", 0);
    EXPECT_EQ(link->GetSymbolicLink(out, "{guid}", "VID_0D16&PID_0503"), SYMLINK_NO_CONTROL);
    reg.SetDword(cls + "\\b\\#\\Control", "Linked", 1);
    reg.SetString(cls + "\\b\\#", "SymbolicLink", "\\\\?\\USB#VID_0D16&PID_0200#1");
    EXPECT_EQ(link->GetSymbolicLink(out, "{guid}", "VID_0D16&PID_0503"), SYMLINK_NO_MATCH);
    reg.SetDword(cls + "\\c\\#\\Control", "Linked", 1);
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

TEST_F(Resolution, SpoolDriverDirectoriesAndLogSwitch)
{
    reg.SetString("SYSTEM\\CurrentControlSet\\Control\\Print\\Printers", "DefaultSpoolDirectory", "/spool/default");
    reg.SetString(kPrinters + "Own", "SpoolDirectory", "/spool/own");
    reg.SetString(kPrinters + "Empty", "SpoolDirectory", "");
    reg.SetDword(kPrinters + "Own\\PrinterDriverData", "WriteLog", 2);
    auto link = Link();
    EXPECT_EQ(link->GetSpoolDirectory("Own"), "/spool/own");
    EXPECT_EQ(link->GetSpoolDirectory("Empty"), "/spool/default");
    EXPECT_EQ(link->GetSpoolDirectory(nullptr), "/spool/default");
    EXPECT_EQ(link->ReadWriteLogLevel("Own"), 2u);
    EXPECT_EQ(link->ReadWriteLogLevel("Empty"), 0u);
    EXPECT_EQ(link->ReadWriteLogLevel(nullptr), 0u);

    setenv("VUMO_SYSTEM_DIR", "/sys32", 1);
    EXPECT_EQ(link->GetDriverDirectory(false), "/sys32/spool/drivers/x64");
    EXPECT_EQ(link->GetDriverDirectory(true), "/sys32/spool/drivers/x64/3");
    EXPECT_EQ(Link(4)->GetDriverDirectory(true), "/sys32/spool/drivers/x64");
    unsetenv("VUMO_SYSTEM_DIR");
    EXPECT_EQ(Link(13)->GetOSVersionCode(), 13);
}
