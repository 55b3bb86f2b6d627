#pragma once
// The texts of the dialog templates (vantrel.rc) by control: the originals,
// as the templates hold them, which the dialogs show in the language chosen.
// The templates keep them too, so that a resource editor shows the dialogs
// as the operator sees them in the original language.
#include <span>
#include <string>
#include <string_view>

#include <windows.h>

#include "text/Catalog.h"

struct SControlText {
    int nId;
    const char* pOriginal;
};

// The main dialog's labels, group boxes and buttons; the buttons whose text
// follows the state start with the model's first text.
std::span<const SControlText> MainDialogTexts();
// The about box's lines and button.
std::span<const SControlText> AboutBoxTexts();
// The text box's buttons (its question is the model's).
std::span<const SControlText> AskTextBoxTexts();

// The about box's caption and the system menu's item (IDS_ABOUTBOX).
inline constexpr const char* kAboutCaption = TR_NOOP("关于 Vantrel");
inline constexpr const char* kAboutMenuText = TR_NOOP("关于 Vantrel(&A)...");

// The text in the current language, as the W functions take it.
std::wstring TrWide(std::string_view original);
// Sets each control's text to its original in the current language.
void ShowTexts(HWND hDlg, std::span<const SControlText> texts);
