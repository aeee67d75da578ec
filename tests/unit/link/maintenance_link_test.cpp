// The maintenance link: printers of one model found through the device-interface
// enumeration, opened by device number, and the model taken from the chosen device's path.
#include "link/updater_catalogue.h"
#include "link/usb_link.h"
#include "tests/support/fake_device_enum.h"
#include "tests/support/link_transcript.h"

#include <gtest/gtest.h>

using namespace vumo::link;
using vumo::test::FakeClock;
using vumo::test::FakeDeviceEnum;
using vumo::test::LinkScript;
using vumo::test::MutexLog;

namespace {

constexpr WORD kPid54 = 0x000B, kPid35 = 0x010E;

struct MaintLink : ::testing::Test {
    LinkScript script;
    FakeClock clock;
    MutexLog mutexes;
    FakeDeviceEnum devices;
    std::unique_ptr<CUsbLink> link;

    CUsbLink& Link()
    {
        auto s = vumo::test::ScriptedServices(script, clock, &mutexes);
        s.deviceEnum = &devices;
        link = std::make_unique<CUsbLink>(nullptr, nullptr, "", s);
        return *link;
    }
};

} // namespace

TEST_F(MaintLink, DeviceNumbersSelectAmongThePrintersOfTheModel)
{
    devices.Add(VUMO_VID, kPid35, "A").Add(VUMO_VID, kPid54, "FIRST").AddBroken().Add(VUMO_VID, kPid54, "SECOND");
    auto& l = Link();
    EXPECT_EQ(l.CountDevices(54, UPDATER_ENUM_FLAGS), 2u);
    EXPECT_EQ(l.CountDevices(54, 0x02), 3u); // without the VID/PID every listed interface counts
    EXPECT_EQ(devices.flagsSeen.back(), 0x02u);

    ASSERT_EQ(l.OpenByModel(54, 2, UPDATER_ENUM_FLAGS, 3), OPEN_OK);
    EXPECT_TRUE(l.IsLinkOpen());
    EXPECT_EQ(std::string(l.m_szSymbolicLink),
              "\\\\?\\usb#vid_0d16&pid_000b#second#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}");
    EXPECT_EQ(script.openedPaths.back(), l.m_szSymbolicLink);
    EXPECT_EQ(l.m_dwModelSN, 54u);
    EXPECT_EQ(l.m_dwDeviceNumber, 2u);
    EXPECT_EQ(l.m_bLinked, 1u);
    EXPECT_EQ(std::string(l.m_szVIDPID), "VID_0D16&PID_000B");
    EXPECT_TRUE(l.HasMutex());
    EXPECT_EQ(mutexes.names.back(), "Global\\usb#vid_0d16&pid_000b#second#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}");
    EXPECT_EQ(l.DevicePathW(),
              std::wstring(L"\\\\?\\usb#vid_0d16&pid_000b#second#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}"));

    // Device number 3 of two: nothing is chosen, the link stays closed.
    const size_t opens = script.openedPaths.size();
    EXPECT_EQ(l.OpenByModel(54, 3, UPDATER_ENUM_FLAGS, 3), OPEN_NOT_LINKED);
    EXPECT_FALSE(l.IsLinkOpen());
    EXPECT_EQ(script.openedPaths.size(), opens);
}

TEST_F(MaintLink, RefusalsAndErrors)
{
    auto& l = Link();
    struct Case {
        DWORD model;
        DWORD want;
    } cases[] = {{0, OPEN_NOT_IN_CATALOGUE},
                 {90, OPEN_NOT_IN_CATALOGUE},
                 {54, OPEN_NOT_IN_CATALOGUE},
                 {85, OPEN_NOT_IN_CATALOGUE}}; // 85: a model whose VID/PID no printer has
    devices.Add(VUMO_VID, kPid35, "OTHER");
    for (const auto& c : cases) {
        EXPECT_EQ(l.OpenByModel(c.model, 1, UPDATER_ENUM_FLAGS, 3), c.want) << c.model;
        EXPECT_FALSE(l.IsLinkOpen());
    }
    EXPECT_TRUE(script.openedPaths.empty());

    // An interface that is not active.
    devices.Add(VUMO_VID, kPid54, "ASLEEP", false);
    EXPECT_EQ(l.OpenByModel(54, 1, UPDATER_ENUM_FLAGS, 3), OPEN_NOT_LINKED);
    EXPECT_TRUE(script.openedPaths.empty());

    // The enumeration fails: no printer counted, FindDevice reports the error.
    devices.failWith = 13;
    EXPECT_EQ(l.CountDevices(54, UPDATER_ENUM_FLAGS), 0u);
    std::string path = "x";
    DWORD linked = 7;
    EXPECT_EQ(
        l.FindDevice(vumo::platform::kUsbPrinterInterfaceClass, 0, path, linked, UPDATER_ENUM_FLAGS, UpdaterVidPid(54)),
        13u);
    EXPECT_TRUE(path.empty());
    EXPECT_EQ(linked, 0u);

    // The device file does not open.
    devices.failWith = 0;
    devices.interfaces.clear();
    devices.Add(VUMO_VID, kPid54, "BUSY");
    script.FailOpen(5);
    EXPECT_EQ(l.OpenByModel(54, 1, UPDATER_ENUM_FLAGS, 3), OPEN_FAILED_NONE);
    EXPECT_FALSE(l.IsLinkOpen());
}

TEST_F(MaintLink, APrinterOfAnotherRowSetsTheModel)
{
    // Enumerated without the VID/PID selection, the chosen device is a model 35.
    devices.Add(VUMO_VID, kPid35, "FAMILY");
    auto& l = Link();
    ASSERT_EQ(l.OpenByModel(54, 1, 0x02, 3), OPEN_OK);
    EXPECT_EQ(l.m_dwModelSN, 35u);
    EXPECT_EQ(std::string(l.m_szVIDPID), "VID_0D16&PID_010E");

    // A path that names no catalogue row keeps the requested model.
    devices.interfaces.clear();
    devices.Add(0x1234, 0x5678, "STRANGER");
    ASSERT_EQ(l.OpenByModel(54, 1, 0x02, 3), OPEN_OK);
    EXPECT_EQ(l.m_dwModelSN, 54u);
}

TEST_F(MaintLink, OnlyTheFirstHundredInterfacesCount)
{
    for (int i = 0; i < 120; ++i) devices.Add(VUMO_VID, kPid54, "P" + std::to_string(i));
    auto& l = Link();
    std::vector<std::string> paths;
    EXPECT_EQ(l.CountDevices(54, UPDATER_ENUM_FLAGS, &paths), 100u);
    ASSERT_EQ(paths.size(), 100u);
    EXPECT_NE(paths[99].find("#P99#"), std::string::npos);
    EXPECT_EQ(l.OpenByModel(54, 101, UPDATER_ENUM_FLAGS, 3), OPEN_NOT_LINKED);
    EXPECT_EQ(l.OpenByModel(54, 100, UPDATER_ENUM_FLAGS, 3), OPEN_OK);
}

TEST_F(MaintLink, WidePathsReachTheDeviceFile)
{
    auto& l = Link();
    EXPECT_EQ(l.OpenUsbByPath(std::wstring(L"\\\\?\\usb#vid_0d16&pid_000b#\u00e9#x")), OPEN_OK);
    ASSERT_FALSE(script.openedPaths.empty());
    EXPECT_EQ(script.openedPaths.back(), "\\\\?\\usb#vid_0d16&pid_000b#\xc3\xa9#x"); // UTF-8 for the system layer
    EXPECT_EQ(l.m_dwModelSN, 54u);
    EXPECT_EQ(l.DevicePathW(), std::wstring(L"\\\\?\\usb#vid_0d16&pid_000b#\u00e9#x"));
    EXPECT_EQ(l.OpenUsbByPath(std::wstring(L"\\\\?\\usb#vid_0d16&pid_9999#x")), OPEN_NOT_IN_CATALOGUE);
}
