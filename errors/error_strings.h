// String-table ids of the error texts and choice captions (entries in
// resources/strings/errors.inc).
#pragma once

namespace vumo::errors {

// Numbers the English texts that the error dialog composes from. An id passed to TranslatedString
// first fetches the English entry of the string table, and that text then serves as the key in the
// translation file. Rewording an entry therefore detaches its translation until the file's key is
// changed to match, while an id without an entry gives an empty text rather than a failure. Each
// number must agree with its entry in errors.inc.
inline constexpr unsigned IDS_UNDERRUN_ADVICE_OLD = 210; // buffer under-run, older systems
inline constexpr unsigned IDS_UNDERRUN_CHOICE1 = 211;
inline constexpr unsigned IDS_UNDERRUN_CHOICE2 = 212;
// The sentence is split in two because the printer name stands between the halves; each half is
// its own id and so its own translation key.
inline constexpr unsigned IDS_UNDERRUN_ADVICE_PRE = 213;  // before the printer name
inline constexpr unsigned IDS_UNDERRUN_ADVICE_POST = 214; // after the printer name
inline constexpr unsigned IDS_PLATEN_CAM_STEP1 = 215;
inline constexpr unsigned IDS_PLATEN_CAM_STEP2 = 216;
inline constexpr unsigned IDS_RIBBON_SHOP_ADVICE = 217;
inline constexpr unsigned IDS_RIBBON_OUT_HEADLINE = 218;
inline constexpr unsigned IDS_RIBBON_OUT_ADVICE = 219;
inline constexpr unsigned IDS_STEP_OPEN_COVER = 220;
inline constexpr unsigned IDS_STEP_REPLACE_RIBBON = 221;
inline constexpr unsigned IDS_STEP_CLOSE_COVER = 222;
inline constexpr unsigned IDS_STEP_REMOVE_JAM = 223;
inline constexpr unsigned IDS_CHOICE_ALT = 224;
inline constexpr unsigned IDS_CHOICE_IGNORE = 225;
inline constexpr unsigned IDS_LINK_ERROR = 226;
inline constexpr unsigned IDS_CHOICE1 = 227;
inline constexpr unsigned IDS_CHOICE2 = 228;
inline constexpr unsigned IDS_CHOICE3 = 229;
// The numbering is not continuous, so a new id cannot simply take the next number after its
// neighbour.
inline constexpr unsigned IDS_STEP_CARD_RIBBON_DOOR = 235;
inline constexpr unsigned IDS_CHOICE_CANCEL_OLD_JOB = 236;
inline constexpr unsigned IDS_CHOICE_CANCEL_THIS_JOB = 237;
inline constexpr unsigned IDS_SERVICE_ADVICE1 = 243;
inline constexpr unsigned IDS_SERVICE_ADVICE2 = 244;
inline constexpr unsigned IDS_CARD_CHOICE1_NOTE = 245;
inline constexpr unsigned IDS_JAM_ADVICE = 246;
inline constexpr unsigned IDS_CARD_OUT_ADVICE1 = 248;
inline constexpr unsigned IDS_CARD_OUT_ADVICE2 = 249;
inline constexpr unsigned IDS_CARD_OUT_ADVICE3 = 250;
inline constexpr unsigned IDS_CARD_OUT_ADVICE4 = 251;
inline constexpr unsigned IDS_OFFLINE_ADVICE1 = 282;
inline constexpr unsigned IDS_OFFLINE_ADVICE2 = 283;
inline constexpr unsigned IDS_OFFLINE_ADVICE3 = 284;

} // namespace vumo::errors
