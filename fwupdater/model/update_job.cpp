// The package half of the update job: preparing a run, the settings file, the image headers.
#include "fwupdater/model/update_job.h"
#include "fwupdater/model/package_format.h"
#include "fwupdater/model/settings_values.h"
#include "link/updater_catalogue.h"
#include "platform/file_read.h"
#include "platform/ini_file.h"
#include "platform/osinfo.h"
#include "platform/wide_text.h"
#include <algorithm>
#include <cwchar>
#include <cwctype>

namespace vumo::fwupdater {
namespace {

// The capacity counts the closing NUL, so 64 keeps at most 63 characters. It must be at least 1:
// with 0 the subtraction wraps and nothing is cut.
std::wstring Cut(std::wstring text, size_t capacity)
{
    if (text.size() > capacity - 1) text.resize(capacity - 1);
    return text;
}

// The text of `len` bytes at `offset`, ending early at a NUL or the end of the file; each
// byte is the character of the same value.
std::wstring TextAt(const std::vector<BYTE>& data, DWORD size, size_t offset, size_t len)
{
    std::wstring text;
    for (size_t i = offset; i < offset + len && i < size && data[i] != 0; ++i) text += wchar_t(data[i]);
    return text;
}

// Big-endian: bytes 0x12 0x34 give 0x1234. There is no bounds check here, so callers first
// establish with HasHeaderAt that a header lies there.
WORD Be16(const std::vector<BYTE>& data, size_t at)
{
    return WORD((data[at] << 8) | data[at + 1]);
}

// Whether a whole header lies at `offset` and starts with the magic.
bool HasHeaderAt(const std::vector<BYTE>& data, DWORD size, size_t offset)
{
    // The offset is compared first because the subtraction is unsigned and would wrap for an
    // offset past the end of the file.
    return offset <= size && size - offset >= HEADER_SIZE &&
        std::equal(std::begin(IMAGE_MAGIC), std::end(IMAGE_MAGIC), data.begin() + ptrdiff_t(offset));
}

// The value is matched whole, not by its low digit: 2 and 18 share a suffix, while 3 has its own
// and 19 falls to the default.
const wchar_t* Model26Suffix(BYTE variant)
{
    switch (variant) {
    case 2:
    case 18:
    case 34:
    case 50:
    case 66: return MODEL26_SUFFIX_STANDARD;
    case 3: return MODEL26_SUFFIX_3;
    case 4: return MODEL26_SUFFIX_4;
    case 5: return MODEL26_SUFFIX_5;
    case 6: return MODEL26_SUFFIX_6;
    case 17: return MODEL26_SUFFIX_17;
    default: return MODEL26_SUFFIX_OTHER;
    }
}

// Case-insensitive (ASCII letters) search of `needle` in `text`.
bool ContainsNoCase(const std::wstring& text, const std::wstring& needle)
{
    const auto lower = [](wchar_t c) { return (c >= L'A' && c <= L'Z') ? wchar_t(c + 32) : c; };
    return std::search(text.begin(), text.end(), needle.begin(), needle.end(),
                       [&](wchar_t a, wchar_t b) { return lower(a) == lower(b); }) != text.end();
}

// Reads the keys of the job's settings file and section.
class SettingsReader {
public:
    explicit SettingsReader(CUpdateJob& job) : m_job(job) { }

    std::wstring Text(const wchar_t* key, const std::wstring& fallback)
    {
        return platform::ReadProfileStringW(m_job.m_szSettingsFile, m_job.m_szSection, key, fallback,
                                            SETTINGS_VALUE_MAX);
    }
    // The fallback serves an absent key only; a key that is present goes to ParseProfileInt
    // whatever its text is. Costs two reads of the key when it exists.
    int Int(const wchar_t* key, int fallback)
    {
        return Present(key) ? ParseProfileInt(Text(key, std::wstring())) : fallback;
    }
    // Only the value 1 switches on; an absent key, 0 or 2 all mean off.
    bool Switch(const wchar_t* key) { return Int(key, 0) == 1; }
    // A file key: program directory + separator + value.
    std::wstring File(const wchar_t* key, const std::wstring& fallback) { return Join(Text(key, fallback)); }
    // A file key that stays empty when its value is empty.
    std::wstring OptionalFile(const wchar_t* key)
    {
        const std::wstring value = Text(key, std::wstring());
        return value.empty() ? value : Join(value);
    }
    // Three file keys whose first, when not empty, brings the other two (each defaulting to
    // its own name).
    void Companions(const wchar_t* key0, const wchar_t* key1, const wchar_t* key2, std::wstring& file0,
                    std::wstring& file1, std::wstring& file2)
    {
        // An empty first key leaves all three outputs as they were. LoadSettings relies on this
        // when it fills the same fields from two sets of keys.
        const std::wstring value = Text(key0, std::wstring());
        if (value.empty()) return;
        file0 = Join(value);
        file1 = File(key1, key1);
        file2 = File(key2, key2);
    }
    // An empty value still gives the directory and a separator, never an empty path. Use
    // OptionalFile where later code tests the path for being empty.
    std::wstring Join(const std::wstring& value) const
    {
        return m_job.m_szAppDir + wchar_t(platform::PathSeparator()) + value;
    }

private:
    bool Present(const wchar_t* key)
    {
        // The marker is passed as the fallback, so getting it back means that the key does not
        // exist. The control characters keep it apart from ordinary settings text.
        static const wchar_t kMissing[] = L"\x01missing\x01";
        return Text(key, kMissing) != kMissing;
    }
    CUpdateJob& m_job;
};

} // namespace

// Has to run before LoadSettings, which builds its paths from m_szAppDir and reads
// m_szSettingsFile. The host is used during the call only and is not kept.
bool CUpdateJob::Prepare(IJobHost& host, bool bTranslate)
{
    host.PrepareTranslation(bTranslate);
    m_szAppDir = host.ProgramDirectory();
    m_szSettingsFile = m_szAppDir + wchar_t(platform::PathSeparator()) + SETTINGS_FILE_NAME;
    m_hWnd = host.ProgressWindow();
    return platform::IsReadable(m_szSettingsFile);
}

bool CUpdateJob::LoadSettings(int nSection)
{
    wchar_t section[JOB_SHORT_TEXT_MAX];
    std::swprintf(section, JOB_SHORT_TEXT_MAX, SETTINGS_SECTION_PATTERN, nSection);
    m_szSection = section;
    if (nSection == 1) {
        // A package with a single unnumbered section is read from the fallback section.
        std::vector<BYTE> text;
        DWORD size = 0;
        std::wstring wide;
        // A plain text search over at most SETTINGS_FILE_TEXT_MAX bytes, without parsing section
        // lines. When the file cannot be read the text stays empty, the name is not found and the
        // fallback section is taken.
        if (ReadWholeFile(m_szSettingsFile, text, size))
            wide = platform::Utf8OrLatin1ToWide(
                std::string(text.begin(), text.begin() + std::min<size_t>(size, SETTINGS_FILE_TEXT_MAX)));
        if (!ContainsNoCase(wide, m_szSection)) m_szSection = SETTINGS_FALLBACK_SECTION;
    }

    // The reader looks up m_szSection at each call, so the section has to be settled before the
    // first key is read.
    SettingsReader ini(*this);
    ini.Companions(L"GenericPart0", L"GenericPart1", L"GenericImage", m_szGenericPart0, m_szGenericPart1,
                   m_szGenericImage);
    ini.Companions(L"AltPart0", L"AltPart1", L"AltImage", m_szAltPart0, m_szAltPart1, m_szAltImage);
    // Read after the AltPart0 set into the same fields: a non-empty AltPart0B replaces all three
    // paths, an empty one keeps those already found.
    ini.Companions(L"AltPart0B", L"AltPart1B", L"AltImageB", m_szAltPart0, m_szAltPart1, m_szAltImage);
    const std::wstring main0 = ini.Text(L"MainPart0", std::wstring());
    if (!main0.empty()) {
        m_szMainPart0 = ini.Join(main0);
        m_szMainPart1 = ini.File(L"MainPart1", L"MainPart1");
        m_szCardExtraFile = ini.OptionalFile(L"CardExtraFile");
    }
    std::wstring mainImage = ini.Text(L"MainImage", std::wstring());
    // MainImageAlt counts only when MainImage is empty. With both empty, m_szMainImage becomes the
    // bare program directory with a separator, and the readability test below decides.
    if (mainImage.empty()) mainImage = ini.Text(L"MainImageAlt", std::wstring());
    m_szMainImage = ini.Join(mainImage);
    m_szModelName = Cut(ini.Text(L"ModelName", L"ModelName"), JOB_SHORT_TEXT_MAX);
    // The cast keeps the low eight bits, so 257 in the settings would act as 1.
    m_nHeaderVariant = BYTE(ini.Int(L"HeaderVariant", 0));
    if (!platform::IsReadable(m_szMainImage)) return false;

    m_bSecondaryImage = ini.Switch(L"SecondaryImageOn");
    m_bShowCountdown = ini.Switch(L"ShowCountdown");
    m_bModelByName = ini.Switch(L"ModelByName");
    m_bFixedDelay = ini.Switch(L"FixedDelay");
    m_bTrySection2 = ini.Switch(L"TrySection2");
    // Read as hexadecimal. Zero means that no offset is configured, and FindMainHeader then uses
    // its built-in positions.
    m_dwHeaderOffset = ParseHexNumber(ini.Text(L"HeaderOffset", std::wstring()));
    if (m_bSecondaryImage) {
        m_szSecondaryPart0 = ini.File(L"SecondaryPart0", L"SecondaryPart0");
        m_szSecondaryPart1 = ini.File(L"SecondaryPart1", L"SecondaryPart1");
        m_szSecondaryImage = ini.File(L"SecondaryImage", L"SecondaryImage");
    }
    m_wSecondaryExtraWait = WORD(ini.Int(L"SecondaryWait", DEFAULT_SECONDARY_WAIT));
    m_wMainExtraWait = WORD(ini.Int(L"MainWait", DEFAULT_MAIN_WAIT));
    m_bTableChoice = ini.Switch(L"TableChoice");
    m_bRefuseDowngrade = ini.Switch(L"RefuseDowngrade");
    m_bNoRestartWait = ini.Switch(L"NoRestartWait");
    m_bNoReadyWait = ini.Switch(L"NoReadyWait");
    m_bSecondCpu = ini.Switch(L"SecondCpu");
    m_bShowVersion2 = ini.Switch(L"ShowVersion2");
    m_szCpu2Image = ini.OptionalFile(L"Cpu2Image");
    // ReadPackage opens this image whenever the switch is set and fails the whole package if it
    // cannot, so the switch is dropped when there is no path.
    if (m_szCpu2Image.empty()) m_bSecondCpu = false;
    m_bBootImages = ini.Switch(L"BootImagesOn");
    if (m_bBootImages) {
        m_szBootImageA = ini.OptionalFile(L"BootImageA");
        m_szBootImageB = ini.OptionalFile(L"BootImageB");
        // One of the two boot images is enough to keep the switch on; code that uses them must
        // allow for the other path being empty.
        if (m_szBootImageA.empty() && m_szBootImageB.empty()) m_bBootImages = false;
    }
    m_bDeviceLog = ini.Switch(L"DeviceLog");
    m_bNoRestartCommand = ini.Switch(L"NoRestartCommand");
    m_bMultiPrinter = ini.Switch(L"MultiPrinter");
    m_bEepromFile = ini.Switch(L"EepromFileOn");
    if (!m_bEepromFile) return true;
    m_wEepromAddr = ParseEepromAddress(ini.Text(L"EepromAddress", std::wstring()));
    m_szEepromFile = ini.OptionalFile(L"EepromFile");
    return true;
}

// ---- Reading the images -----------------------------------------------------------------

bool CUpdateJob::FindMainHeader(const std::vector<BYTE>& image, DWORD size, size_t& header) const
{
    // Picks a preferred position first: the low one for that variant, otherwise the configured
    // offset for models from HEADER_OFFSET_MIN_MODEL up, otherwise the main one. The choice
    // depends on m_dwModelSN, so the model has to be set before the call.
    header = HEADER_OFFSET_MAIN;
    if (m_nHeaderVariant == HEADER_VARIANT_LOW)
        header = HEADER_OFFSET_LOW;
    else if (m_dwModelSN >= HEADER_OFFSET_MIN_MODEL && m_dwHeaderOffset != 0)
        header = m_dwHeaderOffset;
    // When the magic is not at the preferred position, the main and then the low position are
    // tried. `header` is overwritten on the way, so its value means something only when the answer
    // is true.
    if (!HasHeaderAt(image, size, header)) header = HEADER_OFFSET_MAIN;
    if (!HasHeaderAt(image, size, header)) header = HEADER_OFFSET_LOW;
    return HasHeaderAt(image, size, header);
}

std::wstring CUpdateJob::MainImageVersion(const std::vector<BYTE>& image, DWORD size) const
{
    size_t header = 0;
    if (!FindMainHeader(image, size, header)) return {};
    return TextAt(image, size, header + HEADER_VERSION, HEADER_VERSION_LEN);
}

// Works in two steps: the model name from the settings gives provisional values, then the VID and
// PID of the image header confirm or replace them. LoadSettings must have succeeded before. A
// false answer does not undo the fields already filled.
bool CUpdateJob::ReadPackage()
{
    link::UpdaterModel model;
    // FindMainHeader below needs a model to decide about the configured offset, so the lookup by
    // name comes before the image is read. An unknown name leaves the fields unchanged.
    if (link::FindUpdaterModelByName(m_szModelName, false, model)) {
        m_dwModelSN = m_dwFileModelSN = model.dwModelSN;
        m_dwVidPid = m_dwFileVidPid = model.dwVidPid;
        m_szModelText = m_szFileModelText = model.szText;
    }
    const DWORD provisional = m_dwModelSN;

    std::vector<BYTE> image;
    DWORD size = 0;
    if (!ReadWholeFile(m_szMainImage, image, size)) return false;
    size_t header = 0;
    if (!FindMainHeader(image, size, header)) return false;

    // These values are taken now because `image` is reused for the other files further down.
    const WORD pid = Be16(image, header + HEADER_PID);
    const WORD waitA = Be16(image, header + HEADER_WAIT_A);
    const WORD waitB = Be16(image, header + HEADER_WAIT_B);
    std::wstring version = TextAt(image, size, header + HEADER_VERSION, HEADER_VERSION_LEN);
    // The suffix depends on the model found by name, not on the one the header gives later. A file
    // too short to hold the variant byte counts as variant 0 and gets the default suffix.
    if (provisional == MODEL_VARIANT_SUFFIX)
        version += Model26Suffix(size > IMAGE_VARIANT_BYTE ? image[IMAGE_VARIANT_BYTE] : 0);
    m_szFileVersion = Cut(version, JOB_SHORT_TEXT_MAX);
    // The VID fills the upper 16 bits and the PID the lower: 0x1234 and 0x0056 would give
    // 0x12340056.
    m_dwFileVidPid = (DWORD(link::VUMO_VID) << 16) + pid;

    m_szFileVersion2.clear();
    // Both the exact file size and a listed VID/PID are required. The text was cleared above, so
    // any other image leaves no second version from an earlier run.
    if (size == DUAL_BANK_IMAGE_SIZE &&
        std::find(std::begin(kDualBankVidPids), std::end(kDualBankVidPids), m_dwFileVidPid) !=
            std::end(kDualBankVidPids))
        m_szFileVersion2 = TextAt(image, size, header + DUAL_BANK_VERSION_OFFSET, DUAL_BANK_VERSION_LEN);

    // The choice follows the configured variant, not the position where the header was found, even
    // when FindMainHeader had to fall back.
    m_wMainWait = m_nHeaderVariant == HEADER_VARIANT_LOW ? waitA : waitB;

    // By name, the job's model comes from the settings and the file's model from the header, so
    // the two may differ. Lookups that fail keep the provisional values.
    if (m_bModelByName) {
        if (link::FindUpdaterModelByName(m_szModelName, true, model)) {
            m_dwModelSN = model.dwModelSN;
            m_szModelText = model.szText;
            m_dwVidPid = model.dwVidPid;
        }
        if (link::FindUpdaterModelByVidPid(m_dwFileVidPid, model)) {
            m_dwFileModelSN = model.dwModelSN;
            m_szFileModelText = model.szText;
        }
    } else {
        // Here the header decides and both sets end up equal. If its VID/PID is unknown, the model
        // number and text stay those found by name, while m_dwVidPid already holds the header's
        // value.
        m_dwVidPid = m_dwFileVidPid;
        if (link::FindUpdaterModelByVidPid(m_dwVidPid, model)) {
            m_dwModelSN = model.dwModelSN;
            m_szModelText = model.szText;
        }
        m_dwFileModelSN = m_dwModelSN;
        m_szFileModelText = m_szModelText;
    }

    if (m_bSecondaryImage) {
        if (!ReadWholeFile(m_szSecondaryPart0, image, size)) return false;
        // The order is the reverse of the main image's, low position first, and the configured
        // offset is not considered. The header comes from the first part file, not from
        // m_szSecondaryImage.
        header = HEADER_OFFSET_LOW;
        if (!HasHeaderAt(image, size, header)) header = HEADER_OFFSET_MAIN;
        if (!HasHeaderAt(image, size, header)) return false;
        m_szSecondaryVersion = TextAt(image, size, header + HEADER_VERSION, HEADER_VERSION_LEN);
        m_wSecondaryWait = Be16(image, header + HEADER_WAIT_A);
    }
    if (m_bSecondCpu) {
        if (!ReadWholeFile(m_szCpu2Image, image, size)) return false;
        // No magic is checked for this image; a file that ends before the offset gives an empty
        // version and is still accepted.
        m_szCpu2Version = TextAt(image, size, CPU2_VERSION_OFFSET, HEADER_VERSION_LEN);
    }
    if (!m_szAltImage.empty()) {
        if (!ReadWholeFile(m_szAltImage, image, size)) return false;
        m_szAltVersion = TextAt(image, size, ALT_VERSION_OFFSET, HEADER_VERSION_LEN);
    }
    return true;
}

bool CUpdateJob::ReadWholeFile(const std::wstring& path, std::vector<BYTE>& data, DWORD& size)
{
    constexpr size_t kPiece = 1u << 20;
    data.clear();
    size = 0;
    auto file = platform::OpenFileForReading(path);
    // The size is tested before the buffer is allocated, so an oversized file costs no memory.
    if (!file || file->Size() > PACKAGE_FILE_MAX) return false;
    const size_t total = size_t(file->Size());
    // The 10 extra zero bytes are not counted in `size`; bounds checks must use `size` and not
    // data.size().
    data.assign(total + 10, 0);
    // Reads pieces of at most 1 MiB: 2,500,000 bytes arrive as 1,048,576, 1,048,576 and 402,848 if
    // each read is filled. Shorter reads just take more rounds, and an empty file skips the loop
    // and succeeds with size 0.
    for (size_t done = 0; done < total;) {
        size_t got = 0;
        // A read that succeeds with no bytes counts as a failure; otherwise a file that shrank
        // meanwhile would keep the loop running forever.
        if (!file->Read(data.data() + done, std::min(kPiece, total - done), got) || got == 0) {
            data.clear();
            return false;
        }
        done += got;
    }
    size = DWORD(total);
    return true;
}

// An empty list answers false.
bool In(DWORD m, std::initializer_list<DWORD> list)
{
    return std::find(list.begin(), list.end(), m) != list.end();
}

// Only the printer's text is shortened: package "1.05" matches printer "1.05B", but package
// "1.050" matches nothing, having five characters against at most four. Two empty texts are equal.
bool SameFirstFour(const std::wstring& package, const std::wstring& printer)
{
    const std::wstring b = printer.substr(0, 4);
    // The lengths are compared first because std::equal reads as many characters from the
    // printer's text as the package has.
    return package.size() == b.size() &&
        std::equal(package.begin(), package.end(), b.begin(),
                   [](wchar_t x, wchar_t y) { return std::towlower(x) == std::towlower(y); });
}

PrinterRecord& CUpdateJob::PrinterAt(size_t index)
{
    if (m_printers.size() <= index) m_printers.resize(index + 1);
    return m_printers[index];
}

} // namespace vumo::fwupdater
