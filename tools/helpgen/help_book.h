// The printers' HTML Help books, written from the error catalogue: one book per model
// extension, holding the topics the error dialog's Help button opens.
#pragma once
#include "errors/text_translator.h"
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vumo::helpgen {

// One help book: the model extension that names its file and the models that open it.
struct HelpBook {
    std::string ext;              // model extension (the catalogue's family of its models)
    std::vector<uint32_t> models; // model numbers of that family, ascending
};

// Every model extension the model catalogue knows, with its models. Models without a
// family, and model 11 (which has no Help button), have no book.
std::vector<HelpBook> HelpBooks();

// A language of the help files: its three-letter code, the HTML Help locale and the
// character set of its texts (the code page its translation files are written in).
struct HelpLanguage {
    std::string code;
    unsigned lcid = 0x0409;
    std::string charset = "windows-1252";
};

// The language of a three-letter code; false for a code the programs do not choose.
bool FindHelpLanguage(const std::string& code, HelpLanguage& out);

// The file the error dialog opens for a book in a language: "vm" + code + ext + ".chm".
std::string HelpFileName(const HelpLanguage& lang, const std::string& ext);

// The page names inside the file, as the Help button's topics name them.
inline constexpr char kErrorPage[] = "Error_Message_and_Solution.htm";
inline constexpr char kTroubleshootingPage[] = "vumofaeen/troubleshooting.htm";

// True when one of the book's models opens the troubleshooting topic instead.
bool HasTroubleshootingPage(const HelpBook& book);

// The anchor of an error code on the pages: "E" and the code as the dialog shows it (%08X).
std::string CodeAnchor(uint32_t code);

// Writes the HTML Help project of `book` into `dir` (created): the project file
// (<file name without .chm>.hhp), contents and index, the pages and the walkthrough
// pictures copied from `pictureDir`. Texts go through `translator` with the English text as
// the key, as the error dialog translates them. Returns false when a file cannot be written
// or a picture is missing.
bool WriteHelpProject(const HelpBook& book, const HelpLanguage& lang, errors::ITextTranslator& translator,
                      const std::filesystem::path& pictureDir, const std::filesystem::path& dir, std::string& error);

} // namespace vumo::helpgen
