// helpgen: writes the HTML Help projects of every model extension in one language, ready for
// the help compiler (tools/helpgen/build-help compiles them).
// usage: helpgen --out DIR --pictures DIR [--lang CODE] [--translations DIR]
// With --translations, each book's texts are translated from Vm<lang><ext>.ini of that
// directory (section LANGUAGE_MONITOR), the file the error dialog translates with; a book
// without one stays English. Prints one line per book: the project file written.
#include "errors/text_translator.h"
#include "tools/helpgen/help_book.h"
#include <cstdio>
#include <cstring>
#include <memory>

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    std::string out, pictures, langCode = "eng", translations;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--out"))
            out = argv[i + 1];
        else if (!std::strcmp(argv[i], "--pictures"))
            pictures = argv[i + 1];
        else if (!std::strcmp(argv[i], "--lang"))
            langCode = argv[i + 1];
        else if (!std::strcmp(argv[i], "--translations"))
            translations = argv[i + 1];
        else {
            std::fprintf(stderr, "helpgen: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    vumo::helpgen::HelpLanguage lang;
    if (argc % 2 == 0 || out.empty() || pictures.empty() || !vumo::helpgen::FindHelpLanguage(langCode, lang)) {
        std::fprintf(stderr, "usage: helpgen --out DIR --pictures DIR [--lang CODE] [--translations DIR]\n");
        return 2;
    }
    for (const auto& book : vumo::helpgen::HelpBooks()) {
        std::unique_ptr<vumo::errors::ITextTranslator> translator;
        const fs::path ini = fs::path(translations) / ("Vm" + lang.code + book.ext + ".ini");
        if (!translations.empty() && fs::exists(ini))
            translator = std::make_unique<vumo::errors::CFileTranslator>(ini.string());
        else
            translator = std::make_unique<vumo::errors::IdentityTranslator>();
        const fs::path dir = fs::path(out) / book.ext;
        std::string error;
        if (!vumo::helpgen::WriteHelpProject(book, lang, *translator, pictures, dir, error)) {
            std::fprintf(stderr, "helpgen: %s\n", error.c_str());
            return 1;
        }
        const std::string chm = vumo::helpgen::HelpFileName(lang, book.ext);
        std::printf("%s\n", (dir / (chm.substr(0, chm.size() - 4) + ".hhp")).string().c_str());
    }
    return 0;
}
