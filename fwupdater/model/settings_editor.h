// The settings editor of the service dialogs: the switches, file names and waits of one
// settings section. Load reads the section into the editor's fields, the dialog window shows
// and edits them, Save writes exactly the keys the editor owns.
#pragma once
#include "fwupdater/model/settings_file.h"
#include <array>
#include <string>

namespace vumo::fwupdater {

struct EditorSwitch {
    int id; // check box
    const wchar_t* key;
};
struct EditorFile {
    int id;       // text field
    int browseId; // its browse button
    const wchar_t* key;
    bool newModelsOnly; // read and written only for models 19 and above
};

inline constexpr std::array<EditorSwitch, 12> kEditorSwitches{{
    {1201, L"SecondaryImageOn"},
    {1202, L"ShowCountdown"},
    {1203, L"ModelByName"},
    {1226, L"AuxSwitch"},
    {1227, L"FixedDelay"},
    {1230, L"NoReadyWait"},
    {1232, L"ShowVersion2"},
    {1233, L"DeviceLog"},
    {1234, L"SecondCpu"},
    {1235, L"BootImagesOn"},
    {1236, L"NoRestartCommand"},
    {1239, L"EepromFileOn"},
}};
inline constexpr std::array<EditorFile, 7> kEditorFiles{{
    {1200, 1120, L"SecondaryPart0", false},
    {1208, 1121, L"SecondaryPart1", true},
    {1209, 1122, L"SecondaryImage", true},
    {1210, 1123, L"Cpu2Image", false},
    {1213, 1124, L"BootImageA", false},
    {1217, 1125, L"BootImageB", false},
    {1241, 1126, L"EepromFile", false},
}};

constexpr int EDITOR_WAIT_MIN = 0;
constexpr int EDITOR_WAIT_MAX = 1000;
constexpr size_t EDITOR_EEPROM_ADDRESS_MAX = 4; // characters
constexpr link::DWORD SERVICE_NEW_MODEL_FIRST = 19;

// The note of control 1103 for older and newer models.
inline constexpr wchar_t EDITOR_NOTE_OLD_MODEL[] = L"Secondary image: one file.";
inline constexpr wchar_t EDITOR_NOTE_NEW_MODEL[] = L"Secondary image: part 0, part 1 and image.";

// The texts of the service dialogs' refusals (translated by their own text).
inline constexpr wchar_t EDITOR_BAD_WAIT[] = L"The wait must be a number from 0 to 1000.";
inline constexpr wchar_t SERVICE_OUTSIDE_FOLDER[] =
    L"Choose a file in the program's folder: the package keeps file names only.";

// A wait field's text as the number to store: decimal digits, EDITOR_WAIT_MIN to
// EDITOR_WAIT_MAX. False for an empty field or any other text (nothing is stored then).
bool ParseWaitText(const std::wstring& text, int& value);
// Whether `path` names a file directly inside `dir` (ignoring case and the kind of
// separator): the settings file keeps the names of such files only.
bool IsInProgramFolder(const std::wstring& path, const std::wstring& dir);

// The catalogue row of a model name (ignoring case); the default model's row when the name
// matches none.
link::DWORD ServiceModelOf(const std::wstring& modelName);

class CSettingsEditor {
public:
    // `section`: the name the run loaded section `nSection` from (a package whose only
    // section is the unnumbered one is edited there); empty: the numbered name.
    CSettingsEditor(CSettingsFile& file, int nSection, const std::wstring& section = {});

    void Load();
    // Writes the section; false when the file cannot be written (file.Message() says why).
    bool Save();

    bool Switch(int id) const;
    void SetSwitch(int id, bool on);
    const std::wstring& File(int id) const;
    void SetFile(int id, const std::wstring& name);

    link::DWORD ModelSN() const { return m_dwModelSN; }
    bool NewModel() const { return m_dwModelSN >= SERVICE_NEW_MODEL_FIRST; }
    // Controls that only models 19 and above show (the second and third secondary files).
    bool IsShown(int id) const;
    // Controls that a check box enables.
    bool IsEnabled(int id) const;
    const wchar_t* ModelNote() const { return NewModel() ? EDITOR_NOTE_NEW_MODEL : EDITOR_NOTE_OLD_MODEL; }

    std::wstring m_szEepromAddress;
    int m_nSecondaryWait = 0;
    int m_nMainWait = 0;

private:
    CSettingsFile& m_file;
    std::wstring m_szSection;
    link::DWORD m_dwModelSN = 0;
    std::array<bool, kEditorSwitches.size()> m_switches{};
    std::array<std::wstring, kEditorFiles.size()> m_files;
};

} // namespace vumo::fwupdater
