// The plug-in's entry points, called by the host's loader.
#include "platform/chathost/Bundle.h"
#include "pounce/Internal.h"
#include "pounce/Pounce.h"

namespace {
void ResetAll() {
    pounce::ResetPounceState();
    pounce::ResetAVChatState();
    pounce::ResetTextChatState();
    pounce::ResetPreferenceState();
}
}  // namespace

extern "C" bool ChatHostBundleMain(ch::Bundle& bundle) {
    // A fresh host starts with nothing remembered from an earlier one.
    ResetAll();
    bundle.SetIdentifier(pounce::kDomain);
    ch::Class* main = pounce::DefinePounceClass(bundle);
    pounce::DefineNewAudioChatController(bundle);
    pounce::DefineNewAVChatController(bundle);
    pounce::DefineTextChatClasses(bundle);
    pounce::DefinePreferenceClasses(bundle);
    pounce::AddVideoChatControllerCategory(bundle);
    return main != nullptr;
}

extern "C" void ChatHostBundleUnload() { ResetAll(); }
