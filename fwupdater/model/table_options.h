// Table options of a settings section: the table files a package offers as patches of the
// main image, each with a description and a tag read from the file itself. Used by the
// table choice (the user picks one) and the package settings dialog (the maker edits them).
#pragma once
#include "fwupdater/model/settings_file.h"
#include <functional>
#include <string>
#include <vector>

namespace vumo::fwupdater {

constexpr size_t TABLE_TAG_LEN = 7;
constexpr size_t TABLE_TAG_FROM_END = 9;     // bytes before the end of the file
constexpr size_t TABLE_TAG_FROM_END_M22 = 8; // model 22
constexpr link::DWORD TABLE_TAG_MODEL_M22 = 22;
inline constexpr wchar_t TABLE_TAG_OPEN[] = L" [";
inline constexpr wchar_t TABLE_TAG_CLOSE[] = L"]";

struct TableOption {
    int n = 0;         // option number, 1-based
    std::wstring file; // file name, relative to the program directory
    std::wstring description;
    std::wstring tag;
};

// The tag of a table file: the 7 bytes that start 9 bytes before its end (8 for model 22),
// up to a NUL, each byte taken as a character. Empty when the file is shorter or unreadable.
std::wstring ReadTableTag(const std::wstring& path, link::DWORD dwModelSN);

// "file|description" and back; a value without the separator is a file with no description.
std::wstring FormatTableOption(const std::wstring& file, const std::wstring& description);
void ParseTableOption(const std::wstring& value, std::wstring& file, std::wstring& description);

// Options 1, 2, ... of `section`, stopping at the first missing key and before 100; the tags
// are read from the files in `appDir`.
std::vector<TableOption> ReadTableOptions(const CSettingsFile& file, const std::wstring& section,
                                          const std::wstring& appDir, link::DWORD dwModelSN);

// The table choice dialog's list entry: translated description, then the tag in brackets.
std::wstring TableChoiceEntry(const TableOption& option,
                              const std::function<std::wstring(const std::wstring&)>& translate);

// Path of a chosen option's file: program directory, separator, file name.
std::wstring TableFilePath(const std::wstring& appDir, const TableOption& option);

} // namespace vumo::fwupdater
