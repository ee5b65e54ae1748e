// The help line's texts, one for each control that has help, as the resources must hold them
// (in UTF-8 here; the program has them in Shift-JIS).
#ifndef QELTCFG_TESTS_SUPPORT_HELP_TEXTS_H
#define QELTCFG_TESTS_SUPPORT_HELP_TEXTS_H

#include "dialog/resource.h"
#include "platform/windows.h"

namespace qelt::testing {

struct HelpText {
  UINT id;
  const char* text;
};

inline constexpr HelpText kHelpTexts[] = {
    {IDOK, "設定を保存して終了します"},
    {IDCANCEL, "設定を保存せずに終了します"},
    {IDC_AUTO_SELECT, "自動選択するか否かを指定します"},
    {IDC_BASE_FACE, "基準にするANSI ﾌｫﾝﾄを指定します"},
    {IDC_BASE_SIZE, "基準にするﾌｫﾝﾄ ｻｲｽﾞを指定します"},
    {IDC_NEW_FACE, "ﾌｫﾝﾄを指定します"},
    {IDC_NEW_SIZE, "ﾌｫﾝﾄ ｻｲｽﾞを指定します"},
    {IDC_LANG_AUTO, "環境に従い自動的に切り替えます"},
    {IDC_LANG_JAPANESE, "日本語ﾎﾞﾀﾝを使用します"},
    {IDC_LANG_ENGLISH, "英語ﾎﾞﾀﾝを使用します"},
};

}  // namespace qelt::testing

#endif
