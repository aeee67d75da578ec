// The cleaning reminder's content: the picture of a model, the name in its title and the
// message assembled from numbered texts and the model's cleaning count.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace vumo::statusmon {

// String-table ids of the reminder's texts.
inline constexpr unsigned IDS_CLEAN_KIT = 259;
inline constexpr unsigned IDS_CLEAN_CARD_PATH = 261;  // one integer placeholder
inline constexpr unsigned IDS_CLEAN_CARD_COUNT = 265; // one integer placeholder
inline constexpr unsigned IDS_CLEAN_ROLL_COUNT = 266; // one integer placeholder
inline constexpr unsigned IDS_CLEAN_CONFIRM = 275;

// Picture file name of a model ("clnFAQ.bmp", ...), or an empty string for none.
std::string CleanPictureFile(uint32_t dwModelSN);

// The name the reminder's title shows: the catalogue's model name for card models, the
// printer name otherwise.
std::string CleanDisplayName(uint32_t dwModelSN, const std::string& printerName);

// Title: the (translated) window text, ":  ", the display name.
std::string CleanTitle(const std::string& windowText, const std::string& displayName);

// The reminder message of a model. `text(id)` gives the translated string `id`.
std::string CleanMessage(uint32_t dwModelSN, uint32_t dwCleanCount, const std::function<std::string(unsigned)>& text);

// Fills the one integer placeholder (%d, %i or %u, with flags, width, precision and the
// h/l length modifiers as printf reads them) of a text that comes from a translation file
// with `value`; "%%" gives "%"; any other conversion is shown as it stands. Never hands
// the text to printf as a format.
std::string FormatOneInt(const std::string& format, long long value);

} // namespace vumo::statusmon
