// Help books from the error catalogue: each code with its headline and what the error dialog
// tells the person to do, laid out as an HTML Help project for the help compiler.
#include "tools/helpgen/help_book.h"
#include "errors/error_presenter.h"
#include "errors/message_tables.h"
#include "errors/model_groups.h"
#include "link/model_catalogue.h"
#include "statusmon/model/show_msg_presenter.h"
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <tuple>

namespace vumo::helpgen {
namespace {

constexpr uint32_t kModelWithoutHelp = 11;
constexpr uint32_t kLastModel = 82;

// The walkthrough's step texts (string 268 + step) and its end text.
constexpr unsigned kWalkthroughStepBase = 268;
constexpr unsigned kWalkthroughEnd = 276;
// The platen cam procedure the troubleshooting page explains.
constexpr unsigned kPlatenCamSteps[] = {215, 216};
constexpr uint32_t kPlatenCamCode = 0x00030601;

const HelpLanguage kLanguages[] = {
    {"eng", 0x0409, "windows-1252"},   {"ara", 0x0401, "windows-1256"}, {"cht", 0x0404, "big5"},
    {"chs", 0x0804, "gb2312"},         {"ger", 0x0407, "windows-1252"}, {"spn", 0x0C0A, "windows-1252"},
    {"frn", 0x040C, "windows-1252"},   {"ita", 0x0410, "windows-1252"}, {"jpn", 0x0411, "shift_jis"},
    {"krn", 0x0412, "ks_c_5601-1987"}, {"pol", 0x0415, "windows-1250"}, {"prt", 0x0416, "windows-1252"},
    {"rus", 0x0419, "windows-1251"},   {"ido", 0x0421, "windows-1252"}, {"prs", 0x0429, "windows-1256"},
};

std::string Html(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\n': out += "<br>"; break;
        default: out += c;
        }
    }
    return out;
}

std::vector<std::string> Paragraphs(const std::string& text)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find("\n\n", at);
        if (end == std::string::npos) end = text.size();
        std::string p = text.substr(at, end - at);
        while (!p.empty() && (p.front() == '\n' || p.front() == ' ')) p.erase(p.begin());
        while (!p.empty() && (p.back() == '\n' || p.back() == ' ')) p.pop_back();
        if (!p.empty()) out.push_back(p);
        at = end + 2;
    }
    return out;
}

std::string Hex8(uint32_t code)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(code));
    return buf;
}

// What the error dialog shows for one code on one model, as it goes into the page.
struct Entry {
    std::vector<std::string> paragraphs; // the message after the headline
    std::vector<std::string> steps;      // the confirmation steps
    std::vector<std::string> choices;    // the choices offered
    bool bWalkthrough = false;
    bool operator<(const Entry& o) const
    {
        return std::tie(paragraphs, steps, choices, bWalkthrough) <
            std::tie(o.paragraphs, o.steps, o.choices, o.bWalkthrough);
    }
};

Entry EntryOf(uint32_t model, uint32_t code, const std::string& headline, errors::ITextTranslator& translator)
{
    errors::ErrorContext ctx;
    ctx.dwModelSN = model;
    ctx.nModelClass = errors::ModelClassOf(model);
    ctx.szPrinterName = link::GetModelInfo(model).szDriverName;
    errors::ErrorPresentation state;
    errors::GetErrorString(state, ctx, code, true, translator);

    Entry e;
    e.paragraphs = Paragraphs(state.m_strMessage);
    if (!e.paragraphs.empty() && e.paragraphs.front() == headline) e.paragraphs.erase(e.paragraphs.begin());
    const std::pair<bool, const std::string*> steps[] = {
        {state.m_bStep1, &state.m_strStep1}, {state.m_bStep2, &state.m_strStep2}, {state.m_bStep3, &state.m_strStep3}};
    for (const auto& [shown, text] : steps)
        if (shown && !text->empty()) e.steps.push_back(*text);
    const std::string* choices[] = {&state.m_strChoice1, &state.m_strChoice2, &state.m_strChoice3};
    for (int k = 0; k < state.m_nSelectNum && k < 3; ++k)
        if (!choices[k]->empty()) e.choices.push_back(*choices[k]);
    e.bWalkthrough = statusmon::StartsPictureWalkthrough(model, code);
    return e;
}

std::string ModelNames(const std::vector<uint32_t>& models)
{
    std::string out;
    for (uint32_t m : models) out += (out.empty() ? "" : ", ") + std::string(link::GetModelInfo(m).szModelName);
    return out;
}

class BookWriter {
public:
    BookWriter(const HelpBook& book, const HelpLanguage& lang, errors::ITextTranslator& tr)
        : m_book(book), m_lang(lang), m_tr(tr)
    {
    }

    bool Write(const std::filesystem::path& pictureDir, const std::filesystem::path& dir, std::string& error);

private:
    std::string T(const std::string& english) { return errors::TranslatedText(m_tr, english); }
    std::string S(unsigned id) { return errors::TranslatedString(m_tr, id); }
    std::string Title() { return T("Vumo " + m_book.ext + " printers: error messages and solutions"); }
    std::string PageHead(const std::string& title);
    std::string CodeList(const std::string& pictureRoot);
    std::string Walkthrough(const std::string& pictureRoot);
    void CollectCodes();

    const HelpBook& m_book;
    const HelpLanguage& m_lang;
    errors::ITextTranslator& m_tr;
    // code -> headline; the codes of every table the book's models read.
    std::map<uint32_t, std::string> m_headlines;
    bool m_bPictures = false;
};

void BookWriter::CollectCodes()
{
    for (uint32_t model : m_book.models) {
        const auto table = errors::SelectMessageTable(model, errors::ModelClassOf(model) == errors::kModelClassCard);
        for (const auto& row : errors::MessageTableRows(table)) {
            if (row.code == errors::kFirstRowCode || row.code == errors::kEndRowCode || !row.message) continue;
            const std::string headline = T(row.message);
            if (headline.find_first_not_of(' ') == std::string::npos) continue; // a blank status text
            m_headlines.emplace(row.code, headline);
        }
    }
}

std::string BookWriter::PageHead(const std::string& title)
{
    return "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n<html><head>\n"
           "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=" +
        m_lang.charset + "\">\n<title>" + Html(title) +
        "</title>\n<style type=\"text/css\">body{font-family:Tahoma,Arial,sans-serif;font-size:10pt}"
        "h3{margin-bottom:2px;border-top:1px solid #bbb;padding-top:8px}.models{font-style:italic}</style>\n"
        "</head><body>\n";
}

std::string BookWriter::Walkthrough(const std::string& pictureRoot)
{
    std::string out = "<p><b>" + Html(T("The error dialog walks you through clearing the jam:")) + "</b></p>\n";
    for (int step = 1; step <= statusmon::kPictureSteps; ++step) {
        out += "<p>" + Html(S(kWalkthroughStepBase + unsigned(step))) + "</p>\n";
        const std::string picture = statusmon::WalkthroughPictureFile(step);
        if (!picture.empty()) {
            out += "<p><img src=\"" + pictureRoot + picture + "\" width=\"360\" height=\"180\" alt=\"" +
                Html(S(kWalkthroughStepBase + unsigned(step))) + "\"></p>\n";
            m_bPictures = true;
        }
    }
    out += "<p>" + Html(S(kWalkthroughEnd)) + "</p>\n";
    return out;
}

std::string BookWriter::CodeList(const std::string& pictureRoot)
{
    std::string out;
    for (const auto& [code, headline] : m_headlines) {
        // The models that show the same entry share it; different entries name their models.
        std::map<Entry, std::vector<uint32_t>> variants;
        for (uint32_t model : m_book.models) {
            const auto table =
                errors::SelectMessageTable(model, errors::ModelClassOf(model) == errors::kModelClassCard);
            const auto* row = errors::FindErrorRow(table, code, true);
            if (!row || row->code != code) continue;
            variants[EntryOf(model, code, headline, m_tr)].push_back(model);
        }
        const std::string anchor = CodeAnchor(code);
        out += "<h3><a name=\"" + anchor + "\" id=\"" + anchor + "\"></a>" + Hex8(code) + " &mdash; " + Html(headline) +
            "</h3>\n";
        for (const auto& [entry, models] : variants) {
            if (variants.size() > 1) out += "<p class=\"models\">" + Html(ModelNames(models)) + ":</p>\n";
            for (const auto& p : entry.paragraphs) out += "<p>" + Html(p) + "</p>\n";
            // The walkthrough takes the place of the step boxes in the dialog.
            if (!entry.steps.empty() && !entry.bWalkthrough) {
                out += "<p><b>" + Html(T("What to do:")) + "</b></p>\n<ol>\n";
                for (const auto& s : entry.steps) out += "<li>" + Html(s) + "</li>\n";
                out += "</ol>\n";
            }
            if (entry.bWalkthrough) out += Walkthrough(pictureRoot);
            if (!entry.choices.empty()) {
                out += "<p><b>" + Html(T("How the job can go on:")) + "</b> ";
                for (size_t k = 0; k < entry.choices.size(); ++k)
                    out += (k ? " &middot; " : "") + Html(entry.choices[k]);
                out += "</p>\n";
            }
        }
    }
    return out;
}

bool WriteFile(const std::filesystem::path& path, const std::string& text, std::string& error)
{
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream f(path, std::ios::binary);
    f << text;
    f.close();
    if (!f) {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

std::string SitemapItem(const std::string& name, const std::string& local)
{
    return "<LI><OBJECT type=\"text/sitemap\"><param name=\"Name\" value=\"" + Html(name) +
        "\"><param name=\"Local\" value=\"" + local + "\"></OBJECT>\n";
}

bool BookWriter::Write(const std::filesystem::path& pictureDir, const std::filesystem::path& dir, std::string& error)
{
    CollectCodes();
    const std::string title = Title();
    const std::string intro = "<h1>" + Html(title) + "</h1>\n<p>" + Html(T("Printers:")) + " " +
        Html(ModelNames(m_book.models)) + "</p>\n<p>" +
        Html(T("Each entry starts with the error code that the error dialog shows beside \"Error code\".")) + "</p>\n";

    const std::string errorPage = PageHead(title) + intro + CodeList("") + "</body></html>\n";
    if (!WriteFile(dir / kErrorPage, errorPage, error)) return false;

    const bool bTroubleshooting = HasTroubleshootingPage(m_book);
    if (bTroubleshooting) {
        std::string page = PageHead(T("Troubleshooting")) + "<h1>" + Html(T("Troubleshooting")) + "</h1>\n";
        page += "<h2><a name=\"" + CodeAnchor(kPlatenCamCode) + "-procedure\"></a>" +
            Html(T("When the platen cam does not return to its position")) + "</h2>\n";
        for (unsigned id : kPlatenCamSteps) page += "<p>" + Html(S(id)) + "</p>\n";
        page += "<h2>" + Html(title) + "</h2>\n" + CodeList("../") + "</body></html>\n";
        if (!WriteFile(dir / kTroubleshootingPage, page, error)) return false;
    }

    std::vector<std::string> files = {kErrorPage};
    if (bTroubleshooting) files.push_back(kTroubleshootingPage);
    if (m_bPictures) {
        for (int step = 1; step <= statusmon::kPictureStepsWithPicture; ++step) {
            const std::string picture = statusmon::WalkthroughPictureFile(step);
            std::error_code ec;
            std::filesystem::copy_file(pictureDir / picture, dir / picture,
                                       std::filesystem::copy_options::overwrite_existing, ec);
            if (ec) {
                error = "cannot copy " + (pictureDir / picture).string() + ": " + ec.message();
                return false;
            }
            files.push_back(picture);
        }
    }

    const char* sitemapHead = "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML//EN\">\n<HTML><HEAD></HEAD><BODY>\n"
                              "<OBJECT type=\"text/site properties\"><param name=\"ImageType\" value=\"Folder\">"
                              "</OBJECT>\n<UL>\n";
    std::string toc = sitemapHead + SitemapItem(title, kErrorPage);
    if (bTroubleshooting) toc += SitemapItem(T("Troubleshooting"), kTroubleshootingPage);
    toc += "</UL>\n</BODY></HTML>\n";
    std::string index = sitemapHead;
    for (const auto& [code, headline] : m_headlines)
        index += SitemapItem(Hex8(code) + " " + headline, std::string(kErrorPage) + "#" + CodeAnchor(code));
    index += "</UL>\n</BODY></HTML>\n";
    if (!WriteFile(dir / "toc.hhc", toc, error) || !WriteFile(dir / "index.hhk", index, error)) return false;

    const std::string chm = HelpFileName(m_lang, m_book.ext);
    char lcid[16];
    std::snprintf(lcid, sizeof lcid, "0x%04x", m_lang.lcid);
    std::string hhp = "[OPTIONS]\r\nCompatibility=1.1 or later\r\nCompiled file=" + chm +
        "\r\nContents file=toc.hhc\r\nIndex file=index.hhk\r\nDefault topic=" +
        (bTroubleshooting ? kTroubleshootingPage : kErrorPage) +
        "\r\nDisplay compile progress=No\r\nFull-text search=Yes\r\nLanguage=" + lcid + "\r\nTitle=" + title +
        "\r\n\r\n[FILES]\r\n";
    for (const auto& f : files) hhp += f + "\r\n";
    return WriteFile(dir / (chm.substr(0, chm.size() - 4) + ".hhp"), hhp, error);
}

} // namespace

std::vector<HelpBook> HelpBooks()
{
    std::vector<HelpBook> books;
    for (uint32_t model = 1; model <= kLastModel; ++model) {
        const std::string family = link::GetModelInfo(model).szFamily;
        if (family.empty() || model == kModelWithoutHelp) continue;
        auto it = std::find_if(books.begin(), books.end(), [&](const HelpBook& b) { return b.ext == family; });
        if (it == books.end()) it = books.insert(books.end(), HelpBook{family, {}});
        it->models.push_back(model);
    }
    std::sort(books.begin(), books.end(), [](const HelpBook& a, const HelpBook& b) { return a.ext < b.ext; });
    return books;
}

bool FindHelpLanguage(const std::string& code, HelpLanguage& out)
{
    for (const auto& l : kLanguages) {
        if (l.code == code) {
            out = l;
            return true;
        }
    }
    return false;
}

std::string HelpFileName(const HelpLanguage& lang, const std::string& ext)
{
    return "vm" + lang.code + ext + ".chm";
}

bool HasTroubleshootingPage(const HelpBook& book)
{
    return std::any_of(book.models.begin(), book.models.end(),
                       [](uint32_t m) { return errors::IsModelIn(errors::kPlatenCamModels, m); });
}

std::string CodeAnchor(uint32_t code)
{
    return "E" + Hex8(code);
}

bool WriteHelpProject(const HelpBook& book, const HelpLanguage& lang, errors::ITextTranslator& translator,
                      const std::filesystem::path& pictureDir, const std::filesystem::path& dir, std::string& error)
{
    return BookWriter(book, lang, translator).Write(pictureDir, dir, error);
}

} // namespace vumo::helpgen
