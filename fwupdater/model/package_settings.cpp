// The package settings dialog's reading and writing of one section.
#include "fwupdater/model/package_settings.h"
#include "fwupdater/model/settings_editor.h"
#include "link/updater_catalogue.h"
#include "platform/wide_text.h"
#include <algorithm>

namespace vumo::fwupdater {
namespace {

// Loads one section of the package settings file into fields, switches and table options, and
// writes them back. Load fills the members, the editing methods change them in memory, and the
// file changes only in Save. m_dwModelSN steers the rest: it decides which keys the alternative
// files use, which fields IsShown offers and which keys Save writes, so Load reads it first. The
// model predicates below are shared by IsShown and Save, which keeps the visible optional fields
// and the saved ones in step.
bool In(link::DWORD m, std::initializer_list<link::DWORD> list)
{
    return std::find(list.begin(), list.end(), m) != list.end();
}

const wchar_t* const kSwitchKeys[PS_COUNT] = {L"TableChoice", L"RefuseDowngrade", L"NoRestartWait", L"TrySection2",
                                              L"MultiPrinter"};

// Description texts keep no separator (it would end the file name part on reading) and no
// line break (the value must stay on its line); blanks at its ends do not survive reading.
std::wstring CleanDescription(std::wstring text)
{
    for (wchar_t& c : text)
        if (c == TABLE_OPTION_SEPARATOR || c == L'\r' || c == L'\n' || c == L'\t') c = L' ';
    // Keeps the span between the outer non-blanks: two blanks, "A B" and a blank give b = 2, e = 4
    // and three characters. A text of blanks alone becomes empty.
    const size_t b = text.find_first_not_of(L' '), e = text.find_last_not_of(L' ');
    return b == std::wstring::npos ? std::wstring() : text.substr(b, e - b + 1);
}

std::wstring BaseName(const std::wstring& path)
{
    // Either slash counts as a separator; a path without one is returned whole.
    const size_t at = path.find_last_of(L"/\\");
    return at == std::wstring::npos ? path : path.substr(at + 1);
}

} // namespace

bool IsCardExtraModel(link::DWORD m)
{
    return m == 37 || m == 38 || (m >= 42 && m <= 46) || (m >= 59 && m <= 62);
}
// These models keep their alternative files under the keys ending in B. The set shares no model
// with IsAltModel, whose models use the plain keys.
bool IsAltOverrideModel(link::DWORD m)
{
    return m == 35 || m == 48;
}
bool IsAltModel(link::DWORD m)
{
    return m == 41 || m == 57;
}
// Between 65 and 85 the ranges leave out 71, 77, 78 and 84.
bool IsHeaderOffsetModel(link::DWORD m)
{
    return In(m, {49, 50, 52, 53, 55}) || (m >= 65 && m <= 70) || (m >= 72 && m <= 76) || (m >= 79 && m <= 83) ||
        m == 85;
}

// A given section name takes precedence over the one made from nSection, but the number still
// decides whether Save writes TrySection2.
CPackageSettings::CPackageSettings(CSettingsFile& file, int nSection, std::wstring appDir, const std::wstring& section)
    : m_file(file),
      m_nSection(nSection),
      m_szSection(section.empty() ? SectionName(nSection) : section),
      m_szAppDir(std::move(appDir))
{
}

std::vector<std::wstring> CPackageSettings::ModelNames()
{
    std::vector<std::wstring> names;
    // Models count from 1 and list positions from 0, so the order must stay as it is: SelectModel
    // gets the model back by adding 1.
    for (link::DWORD m = 1; m <= link::UPDATER_MODEL_LAST; ++m)
        names.push_back(platform::Utf8ToWide(link::GetUpdaterModelInfo(m).szModelName));
    return names;
}

void CPackageSettings::Load()
{
    const std::wstring& s = m_szSection;
    m_dwModelSN = ServiceModelOf(m_file.Read(s, L"ModelName", SERVICE_DEFAULT_MODEL_NAME));
    m_dwBoundary = PACKAGE_MAIN_PARTS_BOUNDARY_INIT;
    // A number outside the range is moved to the nearest valid index. Save clamps again, as the
    // member may have changed since.
    m_nHeaderVariant = std::clamp(m_file.ReadInt(s, L"HeaderVariant", 0), 0, PACKAGE_VARIANT_COUNT - 1);

    m_fields[PF_MAIN_A] = m_file.Read(s, MainPartsShown() ? L"MainPart0" : L"MainImageAlt", L"");
    m_fields[PF_MAIN_B] = m_file.Read(s, L"MainPart1", L"");
    m_fields[PF_MAIN_C] = m_file.Read(s, L"MainImage", L"");
    m_fields[PF_CARD_EXTRA] = m_file.Read(s, L"CardExtraFile", L"");
    // The key set is chosen by the model read above. The texts go into the same three fields
    // either way.
    const bool over = IsAltOverrideModel(m_dwModelSN);
    m_fields[PF_ALT_PART0] = m_file.Read(s, over ? L"AltPart0B" : L"AltPart0", L"");
    m_fields[PF_ALT_PART1] = m_file.Read(s, over ? L"AltPart1B" : L"AltPart1", L"");
    m_fields[PF_ALT_IMAGE] = m_file.Read(s, over ? L"AltImageB" : L"AltImage", L"");
    m_fields[PF_HEADER_OFFSET] = m_file.Read(s, L"HeaderOffset", L"").substr(0, PACKAGE_HEADER_OFFSET_MAX);

    for (int i = 0; i < PS_COUNT; ++i) m_switches[size_t(i)] = m_file.ReadSwitch(s, kSwitchKeys[i]);
    m_options = ReadTableOptions(m_file, s, m_szAppDir, m_dwModelSN);
}

void CPackageSettings::SelectModel(int index)
{
    // Negative indexes are refused before the cast, which would turn them into large unsigned
    // numbers. Index 0 selects model 1.
    if (index < 0 || link::DWORD(index) >= link::UPDATER_MODEL_LAST) return;
    // The fields are not read again. A text loaded from AltPart0 for model 41 is saved under
    // AltPart0B after a change to model 35.
    m_dwModelSN = link::DWORD(index) + 1;
    m_dwBoundary = PACKAGE_MAIN_PARTS_BOUNDARY;
}

bool CPackageSettings::IsShown(PackageField field) const
{
    switch (field) {
    case PF_MAIN_A: return true;
    case PF_MAIN_B:
    case PF_MAIN_C: return MainPartsShown();
    case PF_CARD_EXTRA: return IsCardExtraModel(m_dwModelSN);
    case PF_ALT_PART0:
    case PF_ALT_PART1:
    case PF_ALT_IMAGE: return IsAltOverrideModel(m_dwModelSN) || IsAltModel(m_dwModelSN);
    case PF_HEADER_OFFSET: return IsHeaderOffsetModel(m_dwModelSN);
    default: return false;
    }
}

bool CPackageSettings::Save()
{
    const std::wstring& s = m_szSection;
    const link::DWORD m = m_dwModelSN;
    m_file.Write(s, L"ModelName", platform::Utf8ToWide(link::GetUpdaterModelInfo(m).szModelName));
    // Only one branch's keys are written; those of the other stay in the file as they were.
    if (m < PACKAGE_MAIN_PARTS_BOUNDARY) {
        m_file.Write(s, L"MainImageAlt", m_fields[PF_MAIN_A]);
    } else {
        m_file.Write(s, L"MainPart0", m_fields[PF_MAIN_A]);
        m_file.Write(s, L"MainPart1", m_fields[PF_MAIN_B]);
        m_file.Write(s, L"MainImage", m_fields[PF_MAIN_C]);
    }
    if (IsCardExtraModel(m)) m_file.Write(s, L"CardExtraFile", m_fields[PF_CARD_EXTRA]);
    if (IsAltOverrideModel(m) || IsAltModel(m)) {
        const bool over = IsAltOverrideModel(m);
        m_file.Write(s, over ? L"AltPart0B" : L"AltPart0", m_fields[PF_ALT_PART0]);
        m_file.Write(s, over ? L"AltPart1B" : L"AltPart1", m_fields[PF_ALT_PART1]);
        m_file.Write(s, over ? L"AltImageB" : L"AltImage", m_fields[PF_ALT_IMAGE]);
    }
    m_file.WriteInt(s, L"HeaderVariant", std::clamp(m_nHeaderVariant, 0, PACKAGE_VARIANT_COUNT - 1));
    for (int i = 0; i < PS_COUNT; ++i) {
        // TrySection2 belongs to section 1 alone, so saving another section leaves that key
        // untouched.
        if (i == PS_TRY_SECTION2 && m_nSection != 1) continue;
        m_file.WriteSwitch(s, kSwitchKeys[i], m_switches[size_t(i)]);
    }
    m_file.Write(s, L"HeaderOffset", m_fields[PF_HEADER_OFFSET].substr(0, PACKAGE_HEADER_OFFSET_MAX));

    // Every possible option key goes first, because the list may have shrunk: with three options
    // cut to one, the second and third keys would otherwise come back on the next Load.
    for (int n = TABLE_OPTION_FIRST; n < TABLE_OPTION_END; ++n) m_file.Delete(s, TableOptionKey(n));
    // Descriptions are cleaned here too, since those that came from Load have not passed through
    // SetDescription.
    for (size_t i = 0; i < m_options.size(); ++i)
        m_file.Write(s, TableOptionKey(int(i) + TABLE_OPTION_FIRST),
                     FormatTableOption(m_options[i].file, CleanDescription(m_options[i].description)));
    // Asked once at the end: a failed write does not stop the ones after it, so false can mean a
    // partly applied save.
    return !m_file.Failed();
}

bool CPackageSettings::AddOption(const std::wstring& path)
{
    // Keeps option numbers below TABLE_OPTION_END; Save would not delete keys beyond it.
    if (m_options.size() >= size_t(TABLE_OPTION_END - TABLE_OPTION_FIRST)) return false;
    TableOption option;
    option.n = int(m_options.size()) + TABLE_OPTION_FIRST;
    option.file = BaseName(path);
    option.description = TABLE_OPTION_NEW_DESCRIPTION;
    // The tag needs the full path, of which the option keeps only the file name.
    option.tag = ReadTableTag(path, m_dwModelSN);
    m_options.push_back(std::move(option));
    return true;
}

void CPackageSettings::SetDescription(size_t row, const std::wstring& text)
{
    if (row < m_options.size()) m_options[row].description = CleanDescription(text);
}

void CPackageSettings::RemoveOption(size_t row)
{
    if (row >= m_options.size()) return;
    m_options.erase(m_options.begin() + std::ptrdiff_t(row));
    // Closes the gap so that n again matches the key Save gives each row by its position.
    for (size_t i = 0; i < m_options.size(); ++i) m_options[i].n = int(i) + TABLE_OPTION_FIRST;
}

} // namespace vumo::fwupdater
