// The settings editor's reading and writing of one section.
#include "fwupdater/model/settings_editor.h"
#include "fwupdater/model/package_format.h"
#include "link/updater_catalogue.h"
#include <algorithm>
#include <cwctype>

namespace vumo::fwupdater {
namespace {

// Holds one section's settings in memory between a Load and a Save, addressed by dialog control
// ids. The values sit in m_switches and m_files at the same positions as their rows in
// kEditorSwitches and kEditorFiles, and IndexOf turns an id into that position, or -1. Load must
// come before Save: it supplies the model number that decides which file keys are written, and
// without it Save would put empty names and zero waits over the section.
template <typename Table> int IndexOf(const Table& table, int id)
{
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].id == id) return int(i);
    return -1;
}

// File returns a reference, so an unknown id needs an empty string that outlives the call.
const std::wstring kNoText;

} // namespace

link::DWORD ServiceModelOf(const std::wstring& modelName)
{
    link::UpdaterModel model;
    if (link::FindUpdaterModelByName(modelName, true, model)) return model.dwModelSN;
    link::FindUpdaterModelByName(SERVICE_DEFAULT_MODEL_NAME, true, model);
    return model.dwModelSN;
}

// The editor keeps only a reference to file, which must outlive it.
CSettingsEditor::CSettingsEditor(CSettingsFile& file, int nSection, const std::wstring& section)
    : m_file(file), m_szSection(section.empty() ? SectionName(nSection) : section)
{
}

void CSettingsEditor::Load()
{
    m_dwModelSN = ServiceModelOf(m_file.Read(m_szSection, L"ModelName", SERVICE_DEFAULT_MODEL_NAME));
    for (size_t i = 0; i < kEditorSwitches.size(); ++i)
        m_switches[i] = m_file.ReadSwitch(m_szSection, kEditorSwitches[i].key);
    for (size_t i = 0; i < kEditorFiles.size(); ++i) {
        const EditorFile& f = kEditorFiles[i];
        // The secondary files default to their key's name, as the updater reads them.
        const bool secondary = f.id == 1200 || f.id == 1208 || f.id == 1209;
        // A missing SecondaryPart0 is thus held as the text SecondaryPart0, and the next Save
        // writes that name into the section.
        m_files[i] = m_file.Read(m_szSection, f.key, secondary ? f.key : L"");
    }
    m_szEepromAddress = m_file.Read(m_szSection, L"EepromAddress", L"").substr(0, EDITOR_EEPROM_ADDRESS_MAX);
    // A key that is present but has no digits reads as 0, not as the default; 5000 is brought down
    // to 1000.
    m_nSecondaryWait = std::clamp(m_file.ReadInt(m_szSection, L"SecondaryWait", DEFAULT_SECONDARY_WAIT),
                                  EDITOR_WAIT_MIN, EDITOR_WAIT_MAX);
    m_nMainWait =
        std::clamp(m_file.ReadInt(m_szSection, L"MainWait", DEFAULT_MAIN_WAIT), EDITOR_WAIT_MIN, EDITOR_WAIT_MAX);
}

bool CSettingsEditor::Save()
{
    for (size_t i = 0; i < kEditorSwitches.size(); ++i)
        m_file.WriteSwitch(m_szSection, kEditorSwitches[i].key, m_switches[i]);
    m_file.WriteInt(m_szSection, L"SecondaryWait", std::clamp(m_nSecondaryWait, EDITOR_WAIT_MIN, EDITOR_WAIT_MAX));
    m_file.WriteInt(m_szSection, L"MainWait", std::clamp(m_nMainWait, EDITOR_WAIT_MIN, EDITOR_WAIT_MAX));
    // For a model below 19 the keys of 1208 and 1209 stay in the file as they were.
    for (size_t i = 0; i < kEditorFiles.size(); ++i)
        if (!kEditorFiles[i].newModelsOnly || NewModel()) m_file.Write(m_szSection, kEditorFiles[i].key, m_files[i]);
    m_file.Write(m_szSection, L"EepromAddress", m_szEepromAddress.substr(0, EDITOR_EEPROM_ADDRESS_MAX));
    return !m_file.Failed();
}

bool CSettingsEditor::Switch(int id) const
{
    const int i = IndexOf(kEditorSwitches, id);
    return i >= 0 && m_switches[size_t(i)];
}

void CSettingsEditor::SetSwitch(int id, bool on)
{
    const int i = IndexOf(kEditorSwitches, id);
    if (i >= 0) m_switches[size_t(i)] = on;
}

const std::wstring& CSettingsEditor::File(int id) const
{
    const int i = IndexOf(kEditorFiles, id);
    return i >= 0 ? m_files[size_t(i)] : kNoText;
}

void CSettingsEditor::SetFile(int id, const std::wstring& name)
{
    const int i = IndexOf(kEditorFiles, id);
    if (i >= 0) m_files[size_t(i)] = name;
}

bool CSettingsEditor::IsShown(int id) const
{
    switch (id) {
    case 1104:
    case 1105:
    case 1121:
    case 1122:
    case 1208:
    case 1209: return NewModel();
    default: return true;
    }
}

bool CSettingsEditor::IsEnabled(int id) const
{
    // The answer follows the check box state held here, so a click must reach SetSwitch before the
    // controls are asked again.
    switch (id) {
    case 1200:
    case 1120:
    case 1208:
    case 1121:
    case 1209:
    case 1122: return Switch(1201);
    case 1210:
    case 1123: return Switch(1234);
    default: return true;
    }
}

bool ParseWaitText(const std::wstring& text, int& value)
{
    // Four characters keep v at 9999 or less, so it cannot overflow: 0007 gives 7, while 00007 is
    // refused for its length.
    if (text.empty() || text.size() > 4) return false;
    int v = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return false;
        v = v * 10 + int(c - L'0');
    }
    if (v < EDITOR_WAIT_MIN || v > EDITOR_WAIT_MAX) return false;
    value = v;
    return true;
}

bool IsInProgramFolder(const std::wstring& path, const std::wstring& dir)
{
    const size_t cut = path.find_last_of(L"\\/");
    if (cut == std::wstring::npos || dir.empty()) return false;
    std::wstring a = path.substr(0, cut), b = dir;
    while (!b.empty() && (b.back() == L'\\' || b.back() == L'/')) b.pop_back();
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const wchar_t x = a[i] == L'/' ? L'\\' : wchar_t(std::towlower(a[i]));
        const wchar_t y = b[i] == L'/' ? L'\\' : wchar_t(std::towlower(b[i]));
        if (x != y) return false;
    }
    return true;
}

} // namespace vumo::fwupdater
