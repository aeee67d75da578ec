// The one function that decides what became of a printer in an update run: evidence in,
// outcome out, written as a table of literal cases; and the run's outcome over its printers.
#include "fwupdater/model/update_outcome.h"
#include "fwupdater/model/image_kinds.h"
#include "fwupdater/model/updater_messages.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vumo::fwupdater;

namespace {

// A main image the printer took whole, ended, came back from and reports at 3.10.
ImageEvidence Confirmed(int kind = IMAGE_KIND_MAIN)
{
    ImageEvidence e;
    e.nKind = kind;
    e.bOpened = e.bReady = e.bBlocksTaken = e.bEndsConfirmed = true;
    e.bRestartChecked = e.bBackReady = true;
    if (kind == IMAGE_KIND_MAIN) {
        e.szWantVersion = L"3.10";
        e.bVersionRead = true;
        e.szVersionAfter = L"3.10 NA";
    }
    return e;
}

PrinterRecord Printer(std::vector<ImageEvidence> images, const wchar_t* before = L"1.00")
{
    PrinterRecord r;
    r.szDevice = L"\\\\?\\usb#vid_0d16&pid_000b#a";
    r.dwModelSN = 54;
    r.bAnswered = before[0] != 0;
    r.szVersionBefore = before;
    r.szPackageVersion = L"3.10";
    r.images = std::move(images);
    return r;
}

} // namespace

TEST(UpdateOutcome, EvidenceInOutcomeOut)
{
    const Outcome updated{OutcomeKind::Updated, 0, NotTouched::None};
    const auto failed = [](DWORD code) { return Outcome{OutcomeKind::Failed, code, NotTouched::None}; };
    struct Case {
        const char* name;
        std::function<void(PrinterRecord&)> change;
        Outcome expected;
    } cases[] = {
        {"confirmed main image", [](PrinterRecord&) {}, updated},
        {"version case aside", [](PrinterRecord& r) { r.images[0].szVersionAfter = L"3.10 na"; }, updated},
        {"old version after the restart", [](PrinterRecord& r) { r.images[0].szVersionAfter = L"1.00"; },
         failed(0x10E4)},
        {"version not read after the restart", [](PrinterRecord& r) { r.images[0].bVersionRead = false; },
         failed(0x10E4)},
        {"a version that only begins like it", [](PrinterRecord& r) { r.images[0].szVersionAfter = L"3.1"; },
         failed(0x10E4)},
        {"never opened", [](PrinterRecord& r) { r.images[0].bOpened = false; }, failed(0x10E3)},
        {"never ready before the transfer", [](PrinterRecord& r) { r.images[0].bReady = false; }, failed(0x10E6)},
        {"refused a block", [](PrinterRecord& r) { r.images[0].bBlocksTaken = false; }, failed(0x10E0)},
        {"end not confirmed", [](PrinterRecord& r) { r.images[0].bEndsConfirmed = false; }, failed(0x10E0)},
        {"not back after the restart", [](PrinterRecord& r) { r.images[0].bBackReady = false; }, failed(0x10E5)},
        {"not back with a device error",
         [](PrinterRecord& r) {
             r.images[0].bBackReady = false;
             r.images[0].dwDeviceError = 0x030302;
         },
         failed(0x030302)},
        {"device error after the restart", [](PrinterRecord& r) { r.images[0].dwDeviceError = 0x0501FE; },
         failed(0x0501FE)},
        {"image file unreadable",
         [](PrinterRecord& r) {
             r.images[0] = ImageEvidence{1, 2};
         },
         failed(2)},
        // No restart wait (NoRestartWait): no version to ask for; the ends decide.
        {"no restart wait, ends confirmed",
         [](PrinterRecord& r) {
             r.images[0] = Confirmed(IMAGE_KIND_MAIN);
             r.images[0].szWantVersion.clear();
             r.images[0].bRestartChecked = r.images[0].bBackReady = r.images[0].bVersionRead = false;
         },
         updated},
        {"no restart wait, end refused",
         [](PrinterRecord& r) {
             r.images[0].szWantVersion.clear();
             r.images[0].bRestartChecked = false;
             r.images[0].bEndsConfirmed = false;
         },
         failed(0x10E0)},
        {"boot image too slow",
         [](PrinterRecord& r) {
             r.images[0] = Confirmed(IMAGE_KIND_BOOT);
             r.images[0].bTooSlow = true;
         },
         failed(0x0102)},
        {"secondary then main, both confirmed",
         [](PrinterRecord& r) { r.images.insert(r.images.begin(), Confirmed(IMAGE_KIND_SECONDARY)); }, updated},
        {"secondary refused: its code, the first failure",
         [](PrinterRecord& r) {
             r.images.insert(r.images.begin(), Confirmed(IMAGE_KIND_SECONDARY));
             r.images[0].bBlocksTaken = false;
             r.images[1].szVersionAfter = L"0.9";
         },
         failed(0x10E0)},
        {"second processor's version not reported",
         [](PrinterRecord& r) {
             ImageEvidence c = Confirmed(IMAGE_KIND_CPU2);
             c.szWantVersion = L"C201";
             c.bVersionRead = true;
             c.szVersionAfter = L"C100";
             r.images.push_back(c);
         },
         failed(0x10E4)},
        {"up to date, nothing sent",
         [](PrinterRecord& r) {
             r.images.clear();
             r.szVersionBefore = L"3.10";
         },
         Outcome{OutcomeKind::UpToDate, 0, NotTouched::None}},
        {"newer than the package, nothing sent",
         [](PrinterRecord& r) {
             r.images.clear();
             r.szVersionBefore = L"9.00";
         },
         Outcome{OutcomeKind::UpToDate, 0, NotTouched::None}},
        {"older and nothing sent", [](PrinterRecord& r) { r.images.clear(); }, failed(0)},
        {"no identity answer, nothing sent",
         [](PrinterRecord& r) {
             r.images.clear();
             r.bAnswered = false;
             r.szVersionBefore.clear();
         },
         Outcome{OutcomeKind::NotTouched, 0, NotTouched::NotAnswering}},
        {"other model", [](PrinterRecord& r) { r.notTouched = NotTouched::OtherModel; },
         Outcome{OutcomeKind::NotTouched, 0, NotTouched::OtherModel}},
        {"other region", [](PrinterRecord& r) { r.notTouched = NotTouched::OtherRegion; },
         Outcome{OutcomeKind::NotTouched, 0, NotTouched::OtherRegion}},
    };
    for (const Case& c : cases) {
        PrinterRecord r = Printer({Confirmed()});
        c.change(r);
        const Outcome o = DecideOutcome(r);
        EXPECT_EQ(int(o.kind), int(c.expected.kind)) << c.name;
        EXPECT_EQ(o.dwError, c.expected.dwError) << c.name;
        EXPECT_EQ(int(o.reason), int(c.expected.reason)) << c.name;
    }
}

TEST(UpdateOutcome, TheRunIsASuccessOnlyWhenEveryPrinterAttemptedIs)
{
    const PrinterRecord ok = Printer({Confirmed()});
    PrinterRecord unopened = Printer({Confirmed()});
    unopened.images[0].bOpened = false;
    PrinterRecord oldVersion = Printer({Confirmed()});
    oldVersion.images[0].szVersionAfter = L"1.00";
    const PrinterRecord current = Printer({}, L"3.10");
    PrinterRecord other = Printer({});
    other.notTouched = NotTouched::OtherModel;
    struct Case {
        std::vector<PrinterRecord> printers;
        uint32_t outcome;
    } cases[] = {
        {{}, UO_NOT_RUN},
        {{ok}, UO_UPDATED},
        {{current}, UO_UP_TO_DATE},
        {{other}, UO_NOT_RUN},
        {{ok, unopened}, UO_FAILED},   // the second printer never opened
        {{ok, oldVersion}, UO_FAILED}, // the second came back at its old version
        {{unopened, ok}, UO_FAILED},   // a later printer's success does not hide the first's failure
        {{ok, current}, UO_UPDATED},
        {{ok, other}, UO_UPDATED}, // a printer left alone is not one attempted
        {{current, other}, UO_UP_TO_DATE},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(RunOutcome(cases[i].printers), cases[i].outcome) << "case " << i;
        EXPECT_EQ(RunSucceeded(cases[i].printers), cases[i].outcome == UO_UPDATED || cases[i].outcome == UO_UP_TO_DATE)
            << "case " << i;
    }
}

TEST(UpdateOutcome, IdentityCheckLeavesOtherModelsAndRegionsAlone)
{
    EXPECT_EQ(CheckIdentity(54, 54, L"1.00", L"3.10"), NotTouched::None);
    EXPECT_EQ(CheckIdentity(54, 30, L"1.00", L"3.10"), NotTouched::OtherModel);
    EXPECT_EQ(CheckIdentity(54, 19, L"1.00", L"3.10"), NotTouched::None); // the generic model takes any
    EXPECT_EQ(CheckIdentity(54, 0, L"1.00", L"3.10"), NotTouched::None);  // the model is not known
    // Model 26: the region follows the version.
    EXPECT_EQ(CheckIdentity(26, 26, L"1.05 CN1", L"1.05 NA"), NotTouched::OtherRegion);
    EXPECT_EQ(CheckIdentity(26, 26, L"1.04 CN3", L"1.05 CN"), NotTouched::None);
    EXPECT_EQ(CheckIdentity(26, 26, L"1.04 na", L"1.05 NA"), NotTouched::None);
    EXPECT_EQ(CheckIdentity(26, 26, L"1.04", L"1.05 NA"), NotTouched::None); // no region to tell
    EXPECT_EQ(CheckIdentity(54, 54, L"1.05 CN1", L"1.05 NA"), NotTouched::None);
}
