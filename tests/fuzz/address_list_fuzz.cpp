// Fuzz target of vumoctl's address file (list and watch --file): any bytes as the file. The
// reader must answer without a crash, and every address it accepts must be one it accepts
// again as it wrote it, with a model of the catalogue.
#include "tools/vumoctl/printer_watch.h"

#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace vumoctl::watch;
    std::vector<std::string> errors;
    const auto targets = ParseAddressList(std::string(reinterpret_cast<const char*>(data), size), errors);
    for (const Target& t : targets) {
        Target again;
        std::string error;
        if (!ParseAddress(t.address + "/" + std::to_string(t.model), again, error) || !(again == t)) std::abort();
        if (t.model < 1 || t.model > 82) std::abort();
    }
    return 0;
}
