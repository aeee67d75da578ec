// The Windows side of the updater's translation: the built-in text from the program's
// resources, the system class and the user's language from the system, and the
// translation of a dialog's window, controls and menu.
#pragma once
#include "fwupdater/model/lang_table.h"
#include <windows.h>

namespace vumo::fwupdater {

// Copies resource `id` of type `type` from `module` into `table`; false when it is missing.
bool LoadLangResource(CLangTable& table, HMODULE module, int id, const wchar_t* type);
// GetVersionExW (extended structure, else the basic one) and the native architecture.
OsFacts QueryOsFacts();
// The user's language index (GetUserDefaultUILanguage of the system's kernel32 above class
// 3, else GetUserDefaultLangID).
int DetectUserLanguage(int nOsClass);
// Classifies the system, loads resource 139 of the program and selects the user's language.
// Answers the operating-system class.
int PrepareLangTable(CLangTable& table);
// Replaces the texts of `hWnd`, its children (combo and list box items, list-view headers
// and items) and its menu by their translations.
void TranslateWindow(CLangTable& table, HWND hWnd);

} // namespace vumo::fwupdater
