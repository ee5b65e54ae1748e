/* dialog_probe: reads the state of qeltcfg's dialog from outside, for the scenario runner under
   Wine. A Win32 console program: it finds the dialog (the window of class "#32770"), asks its
   controls by message, and answers commands read from standard input, one a line:
     wait S    until the dialog exists and is shown (or about S seconds have passed): "ready" or
               "none"
     sync N    until the Nth marker key (Pause) of the session has come, and the dialog has
               taken every input sent before it: "synced"; "none" once the dialog has ended;
               "late" when the marker has not come within about 2 s (the runner sends another)
     state     the dialog's state as the scenario records hold it, then "end"
     rect ID   the screen rectangle of control ID: "rect LEFT TOP RIGHT BOTTOM"
     droprect  the screen rectangle of the open list of a combo box, its item height and first
               shown item: "droprect LEFT TOP RIGHT BOTTOM HEIGHT TOP_INDEX" (all 0: none open)
     cancel    posts the Cancel button's command to the dialog, to end a scenario
     gone      "gone" once the dialog has ended (or "open" after about 10 s)
     markers   once the program has ended: "markers N", the markers that have come (those sent
               while no dialog had the keyboard never come); a marker sent before this command
               that the hook is handed later is not counted
   Texts are sent as UTF-8, converted from the system's code page (932).

   How "sync" knows: the runner's keys and clicks reach Wine through X, and a marker key after
   them. A low-level keyboard hook sees the marker when Wine has read it from X, so every input
   before it lies in the dialog's queue by then. Windows sends WM_PAINT only once a queue holds
   no other message, so a spot of the dialog made invalid then is painted only after the dialog
   has handled all of that input. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include "recorded_controls.h"

#define MARKER_KEY VK_PAUSE

static HWND g_dialog;
static volatile LONG g_markers; /* marker key releases the hook has seen */
static volatile DWORD g_markersSince; /* the tick from which they count */

/* Shift-JIS (the ANSI code page) to UTF-8; control bytes as \xNN, and '|' and '\\' escaped,
   so that a record line stays one line and a list splits at its bars. */
static void PutText(const char *ansi) {
  WCHAR wide[1024];
  char utf8[4096];
  int n = MultiByteToWideChar(CP_ACP, 0, ansi, -1, wide, 1024);
  if (n <= 0) return;
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, sizeof utf8, NULL, NULL);
  for (const unsigned char *p = (const unsigned char *)utf8; *p; ++p) {
    if (*p < 0x20 || *p == 0x7F) printf("\\x%02X", *p);
    else if (*p == '|' || *p == '\\') printf("\\%c", *p);
    else putchar(*p);
  }
}

static LRESULT CALLBACK MarkerHook(int code, WPARAM wp, LPARAM lp) {
  const KBDLLHOOKSTRUCT *key = (const KBDLLHOOKSTRUCT *)lp;
  /* A hook that answers late is still called, after the input has gone on: by the key's time,
     such a marker of a scenario that has ended is told from the next one's. */
  if (code == HC_ACTION && key->vkCode == MARKER_KEY && (wp == WM_KEYUP || wp == WM_SYSKEYUP) &&
      (LONG)(key->time - g_markersSince) >= 0)
    InterlockedIncrement(&g_markers);
  return CallNextHookEx(NULL, code, wp, lp);
}

/* The hook is called on the thread that set it, while that thread takes messages. */
static DWORD WINAPI HookThread(void *unused) {
  MSG msg;
  (void)unused;
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
  SetWindowsHookExA(WH_KEYBOARD_LL, MarkerHook, GetModuleHandleA(NULL), 0);
  while (GetMessageA(&msg, NULL, 0, 0) > 0) DispatchMessageA(&msg);
  return 0;
}

static HWND Find(void) {
  HWND w = NULL;
  while ((w = FindWindowExA(NULL, w, "#32770", NULL)) != NULL) {
    if (GetDlgItem(w, IDC_HELP_LINE) != NULL) return w;
  }
  return NULL;
}

static LRESULT Ask(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  DWORD_PTR result = 0;
  SendMessageTimeoutA(w, msg, wp, lp, SMTO_ABORTIFHUNG, 5000, &result);
  return (LRESULT)result;
}

static const char *Sync(LONG marker) {
  const RECT spot = {0, 0, 1, 1};
  int waited = 0;
  while (g_markers < marker) {
    if (!IsWindow(g_dialog)) return "none";
    if (waited++ >= 2000) return "late";
    Sleep(1);
  }
  if (!IsWindow(g_dialog)) return "none";
  InvalidateRect(g_dialog, &spot, FALSE);
  for (waited = 0; GetUpdateRect(g_dialog, NULL, FALSE); ++waited) {
    if (!IsWindow(g_dialog)) return "none";
    if (waited >= 10000) return "late";
    Sleep(1);
  }
  /* Hiding a window also empties its update region: a dialog that is ending, hidden before it
     is destroyed, has not painted. */
  for (waited = 0; IsWindow(g_dialog) && !IsWindowVisible(g_dialog); ++waited) {
    if (waited >= 10000) return "late";
    Sleep(1);
  }
  return IsWindow(g_dialog) ? "synced" : "none";
}

static int FocusedId(void) {
  DWORD thread = GetWindowThreadProcessId(g_dialog, NULL);
  GUITHREADINFO info;
  memset(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(thread, &info) || info.hwndFocus == NULL) return 0;
  /* The focus of a combo box with an edit field is on that field, a child of the combo box. */
  HWND w = info.hwndFocus;
  while (w != NULL && GetParent(w) != g_dialog) w = GetParent(w);
  return w ? (short)GetDlgCtrlID(w) : 0; /* a control without an identifier has -1 */
}

/* The open list of a combo box: a top-level window of class ComboLBox, shown while it is
   open (GetComboBoxInfo does not reach into another process). */
static HWND OpenList(HWND combo) {
  HWND list = NULL;
  if (!Ask(combo, CB_GETDROPPEDSTATE, 0, 0)) return NULL;
  while ((list = FindWindowExA(NULL, list, "ComboLBox", NULL)) != NULL) {
    if (IsWindowVisible(list)) return list;
  }
  return NULL;
}

/* For an open list: its first item shown, the rows it shows, whether it has a scroll bar. */
static void ListLine(HWND combo, int id) {
  HWND list = OpenList(combo);
  RECT client;
  int height;
  if (list == NULL) return;
  GetClientRect(list, &client);
  height = (int)Ask(combo, CB_GETITEMHEIGHT, 0, 0);
  printf("list %d top=%d rows=%d bar=%d\n", id, (int)Ask(combo, CB_GETTOPINDEX, 0, 0),
         height > 0 ? (int)(client.bottom - client.top) / height : 0,
         (GetWindowLongA(list, GWL_STYLE) & WS_VSCROLL) ? 1 : 0);
}

static void Items(HWND c) {
  int count = (int)Ask(c, CB_GETCOUNT, 0, 0);
  for (int k = 0; k < count; ++k) {
    /* The wide form: Wine hands the narrow CB_GETLBTEXT of another process back cut. */
    WCHAR wide[512];
    char ansi[1024];
    int len = (int)Ask(c, CB_GETLBTEXTLEN, k, 0);
    if (k) putchar('|');
    if (len < 0 || len >= 511) {
      printf("<too long>");
      continue;
    }
    wide[0] = 0;
    SendMessageTimeoutW(c, CB_GETLBTEXT, k, (LPARAM)wide, SMTO_ABORTIFHUNG, 5000, NULL);
    WideCharToMultiByte(CP_ACP, 0, wide, -1, ansi, sizeof ansi, NULL, NULL);
    PutText(ansi);
  }
}

static void State(void) {
  char text[1024];
  printf("focus %d\n", FocusedId());
  for (unsigned i = 0; i < QELTCFG_COUNT_OF(kRecordedCombos); ++i) {
    HWND c = GetDlgItem(g_dialog, kRecordedCombos[i]);
    printf("combo %d open=%d sel=%d text=", kRecordedCombos[i],
           Ask(c, CB_GETDROPPEDSTATE, 0, 0) ? 1 : 0, (int)Ask(c, CB_GETCURSEL, 0, 0));
    text[0] = '\0';
    Ask(c, WM_GETTEXT, sizeof text, (LPARAM)text);
    PutText(text);
    printf("\nitems %d ", kRecordedCombos[i]);
    Items(c);
    putchar('\n');
    ListLine(c, kRecordedCombos[i]);
  }
  printf("check");
  for (unsigned i = 0; i < QELTCFG_COUNT_OF(kRecordedButtons); ++i)
    printf(" %d=%d", kRecordedButtons[i],
           (int)Ask(GetDlgItem(g_dialog, kRecordedButtons[i]), BM_GETCHECK, 0, 0));
  printf("\nshown");
  for (unsigned i = 0; i < QELTCFG_COUNT_OF(kRecordedShowable); ++i)
    if (IsWindowVisible(GetDlgItem(g_dialog, kRecordedShowable[i])))
      printf(" %d", kRecordedShowable[i]);
  printf("\nhelp ");
  text[0] = '\0';
  Ask(GetDlgItem(g_dialog, IDC_HELP_LINE), WM_GETTEXT, sizeof text, (LPARAM)text);
  PutText(text);
  printf("\nend\n");
}

static void DropRect(void) {
  for (unsigned i = 0; i < QELTCFG_COUNT_OF(kRecordedCombos); ++i) {
    HWND c = GetDlgItem(g_dialog, kRecordedCombos[i]);
    HWND list = OpenList(c);
    RECT r;
    if (list == NULL) continue;
    GetWindowRect(list, &r);
    printf("droprect %ld %ld %ld %ld %d %d\n", r.left, r.top, r.right, r.bottom,
           (int)Ask(c, CB_GETITEMHEIGHT, 0, 0), (int)Ask(c, CB_GETTOPINDEX, 0, 0));
    return;
  }
  puts("droprect 0 0 0 0 0 0");
}

static int Is(const char *line, const char *command) {
  size_t n = strlen(command);
  return strncmp(line, command, n) == 0 && (line[n] == '\n' || line[n] == ' ' || line[n] == '\r');
}

int main(void) {
  char line[256];
  int id = 0;
  setvbuf(stdout, NULL, _IONBF, 0);
  CreateThread(NULL, 0, HookThread, NULL, 0, NULL);
  while (fgets(line, sizeof line, stdin)) {
    if (sscanf(line, "wait %d", &id) == 1) {
      const DWORD start = GetTickCount(), limit = (DWORD)id * 1000;
      while ((g_dialog = Find()) == NULL && GetTickCount() - start < limit) Sleep(10);
      /* Shown once WM_INITDIALOG is done. */
      while (g_dialog && !IsWindowVisible(g_dialog) && GetTickCount() - start < limit) Sleep(10);
      puts(g_dialog && IsWindowVisible(g_dialog) ? "ready" : "none");
    } else if (sscanf(line, "sync %d", &id) == 1) {
      puts(Sync(id));
    } else if (Is(line, "state")) {
      if (!IsWindow(g_dialog)) puts("none\nend");
      else State();
    } else if (sscanf(line, "rect %d", &id) == 1) {
      RECT r = {0, 0, 0, 0};
      GetWindowRect(GetDlgItem(g_dialog, id), &r);
      printf("rect %ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
    } else if (Is(line, "droprect")) {
      DropRect();
    } else if (Is(line, "cancel")) {
      PostMessageA(g_dialog, WM_COMMAND, IDCANCEL, (LPARAM)GetDlgItem(g_dialog, IDCANCEL));
      puts("posted");
    } else if (Is(line, "gone")) {
      int i = 0;
      while (i++ < 1000 && IsWindow(g_dialog)) Sleep(10);
      puts(IsWindow(g_dialog) ? "open" : "gone");
    } else if (Is(line, "markers")) {
      g_markersSince = GetTickCount();
      printf("markers %ld\n", g_markers);
    } else {
      puts("unknown");
    }
  }
  return 0;
}
