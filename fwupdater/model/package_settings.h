// The package settings dialog of the service dialogs: the model, the main image files, the
// model-specific files, the header variant and offset, the run switches and the table options
// of one settings section. Load reads the section, the window edits the fields, Save writes
// the keys this dialog owns (and only those).
//
// The main image fields follow two boundaries: when the dialog opens, models from 19 on show
// the three main parts; when the selection changes and when the keys are written, models from
// 20 on do. A section for model 19 therefore opens with its parts and is written with the
// first field as MainImageAlt.
#pragma once
#include "fwupdater/model/table_options.h"
#include <array>
#include <string>
#include <vector>

namespace vumo::fwupdater {

constexpr link::DWORD PACKAGE_MAIN_PARTS_BOUNDARY_INIT = 19;
constexpr link::DWORD PACKAGE_MAIN_PARTS_BOUNDARY = 20;
constexpr size_t PACKAGE_HEADER_OFFSET_MAX = 32; // characters
constexpr int PACKAGE_VARIANT_COUNT = 3;         // header variants 0, 1, 2
constexpr int PACKAGE_SAVE_SETTLE_MS = 300;      // wait after writing, before closing

// Fields of the dialog that hold a file or text, in control order 1110..1116, 1238.
enum PackageField {
    PF_MAIN_A,
    PF_MAIN_B,
    PF_MAIN_C,
    PF_CARD_EXTRA,
    PF_ALT_PART0,
    PF_ALT_PART1,
    PF_ALT_IMAGE,
    PF_HEADER_OFFSET,
    PF_COUNT
};
enum PackageSwitch {
    PS_TABLE_CHOICE,
    PS_REFUSE_DOWNGRADE,
    PS_NO_RESTART_WAIT,
    PS_TRY_SECTION2,
    PS_MULTI_PRINTER,
    PS_COUNT
};

bool IsCardExtraModel(link::DWORD dwModelSN);   // 37, 38, 42-46, 59-62
bool IsAltOverrideModel(link::DWORD dwModelSN); // 35, 48: the AltPart0B group
bool IsAltModel(link::DWORD dwModelSN);         // 41, 57: the AltPart0 group
bool IsHeaderOffsetModel(link::DWORD dwModelSN);

class CPackageSettings {
public:
    // `section` as for CSettingsEditor: the name section `nSection` was loaded from, or empty.
    CPackageSettings(CSettingsFile& file, int nSection, std::wstring appDir, const std::wstring& section = {});

    void Load();
    // Writes the section's keys; false when the file cannot be written (file.Message()).
    // The caller waits PACKAGE_SAVE_SETTLE_MS before it closes.
    bool Save();

    int Section() const { return m_nSection; }
    const std::wstring& SectionKey() const { return m_szSection; }
    // Model list: entry i is model i + 1.
    static std::vector<std::wstring> ModelNames();
    link::DWORD ModelSN() const { return m_dwModelSN; }
    int ModelIndex() const { return int(m_dwModelSN) - 1; }
    // A new selection in the model list (index into ModelNames()).
    void SelectModel(int index);

    // Whether a field shows for the current model and boundary.
    bool IsShown(PackageField field) const;
    bool MainPartsShown() const { return m_dwModelSN >= m_dwBoundary; }

    std::array<std::wstring, PF_COUNT> m_fields;
    std::array<bool, PS_COUNT> m_switches{};
    int m_nHeaderVariant = 0;

    // The table option list.
    const std::vector<TableOption>& Options() const { return m_options; }
    // Adds the file at `path` (its name is stored, its tag read); false at 99 options.
    bool AddOption(const std::wstring& path);
    void SetDescription(size_t row, const std::wstring& text);
    void RemoveOption(size_t row);

private:
    CSettingsFile& m_file;
    int m_nSection;
    std::wstring m_szSection;
    std::wstring m_szAppDir;
    link::DWORD m_dwModelSN = 0;
    link::DWORD m_dwBoundary = PACKAGE_MAIN_PARTS_BOUNDARY_INIT;
    std::vector<TableOption> m_options;
};

} // namespace vumo::fwupdater
