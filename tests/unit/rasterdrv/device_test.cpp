// GDIINFO and DEVINFO values of the device.
#include "rasterdrv/model/device.h"
#include "rasterdrv/model/settings.h"
#include <gtest/gtest.h>

using namespace vumo::rasterdrv;

TEST(DeviceCaps, PortraitPhotoPage)
{
    const DeviceCaps c = MakeDeviceCaps(DefaultSettings(u"d", false));
    EXPECT_EQ(c.ulVersion, 0x5000u);
    EXPECT_EQ(c.ulTechnology, 2u);
    EXPECT_EQ(c.lHorzSize, -105700);
    EXPECT_EQ(c.lVertSize, -154000);
    EXPECT_EQ(c.ulHorzRes, 1212);
    EXPECT_EQ(c.ulVertRes, 1818);
    EXPECT_EQ(c.cxPhys, 1212);
    EXPECT_EQ(c.cyPhys, 1818);
    EXPECT_EQ(c.cBitsPixel, 24u);
    EXPECT_EQ(c.cPlanes, 1u);
    EXPECT_EQ(c.ulNumColors, 8u);
    EXPECT_EQ(c.ulLogPixelsX, 300);
    EXPECT_EQ(c.ulLogPixelsY, 300);
    EXPECT_EQ(c.flTextCaps, 0x19F7u);
    EXPECT_EQ(c.ulAspectX, 300);
    // The diagonal of 300 by 300 is 424.26, cut to a whole number.
    EXPECT_EQ(c.ulAspectXY, 424);
    EXPECT_EQ(c.xStyleStep, 1);
    EXPECT_EQ(c.denStyleStep, 12);
    EXPECT_EQ(c.ulHTPatternSize, 15u);
    EXPECT_EQ(c.ulHTOutputFormat, 6u);
    EXPECT_EQ(c.flHTFlags, 2u);
}

TEST(DeviceCaps, LandscapeStickerAtHalfScale)
{
    DriverSettings s = DefaultSettings(u"d", false);
    s.dm.dmOrientation = kOrientLandscape;
    s.dm.dmScale = 50;
    // Orientation and scale are set before the form is applied, and the capabilities are computed
    // last, from the finished settings.
    ApplyForm(s, 1, true);
    const DeviceCaps c = MakeDeviceCaps(s);
    EXPECT_EQ(c.lHorzSize, -154300);
    EXPECT_EQ(c.lVertSize, -106000);
    EXPECT_EQ(c.ulHorzRes, 1818);
    EXPECT_EQ(c.ulVertRes, 1212);
    EXPECT_EQ(c.cxPhys, 1818);
    // A scale of 50 halves the logical resolution from 300 to 150. The pixel counts stay at full
    // size and merely change places for landscape.
    EXPECT_EQ(c.ulLogPixelsX, 150);
    EXPECT_EQ(LogicalResolution(s), 150);
}

TEST(DeviceInfo, GraphicsCapsDependOnTheWindowsVersion)
{
    // The flag is set for major version 5 and gone from 6 on, as far as these two values show.
    EXPECT_EQ(MakeDeviceInfo(5).flGraphicsCaps, 0x2000u);
    EXPECT_EQ(MakeDeviceInfo(6).flGraphicsCaps, 0u);
    EXPECT_EQ(MakeDeviceInfo(10).iDitherFormat, 5u);
    EXPECT_EQ(MakeDeviceInfo(10).iPaletteMode, 4u);
}

TEST(Forms, IndexesBeyondTheTableGiveFormZero)
{
    EXPECT_EQ(FormAt(1).dmPaperSize, 514);
    EXPECT_EQ(FormAt(2).dmPaperSize, 513);
    // An index past the table is not an error; it falls back to a form that exists.
    EXPECT_EQ(FormAt(4).dmPaperSize, 513);
}
