// The device the settings describe: page forms, page size in dots, and the values of the
// GDIINFO and DEVINFO records the engine asks for.
#pragma once
#include "rasterdrv/model/records.h"
#include <cstdint>

namespace vumo::rasterdrv {

struct PageForm {
    int16_t dmPaperSize;
    int16_t dmPaperWidth; // tenths of a millimetre
    int16_t dmPaperLength;
    uint32_t dwUnused; // kept beside the form, not used here
    const char16_t* pwszName;
};

// Form by index; indexes the tables do not have fall back to form 0.
const PageForm& FormAt(uint32_t index);
// Copies form `index` into the settings' paper size, width, length and form name.
void ApplyForm(DriverSettings& s, uint32_t index, bool bSetPaperSize);

struct PageDots {
    int32_t cx, cy;
};
// Surface size: the media index's page, exchanged in landscape.
PageDots SurfaceSize(const DriverSettings& s);

// dmPrintQuality × dmScale / 100.
int32_t LogicalResolution(const DriverSettings& s);

// The GDIINFO values (all other fields 0).
struct DeviceCaps {
    uint32_t ulVersion, ulTechnology;
    int32_t lHorzSize, lVertSize; // negative: micrometres
    int32_t ulHorzRes, ulVertRes;
    uint32_t cBitsPixel, cPlanes, ulNumColors, flRaster;
    int32_t ulLogPixelsX, ulLogPixelsY;
    uint32_t flTextCaps;
    int32_t ulAspectX, ulAspectY, ulAspectXY;
    int32_t xStyleStep, yStyleStep, denStyleStep;
    int32_t cxPhys, cyPhys;
    uint32_t ulHTPatternSize, ulHTOutputFormat, flHTFlags;
};
DeviceCaps MakeDeviceCaps(const DriverSettings& s);

struct DeviceInfoValues {
    uint32_t flGraphicsCaps;
    uint32_t iDitherFormat;
    uint32_t iPaletteMode;
};
DeviceInfoValues MakeDeviceInfo(uint32_t dwWindowsMajor);

} // namespace vumo::rasterdrv
