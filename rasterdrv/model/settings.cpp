// Printer-data defaults, the default DEVMODE and the merge of an application's settings.
#include "rasterdrv/model/settings.h"
#include "rasterdrv/model/device.h"
#include <algorithm>
#include <cstring>

namespace vumo::rasterdrv {

namespace {

// Builds the printer-data record and the device settings, and folds an application's record into
// those settings. MergeSettings expects `s` to arrive holding the defaults: it lays the
// application's bytes over a copy of them, then moves values into `s` field by field, replacing
// those out of range. Paper and media go through MergePaper, the other private bytes mostly
// through MergePrivate, and MediaIndex later turns the resulting media code into a page table
// index. The printer-data functions work independently of this path.
bool IsHomeCountry(int c)
{
    // Both ranges include their ends: 52 and 502 count as home, 49 and 60 do not.
    return c == 1 || c == 2 || (c >= 50 && c <= 59) || (c >= 500 && c <= 599);
}

void CopyName(char16_t (&dst)[32], const char16_t* src, size_t maxChars)
{
    // The whole array is cleared first, so a shorter name leaves no tail of the previous one and a
    // null source gives an empty name. The terminator survives only while maxChars stays below 32.
    std::fill(std::begin(dst), std::end(dst), u'\0');
    if (!src) return;
    for (size_t i = 0; i < maxChars && src[i]; ++i) dst[i] = src[i];
}

uint8_t& PrvByte(DriverSettings& s, uint32_t off)
{
    return s.priv[off];
}

// Both ends are included, so 0 to 4 copies five bytes. `toInclusive` must not be below `from`, or
// the unsigned length wraps.
void CopyPrv(DriverSettings& dst, const DriverSettings& src, uint32_t from, uint32_t toInclusive)
{
    std::memcpy(dst.priv + from, src.priv + from, toInclusive - from + 1);
}

} // namespace

PrinterData DefaultPrinterData(const PrinterDataInputs& in)
{
    PrinterData pd{};
    pd.wVersion = kPrinterDataVersion;
    pd.wSize = kPrinterDataBytes;
    if (!IsHomeCountry(in.nCountryCode)) pd.dwFlags |= kPrinterFlagForeignCountry;
    if (in.dwPrinterHT != 0) pd.dwFlags |= kPrinterFlagPrinterHalftones;
    if (in.uAnsiCodePage != 1252) pd.dwFlags |= kPrinterFlagNotAnsi1252;
    pd.dwFreeMem = kPrinterFreeMemDefault;
    // The product is formed in 64 bits because 4194304 KB would wrap to 0 in 32; it is capped at
    // 0xFFFFFC00, which is 4194303 KB. A result below the minimum is ignored and the default set
    // above stays.
    if (in.bHasFreeMem) {
        // Kilobytes to bytes; a value beyond 32 bits keeps the largest whole kilobyte count.
        const uint64_t bytes = std::min<uint64_t>(uint64_t(in.dwFreeMemKb) * 1024, 0xFFFFFC00u);
        if (bytes >= kPrinterFreeMemMinimum) pd.dwFreeMem = uint32_t(bytes);
    }
    pd.dw16 = kPrinterDataField16;
    return pd;
}

bool AcceptPrinterData(std::span<const uint8_t> bytes, PrinterData& out)
{
    if (bytes.empty() || bytes.size() > kPrinterDataMaxBytes) return false;
    // Starting from a zeroed record gives the missing tail of a short one defined values. `out` is
    // written only on success.
    PrinterData pd{};
    std::memcpy(&pd, bytes.data(), std::min<size_t>(bytes.size(), sizeof pd));
    out = pd;
    return true;
}

uint16_t PrvWord(const DriverSettings& s, uint32_t off)
{
    // Assembled from single bytes, so `off` may be odd and the host's byte order does not matter:
    // bytes 0x64, 0x00 give 100. `off + 1` must still lie inside the private part.
    return uint16_t(s.priv[off] | (s.priv[off + 1] << 8));
}

void SetPrvWord(DriverSettings& s, uint32_t off, uint16_t v)
{
    s.priv[off] = uint8_t(v);
    s.priv[off + 1] = uint8_t(v >> 8);
}

DriverSettings DefaultSettings(const char16_t* pwszDeviceName, bool bCjkUi)
{
    // Everything starts at zero, so private bytes not set below are 0 by default.
    DriverSettings s{};
    DevModeW& dm = s.dm;
    CopyName(dm.dmDeviceName, pwszDeviceName, kDeviceNameChars);
    dm.dmSpecVersion = kDmSpecVersion;
    dm.dmDriverVersion = kDmDriverVersion;
    dm.dmSize = kDmPublicBytes;
    dm.dmDriverExtra = kDmPrivateBytes;
    dm.dmFields = kDmFieldsDefault;
    dm.dmOrientation = kOrientPortrait;
    ApplyForm(s, 0, true);
    dm.dmScale = kScaleDefault;
    dm.dmCopies = 1;
    dm.dmDefaultSource = kSourceAuto;
    dm.dmPrintQuality = kResolution;
    dm.dmYResolution = kResolution;
    dm.dmColor = kColorColor;
    dm.dmDuplex = kDuplexSimplex;
    dm.dmTTOption = 1;
    dm.dmCollate = 1;
    dm.dmNup = 1;
    dm.dmICMMethod = kIcmMethodNone;
    dm.dmICMIntent = kIcmIntentDefault;
    dm.dmMediaType = kMediaTypeDefault;
    dm.dmDitherType = kDitherDefault;

    PrvByte(s, kPrvByte2) = 1;
    SetPrvWord(s, kPrvWord10, 100);
    SetPrvWord(s, kPrvWord24, 100);
    SetPrvWord(s, kPrvWord26, 7);
    std::memcpy(s.priv + kPrvText, kPrvTextDefault, sizeof kPrvTextDefault);
    std::memcpy(s.priv + kPrvFileName, kPrvFileNameDefault, sizeof kPrvFileNameDefault);
    SetPrvWord(s, kPrvLanguage, bCjkUi ? kPrvLanguageCjk : kPrvLanguageOther);
    SetPrvWord(s, kPrvWord132, 30);
    SetPrvWord(s, kPrvWord134, 100);
    SetPrvWord(s, 144, 5);
    SetPrvWord(s, 146, 5);
    SetPrvWord(s, 156, 9);
    SetPrvWord(s, 158, 9);
    PrvByte(s, kPrvByte176) = 5;
    PrvByte(s, kPrvByte178) = kPrvByte178Merged;
    return s;
}

namespace {

// Paper, form and media fields (the paper size bit is set in the working copy).
void MergePaper(const DriverSettings& work, DriverSettings& s)
{
    DevModeW& dm = s.dm;
    const uint8_t m = work.priv[kPrvMediaCode];
    if (m != 0) {
        // Media codes 4, 5 and 6 name forms 2 to 4, which this device does not have: they get
        // form 0 and keep their code.
        uint32_t form = 0;
        uint8_t code = m;
        switch (m) {
        case 2: form = 1; break;
        case 4:
        case 5: SetPrvWord(s, kPrvWord24, 100); break;
        case 6: break;
        // Codes without a case of their own are stored as 3 with form 0; an incoming 9, for
        // example, becomes 3.
        default: code = 3; break;
        }
        s.priv[kPrvMediaCode] = code;
        ApplyForm(s, form, false);
        dm.dmPaperSize = 0;
        dm.dmMediaType = 0;
        SetPrvWord(s, kPrvMediaSelector, 0);
        return;
    }
    const uint16_t sel = PrvWord(work, kPrvMediaSelector);
    if (dm.dmMediaType == kMediaType259 || dm.dmMediaType == kMediaType260) {
        // Selectors 10 and 16 name forms 3 and 4, which this device does not have: form 0.
        uint32_t form = 0;
        // The selector can replace the media type: type 260 with selector 4 becomes 271 on form 1,
        // while an unlisted selector gives 259 on form 0. The selector itself is stored unchanged
        // either way.
        switch (sel) {
        case 1: break;
        case 2: dm.dmMediaType = kMediaType260; break;
        case 4:
            dm.dmMediaType = kMediaType271;
            form = 1;
            break;
        case 10: dm.dmMediaType = kMediaType272; break;
        case 16: dm.dmMediaType = kMediaType273; break;
        default: dm.dmMediaType = kMediaType259; break;
        }
        ApplyForm(s, form, true);
        SetPrvWord(s, kPrvMediaSelector, sel);
        return;
    }
    ApplyForm(s, 0, true);
    dm.dmMediaType = kMediaTypeDefault;
    // Selector 8 is the one value kept here; others are reset to 0.
    SetPrvWord(s, kPrvMediaSelector, sel == 8 ? 8 : 0);
}

// The private part of the working copy, field by field.
void MergePrivate(const DriverSettings& work, DriverSettings& s)
{
    CopyPrv(s, work, 0, 4);
    CopyPrv(s, work, 12, 23);
    CopyPrv(s, work, 26, 31);
    CopyPrv(s, work, kPrvText, kPrvText + kPrvTextBytes - 1);
    // The last byte of each text field is forced to zero, so a field the application filled
    // completely still ends inside its own range.
    s.priv[kPrvText + kPrvTextBytes - 1] = 0;
    CopyPrv(s, work, kPrvFileName, kPrvFileName + kPrvFileNameBytes - 1);
    s.priv[kPrvFileName + kPrvFileNameBytes - 1] = 0;
    // Out-of-range values are replaced, not clamped: 3 in byte 168 becomes 0, not 2.
    for (uint32_t off : {168u, 175u}) s.priv[off] = work.priv[off] <= 2 ? work.priv[off] : 0;
    for (uint32_t off : {169u, 170u, 172u, 174u, 177u}) {
        const uint8_t v = work.priv[off];
        // Byte 169 falls back to 1 where the other switches fall back to 0, so a 7 there reads as
        // on.
        s.priv[off] = v <= 1 ? v : (off == 169 ? 1 : 0);
    }
    s.priv[171] = 0;
    CopyPrv(s, work, 173, 173);
    CopyPrv(s, work, 124, 124);
    CopyPrv(s, work, 126, 135);
    CopyPrv(s, work, 138, 143);
    CopyPrv(s, work, 144, 165);
    CopyPrv(s, work, 166, 167);
    CopyPrv(s, work, 179, 181);
    CopyPrv(s, work, 182, 185);
    CopyPrv(s, work, 186, 187);
    CopyPrv(s, work, 188, 191);
    s.priv[kPrvByte178] = kPrvByte178Merged;
}

} // namespace

bool MergeSettings(std::span<const uint8_t> app, DriverSettings& s)
{
    // No record counts as success and leaves even the device name alone. A refused record, by
    // contrast, has already replaced the name by the time false is returned, though no other field
    // has changed.
    if (app.empty()) return true;
    DevModeW head{};
    // `head` is zero-filled, so fields beyond the end of a short record read as 0 and the size
    // check below refuses one that stops before dmSize.
    std::memcpy(&head, app.data(), std::min(app.size(), sizeof head));

    // The device name first, then whether the record is one this device reads: the three
    // known sizes stand for the record versions they belong to, any other size needs its
    // version field, and a record that does not even cover its own header is none.
    CopyName(s.dm.dmDeviceName, head.dmDeviceName, kDeviceNameChars);
    const uint16_t size = head.dmSize;
    if (app.size() < offsetof(DevModeW, dmFields) || size < offsetof(DevModeW, dmFields)) return false;
    uint16_t spec = head.dmSpecVersion;
    if (size == kDmSize320)
        spec = kDmSpec320;
    else if (size == kDmSize400)
        spec = kDmSpec400;
    else if (size == kDmPublicBytes)
        spec = kDmSpecVersion;
    // Only sizes other than the three known ones can fail here through a zero version field:
    // dmSize 100 with dmSpecVersion 0 is refused, dmSize 220 with the same version is not.
    if (spec == 0) return false;

    // Working copy: the defaults with the application's public part over them.
    DriverSettings work = s;
    // The copy stops at the shortest of the declared size, the public part and the bytes present.
    // With dmSize 188 the ICM fields and those after them keep their defaults in `work`, so a flag
    // set for one of them merely copies the default back.
    const size_t cbPublic = std::min<size_t>({size, kDmPublicBytes, app.size()});
    std::memcpy(&work.dm, app.data(), cbPublic);
    work.dm.dmSpecVersion = s.dm.dmSpecVersion;
    work.dm.dmDriverVersion = s.dm.dmDriverVersion;
    work.dm.dmSize = s.dm.dmSize;
    work.dm.dmDriverExtra = s.dm.dmDriverExtra;
    if (work.dm.dmFields & kDmPaperSize) work.dm.dmPaperSize = kPaperPhoto;
    // The private part is taken only if versions and length match and all 192 bytes are present,
    // which for dmSize 220 means at least 412 bytes. It starts at the declared dmSize. Otherwise
    // `work.priv` keeps the defaults and the later private copies change nothing by themselves.
    if (head.dmDriverVersion == kDmDriverVersion && spec == kDmSpecVersion && head.dmDriverExtra == kDmPrivateBytes &&
        app.size() >= size_t(size) + kDmPrivateBytes)
        std::memcpy(work.priv, app.data() + size, kDmPrivateBytes);

    // Public fields the device takes over, each only when flagged.
    const DevModeW& w = work.dm;
    DevModeW& dm = s.dm;
    const uint32_t f = w.dmFields;
    if (f & kDmDefaultSource) dm.dmDefaultSource = w.dmDefaultSource;
    if (f & kDmOrientation) dm.dmOrientation = w.dmOrientation == kOrientLandscape ? kOrientLandscape : kOrientPortrait;
    if (f & kDmMediaType) dm.dmMediaType = w.dmMediaType;
    if (f & kDmScale) dm.dmScale = (w.dmScale >= 1 && w.dmScale <= kScaleMax) ? w.dmScale : kScaleDefault;
    // Out-of-range values go to a fixed fallback, not the nearest limit: both 0 and kCopiesMax + 1
    // give one copy.
    if (f & kDmCopies) dm.dmCopies = (w.dmCopies >= 1 && w.dmCopies <= kCopiesMax) ? w.dmCopies : 1;
    if (f & kDmIcmMethod) dm.dmICMMethod = w.dmICMMethod;
    if (f & kDmIcmIntent) dm.dmICMIntent = w.dmICMIntent;
    // Either flag sets both resolutions to the device's own; the requested numbers are not used.
    if (f & (kDmPrintQuality | kDmYResolution)) {
        dm.dmPrintQuality = kResolution;
        dm.dmYResolution = kResolution;
    }
    if (f & kDmColor) dm.dmColor = w.dmColor == kColorColor ? kColorColor : kColorMono;
    if (f & kDmDuplex) {
        dm.dmDuplex = (w.dmDuplex >= 1 && w.dmDuplex <= kDuplexMax) ? w.dmDuplex : kDuplexSimplex;
        // The application's dmFields is not copied as a whole, so the bit has to be added to the
        // default flags here.
        dm.dmFields |= kDmDuplex;
    }
    if (f & kDmCollate) {
        dm.dmCollate = (w.dmCollate == 0 || w.dmCollate == 1) ? w.dmCollate : 0;
        dm.dmFields |= kDmCollate;
    }

    CopyPrv(s, work, kPrvByte8, kPrvByte9);
    CopyPrv(s, work, kPrvWord10, kPrvWord10 + 1);
    // This must precede MergePaper, which resets the same word to 100 for media codes 4 and 5;
    // copying it afterwards would bring the application's value back.
    CopyPrv(s, work, kPrvWord24, kPrvWord24 + 1);
    // Cleared so that a record without the paper size flag does not carry a media code over;
    // MergePaper sets it again when the working copy has one.
    s.priv[kPrvMediaCode] = 0;

    if (f & kDmPaperSize) {
        MergePaper(work, s);
    } else {
        ApplyForm(s, 0, true);
        dm.dmFields |= kDmFieldsForm;
    }
    MergePrivate(work, s);
    return true;
}

// The index is not the form number: codes 4 and 5 yield index 1 although MergePaper applies form 0
// for them. Codes 0 and 3 yield index 0.
uint32_t MediaIndex(const DriverSettings& s)
{
    // Code 6 names media index 4, which the page table does not have: index 0.
    switch (s.priv[kPrvMediaCode]) {
    case 2:
    case 4:
    case 5: return 1;
    default: return 0;
    }
}

} // namespace vumo::rasterdrv
