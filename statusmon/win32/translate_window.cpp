// The status monitor's window translation (narrow texts through CMultiLang).
#include "statusmon/win32/translate_window.h"
#include "ui/dialog.h"
#include "ui/translate_walk.h"

namespace vumo::statusmon {

void TranslateWindowItems(const CMultiLang& ml, HWND hwnd)
{
    ui::TranslateWindowTexts<char>(hwnd, [&ml](const std::string& s) { return ml.GetString(s); });
}

std::string LoadProgramString(unsigned id)
{
    return ui::LoadResString(id);
}

} // namespace vumo::statusmon
