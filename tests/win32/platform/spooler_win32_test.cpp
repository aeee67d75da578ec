// The winspool backend of the spooler seam under wine, against a printer added to the test
// prefix: what the spooler really answers, and that every failure comes back as its native
// error rather than as success.
#include "platform/spooler.h"
#include "tests/win32/platform/wine_printer.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <winspool.h>
#undef GetJob // <winspool.h>'s macros would rename the seam's members
#undef SetJob

using namespace vumo::platform;

TEST(SpoolerWin32, UnknownPrinterGives1801)
{
    uint32_t err = 0xdeadbeef;
    EXPECT_EQ(SystemSpooler().Open("No Such Vumo Printer", false, err), nullptr);
    EXPECT_EQ(err, 1801u);
    err = 0xdeadbeef;
    EXPECT_EQ(SystemSpooler().Open("No Such Vumo Printer", true, err), nullptr);
    EXPECT_EQ(err, 1801u);
}

TEST(SpoolerWin32, PrinterOfThePrefix)
{
    vumo::test::WinePrinter wp("Vumo Spooler Test " + std::to_string(GetCurrentProcessId()));
    ASSERT_TRUE(wp.Ok()) << wp.Error();

    uint32_t err = 0xdeadbeef;
    auto p = SystemSpooler().Open(wp.Name(), false, err);
    ASSERT_NE(p, nullptr) << err;
    EXPECT_EQ(err, 0u);
    PrinterInfo2 info;
    info.status = 0xdeadbeef;
    ASSERT_EQ(p->GetInfo2(info), 0u);
    EXPECT_EQ(info.printerName, wp.Name());
    EXPECT_EQ(info.portName, "FILE:");
    EXPECT_EQ(info.driverName, wp.DriverName());
    EXPECT_EQ(info.status, 0u);

    // Wine 8 implements no level-0 control of SetPrinter: set-status, pause and resume fail
    // with ERROR_INVALID_LEVEL (124) and the backend hands that error on; nothing is stored.
    auto admin = SystemSpooler().Open(wp.Name(), true, err);
    ASSERT_NE(admin, nullptr) << err;
    EXPECT_EQ(admin->SetStatus(0), 124u);
    EXPECT_EQ(admin->Pause(), 124u);
    EXPECT_EQ(admin->Resume(), 124u);
    EXPECT_EQ(p->Pause(), 124u);
    ASSERT_EQ(p->GetInfo2(info), 0u);
    EXPECT_EQ(info.status, 0u); // not paused

    // A job the printer does not have: ERROR_INVALID_PARAMETER from GetJobA, and SetJob
    // (which reads the job first) fails the same way.
    JobInfo1 job;
    job.jobId = 0xdeadbeef;
    EXPECT_EQ(admin->GetJob(4711, job), 87u);
    EXPECT_EQ(job.jobId, 0xdeadbeefu); // untouched
    EXPECT_EQ(admin->SetJob(4711, job), 87u);

    // A job of our own: a document started on the printer, read and written back at level 1
    // as the error flow resets it (status 0, no text).
    HANDLE h = nullptr;
    std::string name = wp.Name();
    ASSERT_TRUE(OpenPrinterA(name.data(), &h, nullptr));
    char doc[] = "vumo test document";
    char tmp[MAX_PATH];
    GetTempPathA(MAX_PATH, tmp);
    std::string outFile = std::string(tmp) + "vumo-job-" + std::to_string(GetCurrentProcessId()) + ".prn";
    DOC_INFO_1A di{doc, outFile.data(), nullptr};
    const DWORD jobId = StartDocPrinterA(h, 1, reinterpret_cast<BYTE*>(&di));
    ASSERT_NE(jobId, 0u) << GetLastError();
    job = JobInfo1{};
    job.status = 0xdeadbeef;
    EXPECT_EQ(admin->GetJob(jobId, job), 0u);
    EXPECT_EQ(job.jobId, jobId);
    EXPECT_EQ(job.status, 0u);
    job.statusText.clear();
    EXPECT_EQ(admin->SetJob(jobId, job), 0u);
    JobInfo1 again;
    EXPECT_EQ(admin->GetJob(jobId, again), 0u);
    EXPECT_EQ(again.jobId, jobId);
    EXPECT_EQ(again.status, 0u);
    EXPECT_EQ(again.statusText, "");
    EndDocPrinter(h);
    ClosePrinter(h);
    DeleteFileA(outFile.c_str());
}
