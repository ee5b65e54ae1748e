/* dialog_probe: reads the state of qeltcfg's dialog from outside, for the scenario runner under
   Wine. A Win32 console program: it finds the dialog (the window of class "#32770"), asks its
   controls by message, and answers commands read from standard input, one a line:
     wait            until the dialog exists (or about 20 s have passed); prints "ready" or "none"
     state           the dialog's state as the scenario records hold it, then "end"
     rect ID         the screen rectangle of control ID: "rect LEFT TOP RIGHT BOTTOM"
     droprect ID     the screen rectangle of control ID's open list, and its item height and
                     first shown item: "droprect LEFT TOP RIGHT BOTTOM HEIGHT TOP_INDEX"
     gone            "gone" once the dialog has ended (or "open" after about 10 s)
     cancel          posts the Cancel button's command to the dialog, to end a scenario
   Texts are sent as UTF-8, converted from the system's code page (932). */
#include <windows.h>
#include <stdio.h>
#include <string.h>

static HWND g_dialog;

static const int kCombos[] = {1102, 1103, 1104, 1105};
static const int kButtons[] = {1101, 1201, 1202, 1203};
static const int kControls[] = {1, 2, 1101, 1102, 1103, 1104, 1105, 1112, 1113, 1114, 1115,
                                1201, 1202, 1203, 1401};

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

static HWND Find(void) {
  HWND w = NULL;
  while ((w = FindWindowExA(NULL, w, "#32770", NULL)) != NULL) {
    if (GetDlgItem(w, 1401) != NULL) return w;
  }
  return NULL;
}

static LRESULT Ask(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  DWORD_PTR result = 0;
  SendMessageTimeoutA(w, msg, wp, lp, SMTO_ABORTIFHUNG, 5000, &result);
  return (LRESULT)result;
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

static void State(void) {
  char text[1024];
  printf("focus %d\n", FocusedId());
  for (unsigned i = 0; i < sizeof kCombos / sizeof kCombos[0]; ++i) {
    HWND c = GetDlgItem(g_dialog, kCombos[i]);
    int count = (int)Ask(c, CB_GETCOUNT, 0, 0);
    printf("combo %d open=%d sel=%d text=", kCombos[i], Ask(c, CB_GETDROPPEDSTATE, 0, 0) ? 1 : 0,
           (int)Ask(c, CB_GETCURSEL, 0, 0));
    text[0] = '\0';
    Ask(c, WM_GETTEXT, sizeof text, (LPARAM)text);
    PutText(text);
    printf("\nitems %d ", kCombos[i]);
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
    putchar('\n');
    ListLine(c, kCombos[i]);
  }
  printf("check");
  for (unsigned i = 0; i < sizeof kButtons / sizeof kButtons[0]; ++i)
    printf(" %d=%d", kButtons[i], (int)Ask(GetDlgItem(g_dialog, kButtons[i]), BM_GETCHECK, 0, 0));
  printf("\nshown");
  for (unsigned i = 0; i < sizeof kControls / sizeof kControls[0]; ++i)
    if (IsWindowVisible(GetDlgItem(g_dialog, kControls[i]))) printf(" %d", kControls[i]);
  printf("\nhelp ");
  text[0] = '\0';
  Ask(GetDlgItem(g_dialog, 1401), WM_GETTEXT, sizeof text, (LPARAM)text);
  PutText(text);
  printf("\nend\n");
}

int main(void) {
  char line[256];
  setvbuf(stdout, NULL, _IONBF, 0);
  while (fgets(line, sizeof line, stdin)) {
    int id = 0;
    if (strncmp(line, "wait", 4) == 0) {
      for (int i = 0; i < 400 && (g_dialog = Find()) == NULL; ++i) Sleep(50);
      /* Let the dialog finish WM_INITDIALOG and show itself. */
      for (int i = 0; g_dialog && i < 100 && !IsWindowVisible(g_dialog); ++i) Sleep(50);
      puts(g_dialog ? "ready" : "none");
    } else if (strncmp(line, "state", 5) == 0) {
      if (!IsWindow(g_dialog)) puts("none\nend");
      else State();
    } else if (sscanf(line, "rect %d", &id) == 1) {
      RECT r = {0, 0, 0, 0};
      GetWindowRect(GetDlgItem(g_dialog, id), &r);
      printf("rect %ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
    } else if (sscanf(line, "droprect %d", &id) == 1) {
      HWND c = GetDlgItem(g_dialog, id);
      HWND list = OpenList(c);
      RECT r = {0, 0, 0, 0};
      if (list != NULL) GetWindowRect(list, &r);
      printf("droprect %ld %ld %ld %ld %d %d\n", r.left, r.top, r.right, r.bottom,
             (int)Ask(c, CB_GETITEMHEIGHT, 0, 0), (int)Ask(c, CB_GETTOPINDEX, 0, 0));
    } else if (strncmp(line, "cancel", 6) == 0) {
      PostMessageA(g_dialog, WM_COMMAND, IDCANCEL, (LPARAM)GetDlgItem(g_dialog, IDCANCEL));
      puts("posted");
    } else if (strncmp(line, "gone", 4) == 0) {
      int i = 0;
      while (i++ < 200 && IsWindow(g_dialog)) Sleep(50);
      puts(IsWindow(g_dialog) ? "open" : "gone");
    }
  }
  return 0;
}
