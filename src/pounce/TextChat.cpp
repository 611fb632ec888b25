// Text chat windows: the text chat controller and the chat window class.
#include "platform/chathost/ChatHost.h"
#include "pounce/Internal.h"
#include "pounce/Pounce.h"

namespace pounce {

void DefineTextChatClasses(ch::Bundle& bundle) {
    bundle.DefineClass("NewChatController", "ChatController");
    bundle.DefineClass("NewSecureWindow", "SecureWindow");
}

void ResetTextChatState() {}

}  // namespace pounce
