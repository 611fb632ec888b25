#pragma once
// Pieces of the plug-in shared between its source files.
#include <optional>

#include "platform/chathost/Bundle.h"
#include "platform/chathost/Runtime.h"

namespace pounce {

// Each file defines its classes or category in the bundle and can forget its statics
// (when the host shuts down or the plug-in starts in a fresh host).
ch::Class* DefinePounceClass(ch::Bundle& bundle);
void ResetPounceState();

void DefineNewAudioChatController(ch::Bundle& bundle);

void DefineNewAVChatController(ch::Bundle& bundle);
void ResetAVChatState();

void AddVideoChatControllerCategory(ch::Bundle& bundle);

void DefineTextChatClasses(ch::Bundle& bundle);
void ResetTextChatState();

void DefinePreferenceClasses(ch::Bundle& bundle);
void ResetPreferenceState();

// The camera notification: nothing when no camera with an iris is present (or the list of
// cameras is empty), else whether the first camera's iris is open.
std::optional<bool> ReadIrisState(const ch::Id& notification);

}  // namespace pounce
