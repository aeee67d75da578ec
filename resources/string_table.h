// The built-in English string table, compiled from resources/strings/*.inc, so portable
// code finds the same texts that the Windows programs load from their resources.
#pragma once
#include <string>

namespace vumo::resources {

// The English text of string resource `id`, or an empty string when there is none.
std::string EnglishString(unsigned id);

// The English text of the firmware updater's string resource `id` (its own table: its
// numbers overlap the other programs'), or an empty string when there is none.
std::string UpdaterString(unsigned id);

} // namespace vumo::resources
