// Resource ids of the property pages: dialogs, titles, the USB camera icons and
// the Main page's controls.
#pragma once

#define IDD_MAIN_PAGE 101
#define IDS_MAIN_TITLE 102
#define IDS_OSD_TITLE 103
#define IDS_SETTING_TITLE 105
#define IDS_UAVC_TITLE 108
#define IDB_USB_CAMERA 113

// Main page: capture source and raw-stream dump.
#define IDC_SOURCE_LABEL 1001
#define IDC_SOURCE 1002
#define IDC_BUILD_LABEL 1003
#define IDC_BUILD 1004
#define IDC_OUTPUT_ENABLE 1005
#define IDC_OUTPUT_GROUP 1006
#define IDC_OUT_H264 1007
#define IDC_OUT_MJPEG 1008
#define IDC_OUT_AAC 1009
#define IDC_OUT_PCM 1010
#define IDC_OUT_TS 1011
#define IDC_OUTPUT_DIR 1207
#define IDC_OUTPUT_LOAD 1208

// Main page: the USB encoder group 1100-1126.
#define IDC_USB_GROUP 1100
#define IDC_FORMAT_LABEL 1101
#define IDC_FORMAT 1102
#define IDC_FRAMERATE_LABEL 1103
#define IDC_FRAMERATE 1104
#define IDC_H264_LABEL 1105
#define IDC_H264_SIZE 1106
#define IDC_H264_BITRATE_LABEL 1107
#define IDC_H264_KBPS 1108
#define IDC_H264_BITRATE 1109
#define IDC_H264_GOP_LABEL 1110
#define IDC_H264_GOP 1111
#define IDC_MJPEG_LABEL 1112
#define IDC_MJPEG_SIZE 1113
#define IDC_MJPEG_QUALITY_LABEL 1114
#define IDC_MJPEG_QUALITY 1115
#define IDC_MJPEG_QUALITY_EDIT 1116
#define IDC_OPTIONS_LABEL 1117
#define IDC_OSD 1118
#define IDC_HEADER 1119
#define IDC_OSD_DEFAULT 1120
#define IDC_USB_ICON 1121
#define IDC_AUDIO_LABEL 1122
#define IDC_AUDIO_RATE 1123
#define IDC_AUDIO_CHANNELS 1124
#define IDC_AIN_LEVEL 1125
#define IDC_REBOOT 1126

// Main page: the file source group 1200-1205.
#define IDC_FILE_GROUP 1200
#define IDC_FILE_LABEL 1201
#define IDC_FILE 1202
#define IDC_FILE_LOAD 1203
#define IDC_FILE_RATE_LABEL 1204
#define IDC_FILE_RATE 1205
