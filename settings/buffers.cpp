/*
 * Gives the two shared work buffers their storage, zero-filled at start.
 */
#include "settings/buffers.h"

char g_workBuffer[WORK_BUFFER_SIZE];
char g_itemBuffer[ITEM_BUFFER_SIZE];
