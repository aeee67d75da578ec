/* Resource identifiers of the three programs, one header for .rc files and C++ alike.
   Reserved ranges:
     100-199   dialog templates and the strings that go with the program shell
     128-139   icons, animations (128 = application icon, 131 = update animation)
     200-299   string table: status monitor and device error texts
     300-499   string table: firmware updater texts
     1000-1299 control ids inside dialog templates
     2000-2099 bitmaps and pictures */
#ifndef VUMO_RESOURCE_H
#define VUMO_RESOURCE_H

/* Dialog templates */
#define IDD_ABOUTBOX 100
#define IDD_STATUS_DIALOG 102
#define IDD_ERROR_DIALOG 103
#define IDD_WAIT_TEMP_DIALOG 104
#define IDD_CLEAN_DIALOG 105
#define IDD_UPDATER_DIALOG 102

/* Icons and animations */
#define IDR_MAINFRAME 128
#define IDR_UPDATE_ANIMATION 131
#define IDR_LANG_TEXT 139 /* updater translations, type "LANGTEXT", UTF-16 */

/* Shell strings */
#define IDS_ABOUTBOX 101

/* Status dialog controls (template 102 of statusmon) */
#define IDC_INFO_TEXT 1002
#define IDC_PAGE_COUNTER 1004
#define IDC_COPY_COUNTER 1006
#define IDC_RIBBON_LABEL 1009
#define IDC_RIBBON_COUNT 1010
#define IDC_PROGRESS 1011
#define IDC_PRINTER_NAME 1014
#define IDC_PORT_NAME 1016
#define IDC_STATUS_LINE 1018
#define IDC_TEMP_LABEL 1019
#define IDC_TEMP_VALUE 1020

/* Temperature wait dialog (template 104) and cleaning reminder (template 105) controls */
#define IDC_WAIT_MESSAGE 1021
#define IDC_WAIT_TEMP_BAR 1033
#define IDC_CLEAN_MESSAGE 1034

/* Error dialog controls (template 103 of statusmon) */
#define IDC_MSG_TEXT 1021
#define IDC_MSG_STEP1 1022
#define IDC_MSG_STEP2 1023
#define IDC_MSG_STEP3 1024
#define IDC_MSG_INFO 1025
#define IDC_MSG_LINK 1026
#define IDC_MSG_HELP 1027
#define IDC_MSG_CHOICE1 1028
#define IDC_MSG_CHOICE2 1029
#define IDC_MSG_CHOICE3 1030
#define IDC_MSG_CHOICE_SLAVE 1031
#define IDC_MSG_CHOICE_EXTRA 1032
#define IDC_MSG_NOTICE 1035
#define IDC_MSG_STOP_COUNTDOWN 1036
#define IDC_MSG_NEXT 1037
#define IDC_MSG_INSTRUCTION 1038
#define IDC_MSG_NO_CUT 1039
#define IDC_MSG_CUT 1040
#define IDC_MSG_PICTURE 1041
#define IDC_MSG_LABEL1 1042
#define IDC_MSG_LABEL3 1043
#define IDC_MSG_HEADER 1044

/* Updater main dialog controls (template 102 of fwupdater) */
#define IDC_UPD_STATUS 1001
#define IDC_UPD_ANIMATION 1002
#define IDC_UPD_MODEL 1003
#define IDC_UPD_PKG_VERSION 1004
#define IDC_UPD_PRN_VERSION 1005

/* Updater: about box, service dialogs and the table choice (templates of fwupdater) */
#define IDD_PACKAGE_SETTINGS 134
#define IDD_SETTINGS_EDITOR 135
#define IDD_TABLE_CHOICE 136
#define IDD_IMAGE_BUILDER 137
#define IDC_ABOUT_TEXT 1242

/* Updater main dialog: the controls beyond the first five; buttons 1 and 2 are IDOK and IDCANCEL */
#define IDC_UPD_START 1
#define IDC_UPD_CLOSE 2
#define IDC_UPD_FILE_VERSION2 1006
#define IDC_UPD_PRN_VERSION2 1007
#define IDC_UPD_PRN_LABEL 1008
#define IDC_UPD_TABLE 1009
#define IDC_UPD_PRN_CPU2 1010
#define IDC_UPD_FILE_CPU2 1011
#define IDC_UPD_LABEL_A 1012
#define IDC_UPD_LABEL_B 1013
#define IDC_UPD_LABEL_C 1014
#define IDC_UPD_WARNING 1015
#define IDC_UPD_PROGRESS 1016 /* share of the current file sent */
#define IDC_UPD_PROGRESS_LABEL 1017
#define IDC_UPD_OUTCOMES 1018 /* multi-printer mode: one line per printer */

/* Settings editor (template 135) */
#define IDC_SE_NOTE_A 1103
#define IDC_SE_LABEL_PART1 1104
#define IDC_SE_LABEL_IMAGE 1105
#define IDC_SE_BROWSE_PART0 1120
#define IDC_SE_BROWSE_PART1 1121
#define IDC_SE_BROWSE_IMAGE 1122
#define IDC_SE_BROWSE_CPU2 1123
#define IDC_SE_BROWSE_BOOTA 1124
#define IDC_SE_BROWSE_BOOTB 1125
#define IDC_SE_BROWSE_EEPROM 1126
#define IDC_SE_SECONDARY_PART0 1200
#define IDC_SE_SECONDARY_ON 1201
#define IDC_SE_COUNTDOWN 1202
#define IDC_SE_MODEL_BY_NAME 1203
#define IDC_SE_SECONDARY_WAIT 1204
#define IDC_SE_MAIN_WAIT_SPIN 1205
#define IDC_SE_MAIN_WAIT 1206
#define IDC_SE_SECONDARY_SPIN 1207
#define IDC_SE_SECONDARY_PART1 1208
#define IDC_SE_SECONDARY_IMAGE 1209
#define IDC_SE_CPU2_IMAGE 1210
#define IDC_SE_BOOT_A 1213
#define IDC_SE_BOOT_B 1217
#define IDC_SE_AUX_SWITCH 1226
#define IDC_SE_FIXED_DELAY 1227
#define IDC_SE_NO_READY_WAIT 1230
#define IDC_SE_SHOW_VERSION2 1232
#define IDC_SE_DEVICE_LOG 1233
#define IDC_SE_SECOND_CPU 1234
#define IDC_SE_BOOT_ON 1235
#define IDC_SE_NO_RESTART_CMD 1236
#define IDC_SE_EEPROM_ON 1239
#define IDC_SE_EEPROM_ADDRESS 1240
#define IDC_SE_EEPROM_FILE 1241

/* Package settings dialog (template 134) */
#define IDC_PS_MAIN_A 1110
#define IDC_PS_MAIN_B 1111
#define IDC_PS_MAIN_C 1112
#define IDC_PS_CARD_EXTRA 1113
#define IDC_PS_ALT_PART0 1114
#define IDC_PS_ALT_PART1 1115
#define IDC_PS_ALT_IMAGE 1116
#define IDC_PS_BROWSE_FIRST 1117
#define IDC_PS_BROWSE_LAST 1123
#define IDC_PS_HEADER_OFFSET 1238
#define IDC_PS_MODEL_LIST 1250
#define IDC_PS_VARIANT_LIST 1251
#define IDC_PS_TABLE_CHOICE 1252
#define IDC_PS_REFUSE_DOWNGRADE 1253
#define IDC_PS_NO_RESTART_WAIT 1254
#define IDC_PS_TRY_SECTION2 1255
#define IDC_PS_MULTI_PRINTER 1256
#define IDC_PS_OPTIONS 1257
#define IDC_PS_ADD_OPTION 1258
#define IDC_PS_SECTION2 1259
#define IDC_PS_IMAGE_BUILDER 1260
#define IDC_PS_LABEL_MAIN_A 1261
#define IDC_PS_LABEL_MAIN_B 1262
#define IDC_PS_LABEL_MAIN_C 1263
#define IDC_PS_LABEL_CARD 1264
#define IDC_PS_LABEL_ALT 1265
#define IDC_PS_LABEL_OFFSET 1266

/* Table choice (template 136) and image builder (template 137) */
#define IDC_TC_LIST 1211
#define IDC_TC_PRINTER_ID 1224
#define IDC_TC_DESCRIPTION 1225
#define IDC_IB_PART1 1212
#define IDC_IB_PART2 1214
#define IDC_IB_PART3 1216
#define IDC_IB_OUTPUT 1218
#define IDC_IB_BROWSE_PART1 1219
#define IDC_IB_BROWSE_PART2 1220
#define IDC_IB_BROWSE_PART3 1221
#define IDC_IB_BROWSE_OUTPUT 1222

/* System menu command of the about item */
#define IDM_ABOUTBOX 0x0010

#endif
