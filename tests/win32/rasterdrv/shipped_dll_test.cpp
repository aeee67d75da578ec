// The shipped rasterdrv.dll itself under wine: the user-mode query, enabling the driver with
// its table, and the PDEV signature checks (no engine service is reached on these paths;
// wine's gdi32 has none).
#include "driver_host.h"
#include <gtest/gtest.h>
#include <string>

using namespace vumo::test;

namespace {

// Loads rasterdrv.dll, first the shipped build and then the copy beside the test, and puts both
// through the same contract check, so the two builds cannot drift apart unnoticed. The check calls
// the exports in the order a host would: query, enable, table entries, disable. The function table
// from a successful enable supplies the entry points for the later calls, so they depend on that
// step and on the module staying loaded. Failure is judged by return value plus last-error code.
std::wstring ShippedPath()
{
    // The build's own path, seen through wine's drive Z:.
    std::wstring path = L"Z:";
    // Each char is widened on its own, so this suits plain ASCII paths only. For example
    // "/b/x.dll" becomes "Z:\b\x.dll".
    for (const char* p = VUMO_SHIPPED_RASTERDRV; *p; ++p) path += wchar_t(*p == '/' ? '\\' : *p);
    return path;
}

// Runs the checks that every build of the driver must pass.
void CheckEntryContract(HMODULE hModule)
{
    const auto query =
        reinterpret_cast<PFN_QueryDriverInfo>(reinterpret_cast<void*>(GetProcAddress(hModule, "DrvQueryDriverInfo")));
    const auto enable =
        reinterpret_cast<PFN_EnableDriver>(reinterpret_cast<void*>(GetProcAddress(hModule, "DrvEnableDriver")));
    // A fatal assertion returns from this helper alone, so the calling test still reaches
    // FreeLibrary.
    ASSERT_TRUE(query && enable);

    // Two bytes cannot hold the four-byte answer. The call must report the needed size, 4, and
    // leave the 0xEE filler alone.
    BYTE small[2] = {0xEE, 0xEE};
    DWORD cbNeeded = 0xdeadbeef;
    // Clearing the last error before each failing call keeps a code left by an earlier call from
    // satisfying the check.
    SetLastError(0);
    EXPECT_FALSE(query(DRVQUERY_USERMODE, small, sizeof small, &cbNeeded));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(cbNeeded, 4u);
    EXPECT_EQ(small[0], 0xEE);
    DWORD dwUserMode = 0xdeadbeef;
    EXPECT_TRUE(query(DRVQUERY_USERMODE, &dwUserMode, sizeof dwUserMode, &cbNeeded));
    EXPECT_EQ(dwUserMode, 1u);
    SetLastError(0);
    EXPECT_FALSE(query(2, &dwUserMode, sizeof dwUserMode, &cbNeeded));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));

    DRVENABLEDATA ded{};
    SetLastError(0);
    EXPECT_FALSE(enable(0x10000, sizeof ded, &ded));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BAD_DRIVER_LEVEL));
    SetLastError(0);
    // The version is accepted here, so the size alone must cause the refusal: in a 64-bit build
    // the record takes 4 + 4 + 8 = 16 bytes, one more than 15.
    EXPECT_FALSE(enable(0x20000, 15, &ded));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BAD_DRIVER_LEVEL));
    ASSERT_TRUE(enable(0x20000, sizeof ded, &ded));
    EXPECT_EQ(ded.iDriverVersion, 0x30000u);
    // The table's order is compared as well as its content, so moving an entry in the driver fails
    // here even if every function is still present.
    const ULONG order[] = {INDEX_DrvEnablePDEV,    INDEX_DrvResetPDEV,     INDEX_DrvCompletePDEV,
                           INDEX_DrvDisablePDEV,   INDEX_DrvEnableSurface, INDEX_DrvDisableSurface,
                           INDEX_DrvDisableDriver, INDEX_DrvStartDoc,      INDEX_DrvEndDoc,
                           INDEX_DrvStartPage,     INDEX_DrvSendPage,      INDEX_DrvBitBlt,
                           INDEX_DrvStretchBlt,    INDEX_DrvCopyBits,      INDEX_DrvTextOut,
                           INDEX_DrvStrokePath,    INDEX_DrvFillPath,      INDEX_DrvStrokeAndFillPath,
                           INDEX_DrvRealizeBrush,  INDEX_DrvEscape,        INDEX_DrvGetGlyphMode};
    ASSERT_EQ(ded.c, 21u);
    for (ULONG i = 0; i < ded.c; ++i) {
        EXPECT_EQ(ded.pdrvfn[i].iFunc, order[i]) << i;
        EXPECT_NE(ded.pdrvfn[i].pfn, nullptr);
    }

    // A record that is not a PDEV: "DDSP" at the start only, then at the end only.
    const auto entry = [&](ULONG index) {
        // Returns null for an index the table lacks. The calls below do not test for that, so they
        // may only ask for indexes in the list above.
        for (ULONG i = 0; i < ded.c; ++i)
            if (ded.pdrvfn[i].iFunc == index) return reinterpret_cast<void*>(ded.pdrvfn[i].pfn);
        return static_cast<void*>(nullptr);
    };
    for (int variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE(variant);
        // 512 DWORDs make 2048 zeroed bytes; variant 0 marks offset 0 and variant 1 offset 2044.
        // One mark alone must not be enough.
        std::vector<DWORD> fake(512, 0);
        (variant == 0 ? fake.front() : fake.back()) = 0x50534444;
        const auto dhpdev = reinterpret_cast<DHPDEV>(fake.data());
        // The document and page calls take a surface, so the fake record reaches them through its
        // dhpdev.
        SURFOBJ so{};
        so.dhpdev = dhpdev;
        SetLastError(0);
        reinterpret_cast<PFN_CompletePDEV>(entry(INDEX_DrvCompletePDEV))(dhpdev, nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
        SetLastError(0);
        EXPECT_FALSE(reinterpret_cast<PFN_ResetPDEV>(entry(INDEX_DrvResetPDEV))(dhpdev, dhpdev));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
        SetLastError(0);
        EXPECT_EQ(reinterpret_cast<PFN_EnableSurface>(entry(INDEX_DrvEnableSurface))(dhpdev), nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
        SetLastError(0);
        EXPECT_FALSE(reinterpret_cast<PFN_StartDoc>(entry(INDEX_DrvStartDoc))(&so, const_cast<LPWSTR>(L"d"), 1));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
        SetLastError(0);
        EXPECT_FALSE(reinterpret_cast<PFN_Page>(entry(INDEX_DrvStartPage))(&so));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
        // This call returns nothing, so the untouched second DWORD stands as evidence. The vector
        // still owns the memory, and the driver must not free it.
        reinterpret_cast<PFN_DisablePDEV>(entry(INDEX_DrvDisablePDEV))(dhpdev); // ignored
        EXPECT_EQ(fake[1], 0u);
    }
    reinterpret_cast<VOID(APIENTRY*)()>(entry(INDEX_DrvDisableDriver))();
}

} // namespace

TEST(ShippedDll, AnswersTheQueryTheTableAndTheSignatureChecks)
{
    HMODULE h = LoadLibraryW(ShippedPath().c_str());
    ASSERT_NE(h, nullptr) << GetLastError();
    CheckEntryContract(h);
    FreeLibrary(h);
}

TEST(TestBuild, AnswersTheSameWay)
{
    // The full path selects the copy in the test's own directory instead of leaving the choice to
    // the DLL search order.
    HMODULE h = LoadLibraryW((ModuleDir() + L"rasterdrv.dll").c_str());
    ASSERT_NE(h, nullptr) << GetLastError();
    CheckEntryContract(h);
    FreeLibrary(h);
}
