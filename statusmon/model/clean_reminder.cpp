// Texts and pictures of the cleaning reminder per model group.
#include "statusmon/model/clean_reminder.h"
#include "link/model_catalogue.h"
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace vumo::statusmon {
namespace {

// Ties a set of model numbers to the picture they share. The initializer_list does not own its
// numbers; their storage lasts because kPictures is a namespace-scope table.
struct PictureGroup {
    std::initializer_list<uint32_t> models;
    const char* file;
};

const PictureGroup kPictures[] = {
    {{1, 2, 4, 5, 11, 13, 15, 16}, "clnFAA.bmp"},
    {{3, 10, 12}, "clnM03.bmp"},
    {{6, 8, 14, 17, 18}, "clnFAE.bmp"},
    {{7, 9, 22}, "clnFAF.bmp"},
    {{20, 21, 37, 38, 42, 43, 44, 45, 46}, "clnFAL.bmp"},
    {{23, 24}, "clnFAM.bmp"},
    {{25, 26, 40}, "clnFAK.bmp"},
    {{27, 28, 29, 30, 31}, "clnFAN.bmp"},
    {{39}, "clnFAQ.bmp"},
    {{41}, "clnFAS.bmp"},
    {{47}, "clnM47.bmp"},
    {{57}, "clnM57.bmp"},
    {{59, 60}, "clnFAP.bmp"},
    {{61, 62}, "clnM61.bmp"},
    {{65}, "clnFAZ.bmp"},
    {{71}, "clnFBE.bmp"},
};

// Card models whose reminder leaves out the cleaning-kit line.
constexpr uint32_t kCardNoKitModels[] = {50, 55, 66, 79, 80, 81};
// Roll models whose reminder is the count text alone (their printers ship no kit).
constexpr uint32_t kRollNoKitModels[] = {35, 36, 47, 48, 49, 51, 52, 53, 54, 56, 63,
                                         64, 67, 68, 75, 41, 57, 65, 69, 72, 73, 78};

template <class C> bool In(const C& list, uint32_t m)
{
    return std::find(std::begin(list), std::end(list), m) != std::end(list);
}

} // namespace

// Groups are tried in table order and the first one holding the model wins: 39 gives clnFAQ.bmp,
// while 19 is in no group and gives an empty string. Models 41, 47, 57 and 65 have a picture
// although kRollNoKitModels lists them, since CleanMessage decides on the kit line separately.
std::string CleanPictureFile(uint32_t dwModelSN)
{
    for (const PictureGroup& g : kPictures)
        if (In(g.models, dwModelSN)) return g.file;
    return std::string();
}

std::string CleanDisplayName(uint32_t dwModelSN, const std::string& printerName)
{
    if (link::IsCardModel(dwModelSN)) {
        // The name may be null, and a std::string must not be built from a null pointer, so that
        // case becomes an empty name.
        const char* name = link::GetModelInfo(dwModelSN).szModelName;
        return name ? name : "";
    }
    return printerName;
}

std::string CleanTitle(const std::string& windowText, const std::string& displayName)
{
    return windowText + ":  " + displayName;
}

// Copies the text and parses each % sequence by hand. Only the first integer conversion takes the
// value, so in "%d of %d" the second stays as written.
std::string FormatOneInt(const std::string& format, long long value)
{
    std::string out;
    bool filled = false;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // %[flags][width][.precision][length]conversion
        bool left = false, zero = false, plus = false, space = false;
        size_t j = i + 1;
        // strchr also finds the terminating zero, so a zero byte inside the text has to be ruled
        // out first.
        for (; j < format.size() && format[j] != '\0' && std::strchr("-+ #0", format[j]); ++j) {
            if (format[j] == '-') left = true;
            if (format[j] == '0') zero = true;
            if (format[j] == '+') plus = true;
            if (format[j] == ' ') space = true;
        }
        // Moves the caller's index past all the digits but caps the number at 64 on each step, so
        // "%999d" pads to 64 and a long run of digits cannot overflow.
        auto digits = [&](size_t& k) {
            size_t n = 0;
            for (; k < format.size() && std::isdigit(static_cast<unsigned char>(format[k])); ++k)
                n = std::min<size_t>(n * 10 + size_t(format[k] - '0'), 64);
            return n;
        };
        const size_t width = digits(j);
        bool hasPrecision = false;
        size_t precision = 0;
        if (j < format.size() && format[j] == '.') {
            ++j;
            hasPrecision = true;
            precision = digits(j);
        }
        while (j < format.size() && (format[j] == 'h' || format[j] == 'l')) ++j;
        if (!filled && j < format.size() && (format[j] == 'd' || format[j] == 'i' || format[j] == 'u')) {
            const bool isSigned = format[j] != 'u';
            // Subtracting in unsigned arithmetic gives the magnitude even of the smallest long
            // long, whose signed negation would overflow.
            std::string number = std::to_string(value < 0 ? 0ull - static_cast<unsigned long long>(value)
                                                          : static_cast<unsigned long long>(value));
            if (hasPrecision && number.size() < precision) number.insert(0, precision - number.size(), '0');
            const std::string sign = value < 0 ? "-" : isSigned && plus ? "+" : isSigned && space ? " " : "";
            const size_t len = sign.size() + number.size();
            // Left alignment overrides zero padding, and so does a precision: "%5.3d" turns 7 into
            // two spaces and 007. Padding zeros go into number, behind the sign, so "%+05d" turns
            // 42 into +0042.
            if (len < width) {
                if (left)
                    number += std::string(width - len, ' ');
                else if (zero && !hasPrecision)
                    number.insert(0, width - len, '0');
                else
                    out += std::string(width - len, ' ');
            }
            out += sign + number;
            filled = true;
            i = j;
            continue;
        }
        // The index stays on the %, so the following rounds copy the rest of the sequence as plain
        // characters. A lone % at the end of the text lands here too.
        out += '%'; // any other conversion stands as written
    }
    return out;
}

// The card test comes first, so kRollNoKitModels matters only for the other models. Count and path
// texts go through FormatOneInt with the same count, while the kit and confirmation texts are
// added without placeholder handling. The confirmation line closes the message in every branch,
// even where the kit line is left out.
std::string CleanMessage(uint32_t dwModelSN, uint32_t dwCleanCount, const std::function<std::string(unsigned)>& text)
{
    auto F = [&](unsigned id) { return FormatOneInt(text(id), dwCleanCount); };
    std::string msg;
    if (link::IsCardModel(dwModelSN)) {
        msg = F(IDS_CLEAN_CARD_COUNT) + "\n\n" + F(IDS_CLEAN_CARD_PATH) + "\n\n";
        if (!In(kCardNoKitModels, dwModelSN)) msg += "  -- " + text(IDS_CLEAN_KIT);
    } else if (In(kRollNoKitModels, dwModelSN)) {
        msg = F(IDS_CLEAN_ROLL_COUNT);
    } else {
        msg = F(IDS_CLEAN_ROLL_COUNT) + "\n\n  -- " + text(IDS_CLEAN_KIT);
    }
    msg += "\n\n  -- " + text(IDS_CLEAN_CONFIRM);
    return msg;
}

} // namespace vumo::statusmon
