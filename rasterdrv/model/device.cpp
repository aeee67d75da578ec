// Page forms, page sizes and the device capability values.
#include "rasterdrv/model/device.h"
#include "rasterdrv/model/settings.h"
#include <algorithm>

namespace vumo::rasterdrv {

namespace {

// Turns the settings into the numbers the engine asks for. Two tables hold the forms and the page
// size for each media index, and lookups outside them use entry 0. The capability record draws on
// SurfaceSize and LogicalResolution, so changes of orientation and scale reach it through the
// settings alone; nothing is cached.
constexpr PageForm kForms[kFormCount] = {
    {kPaperPhoto, 1057, 1540, 3, u"Vumo 4x6 Photo Paper"},
    {kPaperSticker, 1060, 1543, 2, u"Vumo 4x6 Sticker 1X1"},
};

constexpr PageDots kPages[kMediaIndexCount] = {
    {kPageDotsWidth, kPageDotsHeight},
    {kPageDotsWidth, kPageDotsHeight},
};

} // namespace

const PageForm& FormAt(uint32_t index)
{
    return kForms[index < kFormCount ? index : 0];
}

void ApplyForm(DriverSettings& s, uint32_t index, bool bSetPaperSize)
{
    const PageForm& form = FormAt(index);
    if (bSetPaperSize) s.dm.dmPaperSize = form.dmPaperSize;
    s.dm.dmPaperWidth = form.dmPaperWidth;
    s.dm.dmPaperLength = form.dmPaperLength;
    std::fill(std::begin(s.dm.dmFormName), std::end(s.dm.dmFormName), u'\0');
    // Leaves room for the NUL the fill put there; a longer name is cut.
    for (size_t i = 0; i + 1 < std::size(s.dm.dmFormName) && form.pwszName[i]; ++i)
        s.dm.dmFormName[i] = form.pwszName[i];
}

PageDots SurfaceSize(const DriverSettings& s)
{
    const uint32_t index = MediaIndex(s);
    PageDots page = kPages[index < kMediaIndexCount ? index : 0];
    if (s.dm.dmOrientation == kOrientLandscape) std::swap(page.cx, page.cy);
    return page;
}

int32_t LogicalResolution(const DriverSettings& s)
{
    // Quality 300 at scale 50 gives 150; a remainder is dropped.
    return int32_t(s.dm.dmPrintQuality) * s.dm.dmScale / 100;
}

DeviceCaps MakeDeviceCaps(const DriverSettings& s)
{
    DeviceCaps c{};
    const int32_t quality = s.dm.dmPrintQuality;
    const PageDots page = SurfaceSize(s);
    c.ulVersion = kGdiInfoVersion;
    c.ulTechnology = kTechRasterPrinter;
    // Tenths of a millimetre times 100 are micrometres, negative by the GDI rule: 1057 becomes
    // -105700.
    c.lHorzSize = -100 * int32_t(s.dm.dmPaperWidth);
    c.lVertSize = -100 * int32_t(s.dm.dmPaperLength);
    // Turned like the dots, or the two sizes would disagree on which way the page lies.
    if (s.dm.dmOrientation == kOrientLandscape) std::swap(c.lHorzSize, c.lVertSize);
    c.ulHorzRes = c.cxPhys = page.cx;
    c.ulVertRes = c.cyPhys = page.cy;
    c.cBitsPixel = kBitsPixel;
    c.cPlanes = 1;
    c.ulNumColors = kNumColors;
    c.ulLogPixelsX = c.ulLogPixelsY = LogicalResolution(s);
    c.flTextCaps = kTextCaps;
    c.ulAspectX = c.ulAspectY = quality;
    // Quality times the square root of 2, the diagonal: 300 gives 424.
    c.ulAspectXY = quality * 1414 / 1000;
    c.xStyleStep = c.yStyleStep = 1;
    c.denStyleStep = quality / 25;
    c.ulHTPatternSize = kHTPatternSize;
    c.ulHTOutputFormat = kHTFormat24;
    c.flHTFlags = kHTFlagBlackDye;
    return c;
}

DeviceInfoValues MakeDeviceInfo(uint32_t dwWindowsMajor)
{
    return {dwWindowsMajor < 6 ? kGraphicsCapsBeforeV6 : 0u, kDitherFormat24, kPaletteRgb};
}

} // namespace vumo::rasterdrv
