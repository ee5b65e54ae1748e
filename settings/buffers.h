// The two work buffers that the settings file, the lists and the dialog use in turn: for
// formatting, profile reads, help texts and list-item texts. One operation at a time uses them.
#ifndef QELTCFG_SETTINGS_BUFFERS_H
#define QELTCFG_SETTINGS_BUFFERS_H

#include "platform/windows.h"

#define WORK_BUFFER_SIZE 1024
#define ITEM_BUFFER_SIZE 128

extern char g_workBuffer[WORK_BUFFER_SIZE];
extern char g_itemBuffer[ITEM_BUFFER_SIZE];

#endif
