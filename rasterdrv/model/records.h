// Fixed-layout records of the raster engine: the settings record (DEVMODEW and its private
// part), the printer-data record and every record handed to the rendering library, together
// with the signatures of the rendering library's functions. All integers little-endian.
#pragma once
#include "rasterdrv/model/constants.h"
#include <cstddef>
#include <cstdint>

namespace vumo::rasterdrv {

// The public part of DEVMODEW, 220 bytes, laid out exactly as the engine passes it.
struct DevModeW {
    char16_t dmDeviceName[32];
    uint16_t dmSpecVersion;
    uint16_t dmDriverVersion;
    uint16_t dmSize;
    uint16_t dmDriverExtra;
    uint32_t dmFields;
    int16_t dmOrientation;
    int16_t dmPaperSize;
    int16_t dmPaperLength;
    int16_t dmPaperWidth;
    int16_t dmScale;
    int16_t dmCopies;
    int16_t dmDefaultSource;
    int16_t dmPrintQuality;
    int16_t dmColor;
    int16_t dmDuplex;
    int16_t dmYResolution;
    int16_t dmTTOption;
    int16_t dmCollate;
    char16_t dmFormName[32];
    uint16_t dmLogPixels;
    uint32_t dmBitsPerPel;
    uint32_t dmPelsWidth;
    uint32_t dmPelsHeight;
    uint32_t dmNup;
    uint32_t dmDisplayFrequency;
    uint32_t dmICMMethod;
    uint32_t dmICMIntent;
    uint32_t dmMediaType;
    uint32_t dmDitherType;
    uint32_t dmReserved1;
    uint32_t dmReserved2;
    uint32_t dmPanningWidth;
    uint32_t dmPanningHeight;
};
static_assert(sizeof(DevModeW) == kDmPublicBytes);
static_assert(offsetof(DevModeW, dmSpecVersion) == 64 && offsetof(DevModeW, dmSize) == 68);
static_assert(offsetof(DevModeW, dmFields) == 72 && offsetof(DevModeW, dmOrientation) == 76);
static_assert(offsetof(DevModeW, dmPrintQuality) == 90 && offsetof(DevModeW, dmCollate) == 100);
static_assert(offsetof(DevModeW, dmFormName) == 102 && offsetof(DevModeW, dmBitsPerPel) == 168);
static_assert(offsetof(DevModeW, dmNup) == 180 && offsetof(DevModeW, dmICMMethod) == kDmSize320);
static_assert(offsetof(DevModeW, dmMediaType) == 196 && offsetof(DevModeW, dmPanningWidth) == kDmSize400);

// The driver's settings: the public part directly followed by the private part.
struct DriverSettings {
    DevModeW dm;
    uint8_t priv[kDmPrivateBytes];
};
static_assert(sizeof(DriverSettings) == 412 && offsetof(DriverSettings, priv) == 220);

// The printer-data record (registry value "PrinterData", or the defaults).
struct PrinterData {
    uint16_t wVersion;
    uint16_t wSize;
    uint32_t dwFlags;
    uint32_t dwFreeMem;
    uint32_t dw12;
    uint32_t dw16;
    uint8_t ab20[16];
    uint16_t w36;
    uint16_t w38;
    uint8_t ab40[64];
};
static_assert(sizeof(PrinterData) == kPrinterDataBytes && offsetof(PrinterData, w36) == 36);

struct Rect32 {
    int32_t left, top, right, bottom;
};
static_assert(sizeof(Rect32) == 16);

// Bitmap descriptor of a source surface. The flags are 16 bits followed by two zero bytes.
struct BitmapDesc {
    int32_t cx;
    int32_t cy;
    uint32_t cjBits;
    int32_t lDelta;
    uint32_t iUniq;
    uint32_t iFormat;
    uint16_t fjBitmap;
    uint16_t wReserved;
};
static_assert(sizeof(BitmapDesc) == 28 && offsetof(BitmapDesc, fjBitmap) == 24);

// Colour translation record: this header, then cEntries 32-bit entries; pEntries points just
// behind the header.
struct XlateHeader {
    uint32_t iUniq;
    uint32_t flXlate;
    uint16_t iSrcType;
    uint16_t iDstType;
    uint32_t cEntries;
    uint64_t pEntries;
};
static_assert(sizeof(XlateHeader) == 24 && offsetof(XlateHeader, pEntries) == 16);

// Clip record: the more flag, then 804 bytes shaped as the engine's rectangle enumeration.
struct ClipRecord {
    uint32_t bMore;
    uint32_t c;
    Rect32 arcl[kClipBatch];
};
static_assert(sizeof(ClipRecord) == 808 && offsetof(ClipRecord, c) == 4);

struct ClipSummary {
    uint32_t iUniq;
    Rect32 rclBounds;
    uint8_t iDComplexity;
    uint8_t iFComplexity;
    uint8_t iMode;
    uint8_t fjOptions;
};
static_assert(sizeof(ClipSummary) == 24);

// Realised brush header; the pattern bits follow at 32, then the colour entries.
struct BrushHeader {
    uint32_t cx;
    uint32_t cy;
    uint32_t iFormat;
    uint32_t fjBitmap;
    uint32_t cColors;
    uint32_t offColors;
    uint32_t iHatch;
    uint32_t dwReserved;
};
static_assert(sizeof(BrushHeader) == 32);

// Path record: this header, then cPoints points of two 28.4 fixed-point values.
struct PathHeader {
    uint32_t bMore;
    uint32_t flags;
    uint32_t cPoints;
};
struct PointFix {
    int32_t x, y;
};
static_assert(sizeof(PathHeader) == 12 && sizeof(PointFix) == 8);

struct TextRecord {
    uint32_t cGlyphs;
    uint32_t flAccel;
    Rect32 rclBackground;
};
static_assert(sizeof(TextRecord) == 24);

struct GlyphPosRecord {
    int32_t x, y;
    int32_t xOrigin, yOrigin;
    int32_t cx, cy;
};
static_assert(sizeof(GlyphPosRecord) == 24);

// The rendering library's functions (one calling convention on x86_64).
using PFN_SplStartDoc = void* (*)(void* hPrinter, uint32_t dwJobId, const char16_t* pwszDocName,
                                  DriverSettings* pSettings);
using PFN_SplStartPage = int (*)(void* hDoc);
using PFN_SplEndPage = int (*)(void* hDoc);
using PFN_SplEndDoc = int (*)(void* hDoc);
using PFN_SlpCopyBits = void (*)(const BitmapDesc*, const XlateHeader*, const Rect32* prcl, const Rect32* prclSrc,
                                 const uint8_t* pBits, const ClipRecord*);
using PFN_SlpStretchBlt = PFN_SlpCopyBits;
using PFN_SlpBitBlt = void (*)(const uint32_t* pRop4, const BitmapDesc*, const XlateHeader*, const Rect32* prcl,
                               const Rect32* prclSrc, const uint8_t* pBits, const ClipRecord*);
using PFN_SlpPatCopy = void (*)(const uint32_t* pRop, const Rect32* prcl, const uint32_t* pColor,
                                const uint32_t* pComplexity, const BrushHeader* pBrush, const ClipRecord*);
using PFN_SlpTextOut = void (*)(const uint32_t* pColor, const ClipSummary*, const TextRecord*, const GlyphPosRecord*,
                                const uint8_t* pGlyphBits);
using PFN_SlpStrokePath = void (*)(const ClipSummary*, const uint32_t* pColor, const PathHeader*, const uint8_t* pZero1,
                                   const uint8_t* pZero2);
using PFN_SlpEscape = uint32_t (*)(const uint32_t* pEscape, const uint32_t* pcjIn, const void* pvIn, uint32_t* pcjOut,
                                   void* pvOut);
// The two further records of SlpStrokePath.
inline constexpr uint32_t kStrokeZeroRecordBytes = 8;

} // namespace vumo::rasterdrv
