// The value forms of the updater's settings file: integers as the private-profile reader
// reads them, hexadecimal numbers and the parameter-memory address bytes.
#pragma once
#include "link/link_result.h"
#include <string>

namespace vumo::fwupdater {

// A decimal integer as GetPrivateProfileIntW reads one: optional blanks and sign, then the
// leading digits; 0 when there are none. Saturates at the int range.
int ParseProfileInt(const std::wstring& value);

// A hexadecimal number as wcstoul with base 16 reads one: optional blanks and "0x", then
// the leading hex digits; 0 when there are none; 0xFFFFFFFF when it does not fit.
link::DWORD ParseHexNumber(const std::wstring& value);

// Parameter-memory address from hexadecimal bytes ("0A:1f", "0a 1F", "0A-1F", "A 1F"):
// pairs of hex digits, spaces, '-' and ':' between them ignored, a single digit before the
// end or a separator one byte; reading stops at any other character. First byte × 256 +
// second byte; a missing byte counts 0.
link::WORD ParseEepromAddress(const std::wstring& value);

} // namespace vumo::fwupdater
