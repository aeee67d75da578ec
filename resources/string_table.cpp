// Compiled-in copy of the string table (the .rc files include the same entries).
#include "resources/string_table.h"
#include "resources/resource.h"
#include <algorithm>
#include <iterator>

namespace vumo::resources {
namespace {
// One row of the compiled-in tables. Both lookup functions scan an array of these from the front,
// so rows need no sorting, and the first row wins if an id occurs twice.
struct Entry {
    unsigned id;
    const char* text;
};
// Turns each string entry of the included lists into one Entry initialiser, so it must stay
// defined until both arrays are built.
#define VUMO_STRING(id, text) {id, text},
constexpr Entry kEntries[] = {
#include "resources/strings/common.inc"
#include "resources/strings/statusmon.inc"
#include "resources/strings/errors.inc"
};
constexpr Entry kUpdaterEntries[] = {
#include "resources/strings/fwupdater.inc"
};
#undef VUMO_STRING
} // namespace

std::string EnglishString(unsigned id)
{
    auto it = std::find_if(std::begin(kEntries), std::end(kEntries), [id](const Entry& e) { return e.id == id; });
    return it == std::end(kEntries) ? std::string() : std::string(it->text);
}

std::string UpdaterString(unsigned id)
{
    auto it = std::find_if(std::begin(kUpdaterEntries), std::end(kUpdaterEntries),
                           [id](const Entry& e) { return e.id == id; });
    return it == std::end(kUpdaterEntries) ? std::string() : std::string(it->text);
}

} // namespace vumo::resources
