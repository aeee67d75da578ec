// Fit of the translated texts: every dialog of statusmon.exe and fwupdater.exe is created from
// the program's own template, each control gets the text the program gives it in one language
// (its template text translated, and the texts the presenters put there at run time), and the
// text is measured with the control's font against the control: a single line within its width,
// a multi-line text wrapped within its height. Run once per language, with wine's locale set to
// that language, so the status monitor's files are read in the code page its users have.
//
//   lang_fit LANG STATUSMON.EXE FWUPDATER.EXE LANG_DIR
//
// LANG_DIR holds the generated files (template.ini, LANG/status.ini). With LANG "eng" the
// English texts are measured and every text a dialog shows is checked against the template.
// Prints one line per fault; the exit code is the number of faults (capped at 100).
#include "errors/error_presenter.h"
#include "errors/message_tables.h"
#include "fwupdater/model/lang_table.h"
#include "fwupdater/model/updater_texts.h"
#include "link/model_catalogue.h"
#include "platform/osinfo.h"
#include "platform/wide_text.h"
#include "resources/resource.h"
#include "resources/string_table.h"
#include <windows.h>
#include <commctrl.h>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using vumo::platform::Utf8ToWide;
using vumo::platform::WideToUtf8;

// The ANSI code page and user interface language wine must give each language's run.
const std::map<std::string, unsigned> kCodePages = {{"eng", 1252}, {"ara", 1256}, {"cht", 950},  {"chs", 936},
                                                    {"ger", 1252}, {"spn", 1252}, {"frn", 1252}, {"ita", 1252},
                                                    {"jpn", 932},  {"krn", 949},  {"pol", 1250}, {"prt", 1252},
                                                    {"rus", 1251}, {"ido", 1252}, {"prs", 1256}};

int g_faults = 0;
std::string g_lang;

void Fault(const std::string& what)
{
    ++g_faults;
    std::printf("%s: %s\n", g_lang.c_str(), what.c_str());
}

// Which program a dialog belongs to, and how its texts are translated.
enum class Program { Statusmon, Updater };

std::string Trim(const std::string& s)
{
    const size_t b = s.find_first_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// Keys compare without regard to case, as the private-profile readers compare them.
std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

struct Translator {
    Program program = Program::Statusmon;
    std::string statusFile; // LANG/status.ini (ANSI code page)
    vumo::fwupdater::CLangTable* updater = nullptr;
    bool english = false;
    std::map<std::string, std::set<std::string>>* tmpl = nullptr;

    // English runs: every text looked up for a control must be a key of the template (texts no
    // file can key, empty or with a line break or an equals sign, stay English by design).
    void Known(const std::string& section, const std::string& text)
    {
        const std::string t = Trim(text);
        if (!english || !tmpl || t.empty() || t.find_first_of("\r\n=") != std::string::npos) return;
        if (!(*tmpl)[section].count(Lower(t)))
            Fault("\"" + t + "\" is shown but not in the template [" + section + "]");
    }

    // A statusmon text as the dialog shows it: the file's bytes taken in the ANSI code page.
    std::wstring Status(const std::string& section, const std::string& english8)
    {
        Known(section, english8);
        if (english || english8.empty()) return Utf8ToWide(english8);
        vumo::errors::CFileTranslator t(statusFile);
        const std::string bytes = t.Translate(section, english8);
        const int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), int(bytes.size()), nullptr, 0);
        std::wstring w(size_t(n), L'\0');
        MultiByteToWideChar(CP_ACP, 0, bytes.data(), int(bytes.size()), w.data(), n);
        return w;
    }
    std::wstring Updater(const std::wstring& key)
    {
        Known("fwupdater", WideToUtf8(key));
        return english ? key : std::wstring(updater->Text(key));
    }
    std::wstring UpdaterText(unsigned id)
    {
        const std::wstring def = Utf8ToWide(vumo::resources::UpdaterString(id));
        wchar_t key[32];
        std::swprintf(key, 32, vumo::fwupdater::TEXT_KEY_PATTERN, id);
        Known("fwupdater", WideToUtf8(key));
        if (english) return def;
        const std::wstring v = updater->Text(key);
        return v == key ? def : v;
    }
};

// The error dialog's translator over the same file, handing out what the A functions read.
class FileTexts final : public vumo::errors::ITextTranslator {
public:
    explicit FileTexts(Translator& t) : m_t(t) { }
    std::string Translate(const std::string& section, const std::string& english) override
    {
        return WideToUtf8(m_t.Status(section, english));
    }

private:
    Translator& m_t;
};

// The template's keys by section, in lower case.
std::map<std::string, std::set<std::string>> ReadTemplate(const std::string& path)
{
    std::map<std::string, std::set<std::string>> keys;
    std::ifstream in(path, std::ios::binary);
    std::string line, section;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            section = line.substr(1, line.size() - 2);
            continue;
        }
        keys[section].insert(Lower(line.substr(0, line.find('='))));
    }
    return keys;
}

INT_PTR CALLBACK QuietProc(HWND, UINT msg, WPARAM, LPARAM)
{
    return msg == WM_INITDIALOG ? FALSE : FALSE;
}

struct Measure {
    HWND dlg;
    HDC dc;
    HFONT old = nullptr;
    explicit Measure(HWND d) : dlg(d), dc(GetDC(d))
    {
        old = HFONT(SelectObject(dc, HFONT(SendMessageW(d, WM_GETFONT, 0, 0))));
    }
    ~Measure()
    {
        SelectObject(dc, old);
        ReleaseDC(dlg, dc);
    }
    void Font(HFONT f) { SelectObject(dc, f); }
    SIZE Line(const std::wstring& text, UINT extra = 0)
    {
        RECT r{0, 0, 10000, 10000};
        DrawTextW(dc, text.c_str(), int(text.size()), &r, DT_CALCRECT | DT_SINGLELINE | extra);
        return {r.right, r.bottom};
    }
    int Wrapped(const std::wstring& text, int width, UINT extra = 0)
    {
        RECT r{0, 0, width, 10000};
        DrawTextW(dc, text.c_str(), int(text.size()), &r, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | extra);
        return r.bottom;
    }
};

std::wstring ClassOf(HWND h)
{
    wchar_t name[64] = {};
    GetClassNameW(h, name, 64);
    return name;
}

std::string Where(const char* dialog, int id)
{
    return std::string(dialog) + " control " + std::to_string(id);
}

// Checks `text` against control `c` of `dlg` as that kind of control draws it.
void FitControl(HWND dlg, HWND c, const char* dialog, const std::wstring& text, HFONT font = nullptr)
{
    if (text.empty()) return;
    const int id = GetDlgCtrlID(c);
    RECT rc{};
    GetClientRect(c, &rc);
    const int w = rc.right, h = rc.bottom;
    Measure m(dlg);
    if (font) m.Font(font);
    const std::wstring cls = ClassOf(c);
    const LONG style = GetWindowLongW(c, GWL_STYLE);
    const UINT prefix = (cls == L"Static" && (style & SS_NOPREFIX)) ? DT_NOPREFIX : 0;
    const SIZE line = m.Line(L"Xy");
    int room = w, need = 0;
    bool multi = false;
    if (cls == L"Button") {
        const LONG type = style & BS_TYPEMASK;
        if (type == BS_GROUPBOX) {
            room = w - 16;
        } else if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) {
            room = w - 2 * GetSystemMetrics(SM_CXEDGE) - 4;
        } else {
            room = w - GetSystemMetrics(SM_CXMENUCHECK) - 4;
        }
        need = m.Line(text).cx;
    } else if (cls == L"Edit") {
        room = w - 4;
        need = m.Line(text, DT_NOPREFIX).cx;
    } else if (h >= 2 * line.cy || text.find(L'\n') != std::wstring::npos) {
        multi = true;
        need = m.Wrapped(text, w, prefix);
    } else {
        need = m.Line(text, prefix).cx;
    }
    if (multi ? need > h : need > room) {
        char buf[160];
        std::snprintf(buf, sizeof buf, ": %s %d > %d (control %d x %d): ", multi ? "height" : "width", need,
                      multi ? h : room, w, h);
        Fault(Where(dialog, id) + buf + WideToUtf8(text));
    }
}

// The same for control `id` (labels without an id of their own are measured by FitControl).
void Fit(HWND dlg, const char* dialog, int id, const std::wstring& text, HFONT font = nullptr)
{
    HWND c = GetDlgItem(dlg, id);
    if (!c) return Fault(Where(dialog, id) + ": no such control");
    FitControl(dlg, c, dialog, text, font);
}

void FitCaption(HWND dlg, const char* dialog, const std::wstring& text)
{
    NONCLIENTMETRICSW ncm{};
    ncm.cbSize = sizeof ncm;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0);
    HFONT f = CreateFontIndirectW(&ncm.lfCaptionFont);
    HDC dc = GetDC(dlg);
    HGDIOBJ old = SelectObject(dc, f);
    RECT r{0, 0, 10000, 100};
    DrawTextW(dc, text.c_str(), int(text.size()), &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(dlg, dc);
    DeleteObject(f);
    RECT wr{};
    GetWindowRect(dlg, &wr);
    const int room = (wr.right - wr.left) - 3 * GetSystemMetrics(SM_CXSIZE) - GetSystemMetrics(SM_CXSMICON) - 16;
    if (r.right > room)
        Fault(std::string(dialog) + " caption: width " + std::to_string(r.right) + " > " + std::to_string(room) + ": " +
              WideToUtf8(text));
}

struct DialogRun {
    HWND dlg = nullptr;
    ~DialogRun()
    {
        if (dlg) DestroyWindow(dlg);
    }
};

HWND CreateFromModule(HMODULE module, int idd)
{
    HRSRC res = FindResourceW(module, MAKEINTRESOURCEW(idd), MAKEINTRESOURCEW(5) /* RT_DIALOG */);
    if (!res) return nullptr;
    auto* tmpl = static_cast<const DLGTEMPLATE*>(LockResource(LoadResource(module, res)));
    return CreateDialogIndirectParamW(GetModuleHandleW(nullptr), tmpl, nullptr, QuietProc, 0);
}

// Every child's template text translated and measured (in English runs the translator checks
// that each one is a key of the template).
void FitTemplateTexts(HWND dlg, const char* dialog, Translator& tr, const std::string& section)
{
    wchar_t buf[1024];
    GetWindowTextW(dlg, buf, 1024);
    FitCaption(dlg, dialog, tr.program == Program::Updater ? tr.Updater(buf) : tr.Status(section, WideToUtf8(buf)));
    for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        buf[0] = 0;
        GetWindowTextW(c, buf, 1024);
        if (!buf[0]) continue;
        const std::wstring cls = ClassOf(c);
        if (cls != L"Static" && cls != L"Button") continue;
        if (cls == L"Static" && (GetWindowLongW(c, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) continue;
        const std::wstring t = tr.program == Program::Updater ? tr.Updater(buf) : tr.Status(section, WideToUtf8(buf));
        SetWindowTextW(c, t.c_str());
        FitControl(dlg, c, dialog, t);
    }
}

// The status monitor: the status dialog, the temperature wait, the cleaning reminder and the
// error dialog with every message of every table.
void StatusMonitor(HMODULE exe, Translator& tr)
{
    const std::string S = "Printing_Status_Dialog", M = "LANGUAGE_MONITOR";
    auto str = [&](unsigned id) { return tr.Status(M, vumo::resources::EnglishString(id)); };
    {
        DialogRun d{CreateFromModule(exe, IDD_STATUS_DIALOG)};
        if (!d.dlg) return Fault("statusmon: no status dialog");
        FitTemplateTexts(d.dlg, "status dialog", tr, S);
        for (const char* s : {"Loading paper...", "Printing...", "Printing overcoating...", "Processing data...",
                              "Sending data...", "Ribbon out!"})
            Fit(d.dlg, "status dialog", IDC_STATUS_LINE, tr.Status(S, s));
        Fit(d.dlg, "status dialog", IDC_STATUS_LINE, tr.Status(S, "Trying to re-connect to device...") + L"80");
        Fit(d.dlg, "status dialog", IDC_TEMP_LABEL, tr.Status(S, "Temperature:"));
        Fit(d.dlg, "status dialog", IDC_RIBBON_LABEL, tr.Status(S, "Ribbon:"));
    }
    {
        DialogRun d{CreateFromModule(exe, IDD_WAIT_TEMP_DIALOG)};
        if (!d.dlg) return Fault("statusmon: no temperature wait dialog");
        FitTemplateTexts(d.dlg, "temperature wait", tr, M);
        Fit(d.dlg, "temperature wait", IDC_WAIT_MESSAGE, str(231));
    }
    {
        DialogRun d{CreateFromModule(exe, IDD_CLEAN_DIALOG)};
        if (!d.dlg) return Fault("statusmon: no cleaning reminder");
        FitTemplateTexts(d.dlg, "cleaning reminder", tr, M);
        auto num = [](std::wstring t) {
            const size_t at = t.find(L"%d");
            return at == std::wstring::npos ? t : t.replace(at, 2, L"2000");
        };
        Fit(d.dlg, "cleaning reminder", IDC_CLEAN_MESSAGE,
            num(str(265)) + L"\n\n" + num(str(261)) + L"\n\n  -- " + str(259) + L"\n\n  -- " + str(275));
        Fit(d.dlg, "cleaning reminder", IDC_CLEAN_MESSAGE,
            num(str(266)) + L"\n\n  -- " + str(259) + L"\n\n  -- " + str(275));
    }
    DialogRun d{CreateFromModule(exe, IDD_ERROR_DIALOG)};
    if (!d.dlg) return Fault("statusmon: no error dialog");
    FitTemplateTexts(d.dlg, "error dialog", tr, M);
    for (unsigned id : {269u, 270u, 271u, 272u, 273u, 274u, 276u, 285u, 286u, 287u, 288u, 289u})
        Fit(d.dlg, "error dialog", IDC_MSG_INSTRUCTION, L"  " + str(id));
    Fit(d.dlg, "error dialog", IDC_MSG_INSTRUCTION, L"  " + str(277));
    std::wstring countdown = str(267);
    if (countdown.find(L"%d") != std::wstring::npos) countdown.replace(countdown.find(L"%d"), 2, L"10");
    Fit(d.dlg, "error dialog", IDC_MSG_NOTICE, countdown);
    Fit(d.dlg, "error dialog", IDC_MSG_NOTICE, str(268));
    // Every row of every table, composed as the dialog composes it for a model of that table.
    FileTexts texts(tr);
    const struct {
        vumo::errors::MessageTable table;
        uint32_t model;
    } models[] = {{vumo::errors::MessageTable::A, 3},  {vumo::errors::MessageTable::B, 29},
                  {vumo::errors::MessageTable::K, 20}, {vumo::errors::MessageTable::D, 39},
                  {vumo::errors::MessageTable::E, 71}, {vumo::errors::MessageTable::F, 35},
                  {vumo::errors::MessageTable::G, 75}};
    for (const auto& m : models) {
        for (const auto& row : vumo::errors::MessageTableRows(m.table)) {
            if (row.code == vumo::errors::kFirstRowCode || row.code == vumo::errors::kEndRowCode) continue;
            for (bool oldJob : {false, true}) {
                vumo::errors::ErrorPresentation p;
                vumo::errors::ErrorContext ctx;
                ctx.dwModelSN = m.model;
                ctx.nModelClass = m.table == vumo::errors::MessageTable::K ? 1 : (m.model >= 35 ? 2 : 0);
                ctx.szPrinterName = "Vumo Photo 1";
                ctx.bNeedCancelOldJobOption = oldJob;
                vumo::errors::GetErrorString(p, ctx, row.code, true, texts);
                char where[64];
                std::snprintf(where, sizeof where, "error dialog (table %c, code 0x%08X)",
                              vumo::errors::MessageTableLetter(m.table), unsigned(row.code));
                const std::string dialog = where;
                Fit(d.dlg, dialog.c_str(), IDC_MSG_TEXT, Utf8ToWide(p.m_strMessage));
                if (p.m_bStep1) Fit(d.dlg, dialog.c_str(), IDC_MSG_STEP1, Utf8ToWide(p.m_strStep1));
                if (p.m_bStep2) Fit(d.dlg, dialog.c_str(), IDC_MSG_STEP2, Utf8ToWide(p.m_strStep2));
                if (p.m_bStep3) Fit(d.dlg, dialog.c_str(), IDC_MSG_STEP3, Utf8ToWide(p.m_strStep3));
                Fit(d.dlg, dialog.c_str(), IDC_MSG_LABEL1, Utf8ToWide(p.m_strChoice1));
                if (p.m_nSelectNum >= 2) Fit(d.dlg, dialog.c_str(), IDC_MSG_CHOICE2, Utf8ToWide(p.m_strChoice2));
                if (p.m_nSelectNum >= 3) Fit(d.dlg, dialog.c_str(), IDC_MSG_LABEL3, Utf8ToWide(p.m_strChoice3));
            }
        }
    }
}

// The updater: its main dialog with the status texts the run shows, the about box and the
// service dialogs.
void Updater(HMODULE exe, Translator& tr)
{
    using namespace vumo::fwupdater;
    const std::string U = "fwupdater";
    const struct {
        int idd;
        const char* name;
    } dialogs[] = {{IDD_ABOUTBOX, "updater about box"},
                   {IDD_SETTINGS_EDITOR, "settings editor"},
                   {IDD_PACKAGE_SETTINGS, "package settings"},
                   {IDD_TABLE_CHOICE, "table choice"},
                   {IDD_IMAGE_BUILDER, "image builder"}};
    for (const auto& dd : dialogs) {
        DialogRun d{CreateFromModule(exe, dd.idd)};
        if (!d.dlg) {
            Fault(std::string("fwupdater: no ") + dd.name);
            continue;
        }
        FitTemplateTexts(d.dlg, dd.name, tr, U);
        if (dd.idd == IDD_SETTINGS_EDITOR)
            for (const wchar_t* t : {L"Secondary image: one file.", L"Secondary image: part 0, part 1 and image."})
                Fit(d.dlg, dd.name, IDC_SE_NOTE_A, tr.Updater(t));
        if (dd.idd == IDD_PACKAGE_SETTINGS)
            for (const wchar_t* t : {L"Main part 0:", L"Main image:"})
                Fit(d.dlg, dd.name, IDC_PS_LABEL_MAIN_A, tr.Updater(t));
    }
    DialogRun d{CreateFromModule(exe, IDD_UPDATER_DIALOG)};
    if (!d.dlg) return Fault("fwupdater: no main dialog");
    const char* name = "updater";
    FitTemplateTexts(d.dlg, name, tr, U);
    auto T = [&](unsigned id) { return tr.UpdaterText(id); };
    const std::wstring br = TEXT_LINE_BREAK, sp = TEXT_SEPARATOR;
    const std::vector<std::wstring> status = {T(1) + br + T(2),
                                              T(3) + br + T(4),
                                              T(5) + br + T(6),
                                              T(9) + br + T(10),
                                              T(11) + br + T(12),
                                              T(13) + br + T(14),
                                              T(102) + br,
                                              T(16) + br + T(17),
                                              T(16) + br + T(110),
                                              T(16) + br + T(111),
                                              T(18) + br + T(19),
                                              T(20),
                                              T(21) + br + T(22),
                                              T(23) + L"10",
                                              T(15),
                                              T(13) + sp + T(14) + sp + T(106) + sp + T(107),
                                              T(128) + br + T(129),
                                              T(108) + br + T(109),
                                              T(113) + sp + T(114) + sp + T(115) + sp + T(116),
                                              T(132) + L"120",
                                              T(300),
                                              L"2 " + T(131),
                                              T(301) + L"\\\\?\\usb#vid_0d16&pid_000a#sim1"};
    for (const std::wstring& s : status) Fit(d.dlg, name, IDC_UPD_STATUS, s);
    Fit(d.dlg, name, IDC_UPD_PROGRESS_LABEL, T(302));
    Fit(d.dlg, name, IDOK, tr.Updater(TEXT_MULTI_CAPTION));
    Fit(d.dlg, name, IDOK, tr.Updater(TEXT_NORMAL_CAPTION));
    LOGFONTW lf{};
    HDC dc = GetDC(d.dlg);
    lf.lfHeight = -MulDiv(WARNING_FONT_POINTS, GetDeviceCaps(dc, LOGPIXELSY), 72);
    ReleaseDC(d.dlg, dc);
    lf.lfWeight = FW_BOLD;
    wcscpy(lf.lfFaceName, TEXT_WARNING_FONT);
    HFONT warning = CreateFontIndirectW(&lf);
    Fit(d.dlg, name, IDC_UPD_WARNING, tr.Updater(TEXT_WARNING_LABEL), warning);
    DeleteObject(warning);
    // The outcome list's columns (the dialog's widths in pixels) and its one-word results (the
    // "not touched: ..." ones may end in an ellipsis: the user can widen the column).
    Measure m(d.dlg);
    const std::pair<const wchar_t*, int> columns[] = {
        {L"Model", 56}, {L"Port", 80}, {L"Before", 62}, {L"After", 62}, {L"Result", 130}};
    for (const auto& [col, width] : columns) {
        const int need = m.Line(tr.Updater(col)).cx + 12;
        if (need > width)
            Fault(std::string("updater outcome column ") + WideToUtf8(col) + ": width " + std::to_string(need) + " > " +
                  std::to_string(width) + ": " + WideToUtf8(tr.Updater(col)));
    }
    for (unsigned id : {303u, 304u, 309u}) {
        const std::wstring word = T(id);
        const int need = m.Line(word).cx + 12;
        if (!word.empty() && need > 130)
            Fault("updater outcome cell: width " + std::to_string(need) + " > 130: " + WideToUtf8(word));
    }
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 5) {
        std::printf("usage: lang_fit LANG STATUSMON.EXE FWUPDATER.EXE LANG_DIR\n");
        return 100;
    }
    g_lang = WideToUtf8(argv[1]);
    const std::string dir = WideToUtf8(argv[4]);
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES | ICC_ANIMATE_CLASS | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    if (!kCodePages.count(g_lang)) {
        Fault("not a language of the programs");
        return 100;
    }
    // The run must have the code page and the interface language of the language's users.
    if (GetACP() != kCodePages.at(g_lang))
        Fault("the ANSI code page is " + std::to_string(GetACP()) + ", not " + std::to_string(kCodePages.at(g_lang)) +
              " (is the locale installed?)");
    const std::string picked = vumo::platform::LanguageCodeOf(vumo::platform::UserUiLanguageId());
    if (picked != g_lang) Fault("the programs would pick language " + picked);

    auto tmpl = ReadTemplate(dir + "\\template.ini");
    if (tmpl["LANGUAGE_MONITOR"].empty()) Fault("no template in " + dir);
    HMODULE sm = LoadLibraryExW(argv[2], nullptr, LOAD_LIBRARY_AS_DATAFILE);
    HMODULE fw = LoadLibraryExW(argv[3], nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!sm || !fw) {
        Fault("cannot load the programs (error " + std::to_string(GetLastError()) + ")");
        return 100;
    }
    vumo::fwupdater::CLangTable updater;
    HRSRC res = FindResourceW(fw, MAKEINTRESOURCEW(IDR_LANG_TEXT), vumo::fwupdater::LANG_RESOURCE_TYPE);
    if (!res || !updater.LoadLangText(LockResource(LoadResource(fw, res)), SizeofResource(fw, res)))
        Fault("fwupdater.exe has no translation text");
    Translator tr;
    tr.english = g_lang == "eng";
    tr.statusFile = dir + "\\" + g_lang + "\\status.ini";
    tr.updater = &updater;
    tr.tmpl = &tmpl;
    if (!tr.english && !updater.SelectLanguage(Utf8ToWide(g_lang))) Fault("fwupdater.exe has no section " + g_lang);
    tr.program = Program::Statusmon;
    StatusMonitor(sm, tr);
    tr.program = Program::Updater;
    Updater(fw, tr);
    std::printf("%s: %d fault(s)\n", g_lang.c_str(), g_faults);
    return g_faults > 100 ? 100 : g_faults;
}
