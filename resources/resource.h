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
#define IDD_ABOUTBOX            100
#define IDD_STATUS_DIALOG       102
#define IDD_ERROR_DIALOG        103
#define IDD_WAIT_TEMP_DIALOG    104
#define IDD_CLEAN_DIALOG        105
#define IDD_UPDATER_DIALOG      102

/* Icons and animations */
#define IDR_MAINFRAME           128
#define IDR_UPDATE_ANIMATION    131
#define IDR_LANG_TEXT           139   /* updater translations, type "LANGTEXT", UTF-16 */

/* Shell strings */
#define IDS_ABOUTBOX            101

/* Status dialog controls (template 102 of statusmon) */
#define IDC_INFO_TEXT           1002
#define IDC_PAGE_COUNTER        1004
#define IDC_COPY_COUNTER        1006
#define IDC_RIBBON_LABEL        1009
#define IDC_RIBBON_COUNT        1010
#define IDC_PROGRESS            1011
#define IDC_PRINTER_NAME        1014
#define IDC_PORT_NAME           1016
#define IDC_STATUS_LINE         1018
#define IDC_TEMP_LABEL          1019
#define IDC_TEMP_VALUE          1020

/* Temperature wait dialog (template 104) and cleaning reminder (template 105) controls */
#define IDC_WAIT_MESSAGE        1021
#define IDC_WAIT_TEMP_BAR       1033
#define IDC_CLEAN_MESSAGE       1034

/* Error dialog controls (template 103 of statusmon) */
#define IDC_MSG_TEXT            1021
#define IDC_MSG_STEP1           1022
#define IDC_MSG_STEP2           1023
#define IDC_MSG_STEP3           1024
#define IDC_MSG_INFO            1025
#define IDC_MSG_LINK            1026
#define IDC_MSG_HELP            1027
#define IDC_MSG_CHOICE1         1028
#define IDC_MSG_CHOICE2         1029
#define IDC_MSG_CHOICE3         1030
#define IDC_MSG_CHOICE_SLAVE    1031
#define IDC_MSG_CHOICE_EXTRA    1032
#define IDC_MSG_NOTICE          1035
#define IDC_MSG_STOP_COUNTDOWN  1036
#define IDC_MSG_NEXT            1037
#define IDC_MSG_INSTRUCTION     1038
#define IDC_MSG_NO_CUT          1039
#define IDC_MSG_CUT             1040
#define IDC_MSG_PICTURE         1041
#define IDC_MSG_LABEL1          1042
#define IDC_MSG_LABEL3          1043
#define IDC_MSG_HEADER          1044

/* Updater main dialog controls (template 102 of fwupdater) */
#define IDC_UPD_STATUS          1001
#define IDC_UPD_ANIMATION       1002
#define IDC_UPD_MODEL           1003
#define IDC_UPD_PKG_VERSION     1004
#define IDC_UPD_PRN_VERSION     1005

/* System menu command of the about item */
#define IDM_ABOUTBOX            0x0010

#endif
