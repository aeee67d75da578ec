// Shared fixture of the command protocol tests: a CKalCmd on a scripted USB or TCP link,
// response builders and an owner that records device events.
#pragma once
#include "link/kal_cmd.h"
#include "link/wifi_cmd.h"
#include "tests/support/fake_registry.h"
#include "tests/support/link_transcript.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <memory>
#include <string>
#include <vector>

namespace proto_test {

using namespace vumo::link;
using vumo::test::Bytes;
using vumo::test::FakeClock;
using vumo::test::Hex;
using vumo::test::LinkScript;
using vumo::test::MutexLog;
using Status = vumo::platform::Transfer::Status;

inline const char kPath[] = "\\\\?\\USB#VID_0D16&PID_0503#5&1a2b&0&1#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

inline Bytes Cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A standard response with the given payload.
inline Bytes Rsp(const Bytes& payload)
{
    const size_t n = payload.size() + 3;
    return Cat({0xA5, BYTE(n >> 8), BYTE(n), 0x50, 0x00, 0x00}, payload);
}

// Records the device events an owner receives and answers with a fixed selection.
struct Owner {
    std::vector<std::pair<DWORD, DWORD>> events;
    int answer = 0;
    BYTE* raiseCancelAt = nullptr; // raise this flag on event 20 with code == cancelAtCode
    DWORD cancelAtCode = 0;
    static int Callback(uintptr_t user, DWORD ev, DWORD code)
    {
        auto* o = reinterpret_cast<Owner*>(user);
        o->events.push_back({ev, code});
        if (o->raiseCancelAt && ev == DEV_EVENT_RELINK_PROGRESS && code == o->cancelAtCode) *o->raiseCancelAt = 1;
        return o->answer;
    }
};

// A fresh directory for one test's log file.
inline std::string TempLogDir()
{
    const auto dir = std::filesystem::temp_directory_path() /
        ("proto_log_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(dir);
    return dir.string();
}

// Ends the link's log and returns what it holds; the directory is removed.
inline std::string FinishLog(CUsbLink& link, const std::string& dir)
{
    const std::string path = link.LogPath();
    link.SetLogEnable(0, nullptr, false);
    std::string log;
    {
        std::ifstream f(path);
        std::stringstream ss;
        ss << f.rdbuf();
        log = ss.str();
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return log;
}

struct KalFixture : ::testing::Test {
    LinkScript script;
    FakeClock clock;
    MutexLog mutexes;
    std::unique_ptr<CUsbLink> link;
    std::unique_ptr<CKalCmd> kal;

    void Usb(DWORD model, const std::string& logDir = "")
    {
        auto s = vumo::test::ScriptedServices(script, clock, &mutexes);
        s.logDirectory = logDir;
        link = std::make_unique<CUsbLink>(nullptr, nullptr, kPath, s);
        ASSERT_EQ(link->OpenUsb(), OPEN_OK);
        link->m_dwModelSN = model;
        kal = std::make_unique<CKalCmd>(link.get());
        kal->m_bAlign64 = model < 19;
    }
    void Tcp(DWORD model, vumo::platform::IRegistry* reg = nullptr, const std::string& logDir = "")
    {
        auto s = vumo::test::ScriptedServices(script, clock, &mutexes, reg);
        s.logDirectory = logDir;
        link = std::make_unique<CUsbLink>(nullptr, nullptr, "", s);
        ASSERT_EQ(link->OpenPrinterLink("192.168.0.20"), OPEN_OK);
        link->m_dwModelSN = model;
        kal = std::make_unique<CKalCmd>(link.get());
    }
    Bytes Payload() const
    {
        const BYTE* p = nullptr;
        DWORD n = 0;
        kal->GetResponseData(&p, &n);
        return p ? Bytes(p, p + n) : Bytes{};
    }
};


} // namespace proto_test
