// Every message box the filter shows goes through here, so a host without a user
// (a service, a test run) can answer them instead of blocking on a modal dialog.
#pragma once
#include <windows.h>

namespace oska {

using MessageHandler = int(STDMETHODCALLTYPE *)(const wchar_t *text, const wchar_t *caption, UINT type);

// Shows the message through the installed handler, else MessageBoxW.
int ShowUserMessage(const wchar_t *text, const wchar_t *caption, UINT type);
// Null restores the message box.
void SetMessageHandler(MessageHandler handler);

}  // namespace oska
