// The pane "Pounce!" in the host's preferences window.
#include "platform/chathost/ChatHost.h"
#include "pounce/Internal.h"
#include "pounce/Pounce.h"

namespace pounce {

void DefinePreferenceClasses(ch::Bundle& bundle) { bundle.DefineClass("NewFezPreferences", "FezPreferences"); }

void ResetPreferenceState() {}

}  // namespace pounce
