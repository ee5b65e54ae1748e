/* Identifiers of the dialog, its controls and its help texts: shared by the resource script
   and the code. Only #defines, so that the resource compiler reads it too. */
#ifndef QELTCFG_DIALOG_RESOURCE_H
#define QELTCFG_DIALOG_RESOURCE_H

#define IDD_CONFIG 100
#define IDI_QELTCFG 100

#ifndef IDOK
#define IDOK 1
#define IDCANCEL 2
#endif

#define IDC_AUTO_SELECT 1101
#define IDC_BASE_FACE 1102
#define IDC_BASE_SIZE 1103
#define IDC_NEW_FACE 1104
#define IDC_NEW_SIZE 1105
#define IDC_BASE_FACE_LABEL 1112
#define IDC_BASE_POINT_LABEL 1113
#define IDC_NEW_FACE_LABEL 1114
#define IDC_NEW_POINT_LABEL 1115
#define IDC_LANG_AUTO 1201
#define IDC_LANG_JAPANESE 1202
#define IDC_LANG_ENGLISH 1203
#define IDC_HELP_LINE 1401

// Texts of the program's own, at numbers that no control has.
#define IDS_SAVE_FAILED 2001

#endif
