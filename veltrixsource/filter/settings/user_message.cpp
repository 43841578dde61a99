/*
 * Routes each message to the installed handler or MessageBoxW; reading the pointer once keeps test
 * and call on one handler.
 */
#include "user_message.h"

namespace oska {

namespace {
MessageHandler volatile g_handler = nullptr;
}  // namespace

int ShowUserMessage(const wchar_t *text, const wchar_t *caption, UINT type)
{
    MessageHandler h = g_handler;
    if (h)
        return h(text, caption, type);
    return MessageBoxW(nullptr, text, caption, type);
}

void SetMessageHandler(MessageHandler handler) { g_handler = handler; }

}  // namespace oska
