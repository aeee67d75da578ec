// Named constants of the raster engine: settings fields, printer-data values, forms, device
// capabilities, raster operations and the names of the rendering library and its functions.
#pragma once
#include <cstdint>

namespace vumo::rasterdrv {

// ---- PDEV --------------------------------------------------------------------------------
// "DDSP" read as a little-endian 32-bit number, at both ends of every PDEV.
inline constexpr uint32_t kPdevSignature = 0x50534444;
inline constexpr uint32_t kPdevHeapInitialSize = 8 * 1024;

// PDEV state flags.
inline constexpr uint32_t kStateDocStarted = 1u << 2;
inline constexpr uint32_t kStateInvertingRop = 1u << 5;
inline constexpr uint32_t kStatePageStarted = 1u << 14;
inline constexpr uint32_t kStatePageOpen = 1u << 15;
inline constexpr uint32_t kStateResetInDoc = 1u << 20;
// Document state a new PDEV takes over when the old one is reset inside a document.
inline constexpr uint32_t kStateCarriedOnReset =
    (1u << 2) | (1u << 8) | (1u << 14) | (1u << 16) | (1u << 19) | (1u << 24);
// Every bit that belongs to the document rather than to the device.
inline constexpr uint32_t kStateDocument =
    kStateCarriedOnReset | kStatePageOpen | kStateResetInDoc | kStateInvertingRop;

// ---- Driver --------------------------------------------------------------------------------
inline constexpr uint32_t kEngineVersionMin = 0x20000;
// The display driver interface of NT 5; the minimum above is that of NT 4.
inline constexpr uint32_t kDriverVersion = 0x30000;
inline constexpr uint32_t kDriverEnableDataMin = 16;
inline constexpr uint32_t kQueryUserMode = 1;

// ---- Printer registry values and the printer-data record ---------------------------------
inline constexpr char16_t kValuePrinterDataSize[] = u"PrinterDataSize";
inline constexpr char16_t kValuePrinterData[] = u"PrinterData";
inline constexpr char16_t kValueFreeMem[] = u"FreeMem";
inline constexpr char16_t kValuePrinterHT[] = u"PrinterHT";

inline constexpr uint16_t kPrinterDataVersion = 0x500;
inline constexpr uint16_t kPrinterDataBytes = 104;
// A "PrinterData" record larger than this is not believed: the defaults are used.
inline constexpr uint32_t kPrinterDataMaxBytes = 4096;
inline constexpr uint32_t kPrinterFreeMemDefault = 102400;
inline constexpr uint32_t kPrinterFreeMemMinimum = 103424;
inline constexpr uint32_t kPrinterDataField16 = 240;
inline constexpr uint32_t kPrinterFlagForeignCountry = 1u << 0;
inline constexpr uint32_t kPrinterFlagPrinterHalftones = 1u << 1;
inline constexpr uint32_t kPrinterFlagNotAnsi1252 = 1u << 2;

// ---- DEVMODE -------------------------------------------------------------------------------
inline constexpr uint16_t kDmSpecVersion = 0x401;
inline constexpr uint16_t kDmDriverVersion = 0x500;
// The size of a Unicode DEVMODE; with the private bytes the whole record is 412.
inline constexpr uint16_t kDmPublicBytes = 220;
inline constexpr uint16_t kDmPrivateBytes = 192;
// 188 bytes end before dmICMMethod, so such a record has no colour management, media type or
// dither fields.
inline constexpr uint16_t kDmSize320 = 188; // record sizes accepted from applications
// 212 bytes hold those fields but not the two panning ones at the end.
inline constexpr uint16_t kDmSize400 = 212;
inline constexpr uint16_t kDmSpec320 = 0x320;
inline constexpr uint16_t kDmSpec400 = 0x400;
// dmDeviceName has 32 characters; the last is left for the NUL.
inline constexpr uint32_t kDeviceNameChars = 31;

// dmFields bits.
inline constexpr uint32_t kDmOrientation = 0x00000001;
inline constexpr uint32_t kDmPaperSize = 0x00000002;
inline constexpr uint32_t kDmPaperLength = 0x00000004;
inline constexpr uint32_t kDmPaperWidth = 0x00000008;
inline constexpr uint32_t kDmScale = 0x00000010;
inline constexpr uint32_t kDmCopies = 0x00000100;
inline constexpr uint32_t kDmDefaultSource = 0x00000200;
inline constexpr uint32_t kDmPrintQuality = 0x00000400;
inline constexpr uint32_t kDmColor = 0x00000800;
inline constexpr uint32_t kDmDuplex = 0x00001000;
inline constexpr uint32_t kDmYResolution = 0x00002000;
inline constexpr uint32_t kDmCollate = 0x00008000;
inline constexpr uint32_t kDmFormName = 0x00010000;
inline constexpr uint32_t kDmIcmMethod = 0x00800000;
inline constexpr uint32_t kDmIcmIntent = 0x01000000;
inline constexpr uint32_t kDmMediaType = 0x02000000;
// Sets each bit named above and also 0x40, 0x4000 and 0x04000000, which have no name here.
inline constexpr uint32_t kDmFieldsDefault = 0x0781FF5F;
// 0x1000E: the four members that ApplyForm can fill from a form, which must agree with one
// another.
inline constexpr uint32_t kDmFieldsForm = kDmPaperSize | kDmPaperLength | kDmPaperWidth | kDmFormName;

inline constexpr int16_t kOrientPortrait = 1;
inline constexpr int16_t kOrientLandscape = 2;
// A percentage: at 300 dots per inch, 100 gives a logical resolution of 300 and the maximum of
// 1000 gives 3000.
inline constexpr int16_t kScaleDefault = 100;
inline constexpr int16_t kScaleMax = 1000;
inline constexpr int16_t kCopiesMax = 99;
inline constexpr int16_t kSourceAuto = 7;
inline constexpr int16_t kResolution = 300;
inline constexpr int16_t kColorMono = 1;
inline constexpr int16_t kColorColor = 2;
inline constexpr int16_t kDuplexSimplex = 1;
inline constexpr int16_t kDuplexMax = 3;
inline constexpr uint32_t kIcmMethodNone = 1;
inline constexpr uint32_t kIcmIntentDefault = 3;
inline constexpr uint32_t kDitherDefault = 1;

// dmMediaType values.
inline constexpr uint32_t kMediaTypeDefault = 270;
inline constexpr uint32_t kMediaType259 = 259;
inline constexpr uint32_t kMediaType260 = 260;
inline constexpr uint32_t kMediaType271 = 271;
inline constexpr uint32_t kMediaType272 = 272;
inline constexpr uint32_t kMediaType273 = 273;

// Offsets inside the 192-byte private part.
inline constexpr uint32_t kPrvByte2 = 2;
inline constexpr uint32_t kPrvByte8 = 8;
inline constexpr uint32_t kPrvByte9 = 9;
inline constexpr uint32_t kPrvWord10 = 10;
inline constexpr uint32_t kPrvWord24 = 24;
inline constexpr uint32_t kPrvWord26 = 26;
inline constexpr uint32_t kPrvText = 32;
// 52 bytes from offset 32 end at 84, where the file name starts; growing the text would run into
// it.
inline constexpr uint32_t kPrvTextBytes = 52;
inline constexpr uint32_t kPrvFileName = 84;
inline constexpr uint32_t kPrvFileNameBytes = 40;
inline constexpr uint32_t kPrvMediaCode = 125;
inline constexpr uint32_t kPrvLanguage = 126;
inline constexpr uint32_t kPrvWord132 = 132;
inline constexpr uint32_t kPrvWord134 = 134;
inline constexpr uint32_t kPrvMediaSelector = 136;
inline constexpr uint32_t kPrvByte176 = 176;
inline constexpr uint32_t kPrvByte178 = 178;
// Takes 17 of the 52 bytes with its NUL; both defaults are single-byte text, unlike the form
// names.
inline constexpr char kPrvTextDefault[] = "Vumo's customer!";
inline constexpr char kPrvFileNameDefault[] = "Vumo.oct";
inline constexpr uint16_t kPrvLanguageCjk = 1;
inline constexpr uint16_t kPrvLanguageOther = 3;
inline constexpr uint8_t kPrvByte178Merged = 40;

// ---- Forms and pages ------------------------------------------------------------------------
inline constexpr uint32_t kFormCount = 2;
inline constexpr int16_t kPaperPhoto = 513;
inline constexpr int16_t kPaperSticker = 514;
inline constexpr uint32_t kMediaIndexCount = 2;
inline constexpr int32_t kPageDotsWidth = 1212;
// At 300 dots per inch the page is 4.04 by 6.06 inches.
inline constexpr int32_t kPageDotsHeight = 1818;

// ---- GDIINFO and DEVINFO ------------------------------------------------------------------
inline constexpr uint32_t kGdiInfoVersion = 0x5000;
inline constexpr uint32_t kGdiInfoMaxBytes = 320;
inline constexpr uint32_t kTechRasterPrinter = 2;
inline constexpr uint32_t kBitsPixel = 24;
inline constexpr uint32_t kNumColors = 8;
inline constexpr uint32_t kTextCaps = 0x19F7;
inline constexpr uint32_t kHTPatternSize = 15;
// Halftone formats have their own numbering: 24 bits is 6 here but 5 as a bitmap format.
inline constexpr uint32_t kHTFormat24 = 6;
inline constexpr uint32_t kHTFlagBlackDye = 2;
inline constexpr uint32_t kGraphicsCapsBeforeV6 = 0x2000;
inline constexpr uint32_t kDitherFormat24 = 5;
inline constexpr uint32_t kPaletteRgb = 4;
// Bits 0, 1, 3, 5, 6, 7 and 10: BitBlt, StretchBlt, TextOut, StrokePath, FillPath,
// StrokeAndFillPath and CopyBits.
inline constexpr uint32_t kSurfaceHooks = 0x4EB;

// ---- Bitmap formats (engine codes) ---------------------------------------------------------
inline constexpr uint32_t kBmf1 = 1, kBmf4 = 2, kBmf8 = 3, kBmf16 = 4, kBmf24 = 5, kBmf32 = 6;
inline constexpr uint16_t kBmfTopDown = 1;

// ---- Drawing --------------------------------------------------------------------------------
inline constexpr uint32_t kClipBatch = 50;
inline constexpr uint8_t kClipTrivial = 0;
inline constexpr uint8_t kClipRect = 1;
// The codes are not consecutive: 2 is skipped.
inline constexpr uint8_t kClipComplex = 3;
// This and the next are the Windows PATINVERT and PATCOPY operations.
inline constexpr uint32_t kRopPatFill5A = 0x005A0049;
inline constexpr uint32_t kRopPatFillF0 = 0x00F00021;
// From this number up a brush record carries pattern rows.
inline constexpr uint32_t kHatchPatternFirst = 6;
// Also at or above the first pattern number, so StandByBrush writes its header directly instead of
// asking for rows.
inline constexpr uint32_t kHatchSolidStandBy = 0xFFFFFFFF;
inline constexpr uint32_t kSolidColorNone = 0xFFFFFFFF;
inline constexpr uint16_t kPalIndexed = 1;
inline constexpr uint16_t kPalRgb = 4;
inline constexpr uint32_t kFontRasterGlyphs = 1; // FONTOBJ flFontType bit 0
inline constexpr uint32_t kPathCurves = 0x3;     // PO_BEZIERS | PO_ELLIPSE
// Mix codes count from 1 as R2_ values do: 11 leaves the destination alone, 4 writes the inverted
// pen.
inline constexpr uint32_t kMixNop = 11;
inline constexpr uint32_t kMixNotCopyPen = 4;
inline constexpr uint32_t kEscapeQuerySupport = 8;
inline constexpr uint32_t kEscapePostScriptData = 37;
inline constexpr uint32_t kGlyphModeBits = 1;

// ---- The rendering library ----------------------------------------------------------------
inline constexpr char16_t kRenderLibSubDir[] = u"\\spool\\drivers\\x64\\3\\";
inline constexpr char16_t kRenderLibName[] = u"VumUmqbl.dll";
inline constexpr char kFnStartDoc[] = "SplStartDoc";
inline constexpr char kFnStartPage[] = "SplStartPage";
inline constexpr char kFnEndPage[] = "SplEndPage";
inline constexpr char kFnEndDoc[] = "SplEndDoc";
// The names from here on begin with Slp, the document ones above with Spl; an export is found by
// exact spelling.
inline constexpr char kFnBitBlt[] = "SlpBitBlt";
inline constexpr char kFnCopyBits[] = "SlpCopyBits";
inline constexpr char kFnStretchBlt[] = "SlpStretchBlt";
inline constexpr char kFnPatCopy[] = "SlpPatCopy";
inline constexpr char kFnTextOut[] = "SlpTextOut";
inline constexpr char kFnStrokePath[] = "SlpStrokePath";
inline constexpr char kFnEscape[] = "SlpEscape";

} // namespace vumo::rasterdrv
