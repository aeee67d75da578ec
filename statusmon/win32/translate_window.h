// TranslateWindowItems: translates a window's own text, its direct child controls (with
// combo and list box items, list-view headers and items) and its menu, with a CMultiLang.
#pragma once
#include "statusmon/model/multi_lang.h"
#include <windows.h>
#include <string>

namespace vumo::statusmon {

void TranslateWindowItems(const CMultiLang& multiLang, HWND hwnd);

// The English text of string resource `id` of the program (CMultiLang's loader).
std::string LoadProgramString(unsigned id);

} // namespace vumo::statusmon
