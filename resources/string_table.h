// The built-in English string table, compiled from resources/strings/*.inc, so portable
// code finds the same texts that the Windows programs load from their resources.
#pragma once
#include <string>

namespace vumo::resources {

// The English text of string resource `id`, or an empty string when there is none.
std::string EnglishString(unsigned id);

} // namespace vumo::resources
