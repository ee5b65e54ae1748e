/* The controls whose state a scenario's record holds, in the record's order: shared by the
   stand-in's runner (scenario_test.cpp) and the probe that reads the dialog under Wine
   (dialog_probe.c, plain C). */
#ifndef QELTCFG_TESTS_SCENARIOS_RECORDED_CONTROLS_H
#define QELTCFG_TESTS_SCENARIOS_RECORDED_CONTROLS_H

#include "../../dialog/resource.h"

/* "combo ID", "items ID" and "list ID" lines, one set for each. */
static const int kRecordedCombos[] = {IDC_BASE_FACE, IDC_BASE_SIZE, IDC_NEW_FACE, IDC_NEW_SIZE};
/* The "check" line. */
static const int kRecordedButtons[] = {IDC_AUTO_SELECT, IDC_LANG_AUTO, IDC_LANG_JAPANESE,
                                       IDC_LANG_ENGLISH};
/* The "shown" line: those of them that are visible. */
static const int kRecordedShowable[] = {IDOK, IDCANCEL, IDC_AUTO_SELECT, IDC_BASE_FACE,
                                        IDC_BASE_SIZE, IDC_NEW_FACE, IDC_NEW_SIZE,
                                        IDC_BASE_FACE_LABEL, IDC_BASE_POINT_LABEL,
                                        IDC_NEW_FACE_LABEL, IDC_NEW_POINT_LABEL, IDC_LANG_AUTO,
                                        IDC_LANG_JAPANESE, IDC_LANG_ENGLISH, IDC_HELP_LINE};

#define QELTCFG_COUNT_OF(a) (sizeof(a) / sizeof((a)[0]))

#endif
