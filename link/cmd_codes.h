// Named constants of the printer command protocol: result bytes added above the link's,
// command codes, status codes (dwReturn), device error states (dwErrState), device events,
// status bits and the WiFi command channel's commands and items.
#pragma once
#include <cstdint>

namespace vumo::link {

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;

// --- Result bytes of the command layer (the transport's are in link_result.h) -------------
constexpr BYTE KAL_SENT = 0x10;     // frame written, no response expected
constexpr BYTE KAL_OK = 0x20;       // exchange complete
constexpr BYTE KAL_BAD_LEAD = 0x21; // response did not start with 0xA5
constexpr BYTE KAL_SHORT = 0x22;    // fewer bytes than announced
// The reply cannot be this request's: its header echoes another command, or more bytes
// followed it on a link where an earlier reply was late (an earlier request's reply).
constexpr BYTE KAL_OUT_OF_STEP = 0x2B;
constexpr BYTE KAL_NO_LINK = 0x61; // no link object

// --- Standard frames --------------------------------------------------------------------
constexpr BYTE FRAME_LEAD = 0xA5;
constexpr BYTE FRAME_FLAG_RESPONSE = 0x50;
constexpr BYTE FRAME_FLAG_NO_RESPONSE = 0x40;
constexpr DWORD FRAME_HEADER_LEN = 6; // A5, length (2), flags/echo (3)
constexpr DWORD SPC_HEADER_LEN = 10;
constexpr DWORD KAL_BUFFER_SIZE = 262144; // send buffer and response payload buffer

// --- Command codes of the standard set ------------------------------------------------------
constexpr WORD CMD_PRINTER_INFO = 0x0100;
constexpr WORD CMD_STOP_RESUME = 0x0301; // parameter 1 (recover) or 2 (after a device error)
constexpr WORD CMD_DATA_0304 = 0x0304;
constexpr WORD RDS_RSS = 0x0400; // the three status bytes
constexpr WORD CMD_ALERT_0403 = 0x0403;
constexpr WORD CMD_ALERT_0405 = 0x0405;
constexpr WORD CMD_ALERT_0406 = 0x0406;
constexpr WORD CMD_ALERT_0407 = 0x0407;
constexpr WORD CMD_ALERT_0408 = 0x0408;
constexpr WORD CMD_ALERT_040A = 0x040A; // ribbon information; payload byte 5 = panel letter
constexpr WORD CMD_MAINT_040C = 0x040C; // always sent with one extra 0 byte
constexpr WORD CMD_JOB_QUEUE = 0x0503;
constexpr DWORD ALERT_DETAIL_AT = 5; // alert record: bytes 0 to 4, byte 4 the length of the detail after them
constexpr DWORD JOB_ENTRY_SIZE = 4;  // job queue: byte 0 the count, then the entries
constexpr WORD CMD_REGION = 0x8009;
constexpr WORD CMD_DATA_8300 = 0x8300;
constexpr WORD CMD_DATA_8304 = 0x8304;
constexpr WORD CMD_DATA_8308 = 0x8308;
constexpr WORD CMD_DATA_8309 = 0x8309;
constexpr WORD CMD_DATA_850A = 0x850A;
constexpr WORD CMD_RECOVER_E006 = 0xE006;
constexpr WORD CMD_RECOVER_E007 = 0xE007;
constexpr WORD CMD_RECOVER_E013 = 0xE013;
constexpr WORD CMD_CUT = 0xE029;
constexpr WORD CMD_DATA_E001 = 0xE001;
constexpr WORD CMD_DATA_E002 = 0xE002;
constexpr WORD EDM_EP = 0xE034; // eject paper, parameter 0

constexpr BYTE STOP_RESUME_RECOVER = 1;
constexpr BYTE STOP_RESUME_AFTER_ERROR = 2;

// --- Spc command set (models 39 and 71) -----------------------------------------------------
constexpr WORD SPC_STATUS = 0x0001;
constexpr WORD SPC_CMD_4 = 0x0004;
constexpr WORD SPC_CMD_4005 = 0x4005;
constexpr WORD SPC_SET_CLOCK = 0x4011;
constexpr WORD SPC_VERSION = 0xC003;

// --- dwReturn of the status checks ---------------------------------------------------------
constexpr DWORD DS_CONTINUE = 0;    // no error, ignored state, or the owner chose 3
constexpr DWORD DS_FAILED = 63;     // link failed / reply missing / owner chose 0 / no owner
constexpr DWORD DS_SELECT_1 = 3113; // owner chose 1 (also alert 0x0407 with 0x0301FE)
constexpr DWORD DS_SELECT_2 = 3114; // owner chose 2
constexpr DWORD DS_STATE_04 = 3115; // status bit S0 & 0x04
constexpr DWORD DS_SELECT_4 = 3117; // owner chose 4
constexpr DWORD DS_NO_LINK = 0x61;

// --- dwErrState values with a meaning of their own ------------------------------------------
constexpr DWORD ERR_NONE = 0;
constexpr DWORD ERR_STATE_08 = 30016; // S0 & 0x08 with bCheckState08
constexpr DWORD ERR_ALERT_030000 = 0x030000;
constexpr DWORD ERR_ALERT_030000_RELINKED = 0x03000F; // 0x030000 right after a relink
constexpr DWORD ERR_ALERT_080103 = 0x080103;
constexpr DWORD ERR_PRINT_FAIL = 0x080105; // 0x080103 with panel C/M/O or "Print fail"
constexpr DWORD ERR_ALERT_080007 = 0x080007;
constexpr DWORD ERR_ALERT_080207 = 0x080207;
constexpr DWORD ERR_ALERT_0301FE = 0x0301FE;
constexpr DWORD ERR_ALERT_0500FE = 0x0500FE;
constexpr DWORD ERR_ALERT_0501FE = 0x0501FE;
constexpr DWORD ERR_ALERT_8007 = 0x8007;
constexpr DWORD ERR_MINOR_8 = 8;
constexpr DWORD ERR_MINOR_8001 = 0x8001;
constexpr DWORD ERR_MINOR_8008 = 0x8008;

// --- Device events (callback) -------------------------------------------------------------
constexpr DWORD DEV_EVENT_RELINK_PROGRESS = 20;  // code: retry count, or 0
constexpr DWORD DEV_EVENT_ERROR = 1000;          // code: dwErrState; answer nSelection 0..4
constexpr DWORD DEV_EVENT_RELINK_END = 1005;     // code: retry count
constexpr DWORD DEV_EVENT_ERROR_RELINKED = 1100; // as 1000, right after a relink

// The owner's selections.
constexpr int SEL_GIVE_UP = 0;
constexpr int SEL_1 = 1;
constexpr int SEL_2 = 2;
constexpr int SEL_CONTINUE = 3;
constexpr int SEL_4 = 4;

// --- Status bytes of RDS_RSS ----------------------------------------------------------------
constexpr BYTE S0_BUSY_ANY = 0x81;
constexpr BYTE S0_BUSY = 0x80;
constexpr BYTE S0_STATE_04 = 0x04;
constexpr BYTE S0_STATE_08 = 0x08;
constexpr BYTE S0_MASK_64 = 0x64;
constexpr BYTE S0_MASK_6C = 0x6C;
constexpr BYTE S1_ALERT_040A = 0x01;
constexpr BYTE S1_ALERT_0405 = 0x02;
constexpr BYTE S1_ALERT_0403 = 0x08;
constexpr BYTE S1_MASK_0A = 0x0A;
constexpr BYTE S1_MASK_0B = 0x0B;
constexpr BYTE S2_ALERT_0407 = 0x02;
constexpr BYTE S2_ALERT_0408 = 0x04;
constexpr BYTE S2_ALERT_0406 = 0x08;
constexpr BYTE S2_MASK_0E = 0x0E;

// Relink result byte reported to the owner when a relink pass gives up.
constexpr BYTE RELINK_GAVE_UP = 0x1A;

// --- WiFi command channel -------------------------------------------------------------------
constexpr WORD WIFI_PASS_THROUGH = 0x0000;
constexpr WORD WIFI_GET_INFO = 0x0101;
constexpr WORD WIFI_GET_STATUS = 0x0302;
constexpr WORD WIFI_AUTHENTICATE = 0x0601;
constexpr WORD WIFI_ITEM_FW_VERSION = 0x0105;
constexpr WORD WIFI_ITEM_USER = 0x0110;
constexpr WORD WIFI_ITEM_ACCESS_CODE = 0x0111;
constexpr WORD WIFI_ITEM_STATE = 0x0304;
constexpr WORD WIFI_ITEM_STATUS_TEXT = 0x0306;
constexpr BYTE WIFI_ITEM_TEXT = 7;
constexpr BYTE WIFI_END_OF_ITEMS = 0xFF;
constexpr DWORD WIFI_ENVELOPE_LEN = 7;     // envelope bytes before a pass-through response
constexpr DWORD WIFI_PASS_HEADER_END = 13; // envelope + standard response header
constexpr DWORD WIFI_SEND_BUFFER_INITIAL = 16777216;
constexpr DWORD WIFI_SEND_BUFFER_STEP = 4194304;
constexpr DWORD WIFI_MAX_TRANSFER = 4096;
constexpr DWORD WIFI_AUTH_MAX = 256;
constexpr DWORD WIFI_INFO_MAX = 256;

} // namespace vumo::link
