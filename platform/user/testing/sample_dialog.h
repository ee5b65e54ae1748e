// A settings dialog of the kind the dialog manager runs, built for its tests: a group caption
// with an access key over a frame, a check box, two rows of label, drop-down list, drop-down
// size field and label, a radio group in a frame under a second captioned group, a help line,
// and a default OK beside Cancel. Its texts are Shift-JIS with half-width katakana and kanji.
#ifndef QELTCFG_PLATFORM_USER_TESTING_SAMPLE_DIALOG_H
#define QELTCFG_PLATFORM_USER_TESTING_SAMPLE_DIALOG_H

#include "platform/user/resources.h"
#include "platform/user/testing/resource_builder.h"
#include "platform/windows.h"

namespace qelt::user::testing::sample {

inline constexpr WORD kDialog = 100;
inline constexpr HINSTANCE kInstance = 0x5A;

// Control identifiers, in tab order where they have a tab stop.
inline constexpr int16_t kCheckBox = 1101;
inline constexpr int16_t kFirstFace = 1102;
inline constexpr int16_t kFirstSize = 1103;
inline constexpr int16_t kSecondFace = 1104;
inline constexpr int16_t kSecondSize = 1105;
inline constexpr int16_t kFirstFaceLabel = 1112;
inline constexpr int16_t kFirstPointLabel = 1113;
inline constexpr int16_t kSecondFaceLabel = 1114;
inline constexpr int16_t kSecondPointLabel = 1115;
inline constexpr int16_t kRadio1 = 1201;
inline constexpr int16_t kRadio2 = 1202;
inline constexpr int16_t kRadio3 = 1203;
inline constexpr int16_t kHelpLine = 1401;

inline Bytes Resources() {
  constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
  constexpr DWORD kLabel = kChild | WS_GROUP;  // SS_LEFT
  constexpr DWORD kFrame = kChild | SS_BLACKFRAME;
  constexpr DWORD kList = kChild | CBS_DROPDOWNLIST | CBS_SORT | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP;
  constexpr DWORD kField = kChild | CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP;
  const Bytes dialog = DialogTemplateBytes(
      WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 12, 29, 221, 115,
      u"QELT 環境設定 ﾕｰﾃｨﾘﾃｨ",
      {
          {kStaticAtom, -1, u"ﾌｫﾝﾄ設定(\x1E" u"F\x1Fﾌ)", 5, 4, 49, 10, kLabel},
          {kStaticAtom, -1, u"", 4, 14, 213, 45, kFrame},
          {kButtonAtom, kCheckBox, u"ﾌｫﾝﾄ自動選択", 9, 16, 67, 10, kChild | BS_AUTOCHECKBOX | WS_TABSTOP},
          {kStaticAtom, kFirstFaceLabel, u"基準ﾌｫﾝﾄ", 8, 30, 35, 8, kLabel},
          {kComboBoxAtom, kFirstFace, u"", 43, 27, 114, 50, kList},
          {kComboBoxAtom, kFirstSize, u"", 160, 27, 30, 50, kField},
          {kStaticAtom, kFirstPointLabel, u"ﾎﾟｲﾝﾄ", 193, 30, 20, 8, kLabel},
          {kStaticAtom, kSecondFaceLabel, u"指定ﾌｫﾝﾄ", 8, 44, 33, 8, kLabel},
          {kComboBoxAtom, kSecondFace, u"", 43, 41, 114, 50, kList},
          {kComboBoxAtom, kSecondSize, u"", 160, 41, 30, 50, kField},
          {kStaticAtom, kSecondPointLabel, u"ﾎﾟｲﾝﾄ", 193, 44, 20, 8, kLabel},
          {kStaticAtom, -1, u"ﾎﾞﾀﾝ言語(\x1E" u"L\x1Fﾗ)", 4, 64, 49, 10, kChild | SS_CENTER},
          {kStaticAtom, -1, u"", 4, 74, 49, 34, kFrame | WS_GROUP},
          {kButtonAtom, kRadio1, u"自動判別", 7, 76, 45, 9, kChild | BS_AUTORADIOBUTTON | WS_TABSTOP},
          {kButtonAtom, kRadio2, u"日本語", 7, 86, 41, 9, kChild | BS_AUTORADIOBUTTON},
          {kButtonAtom, kRadio3, u"英語", 7, 96, 33, 9, kChild | BS_AUTORADIOBUTTON},
          {kStaticAtom, -1, u"ﾍﾙﾌﾟ", 60, 64, 26, 10, kChild | SS_CENTER | WS_GROUP},
          {kStaticAtom, -1, u"", 58, 74, 160, 14, kFrame},
          {kStaticAtom, kHelpLine, u"", 62, 77, 152, 8, kLabel},
          {kButtonAtom, IDOK, u"了解", 136, 93, 32, 17, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP},
          {kButtonAtom, IDCANCEL, u"取消", 176, 93, 32, 17, kChild | BS_PUSHBUTTON | WS_TABSTOP},
      });
  return ResBuilder().Entry(ResBuilder::Ord(kRtDialog), ResBuilder::Ord(kDialog), dialog).bytes();
}

// The sample's module, handed over once for the whole test program.
inline HINSTANCE Module() {
  static const ScopedModule module(kInstance, Resources());
  return module.instance();
}

}  // namespace qelt::user::testing::sample

#endif
