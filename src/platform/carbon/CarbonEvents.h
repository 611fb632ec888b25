#pragma once
// Carbon Event Manager stand-in: event targets, handlers installed on them for lists of
// (class, kind) pairs, and events that carry typed parameters. A sent event goes to the
// handlers of its target, the most recently installed first, until one answers something
// other than eventNotHandledErr.
#include <cstddef>
#include <cstdint>

#include "platform/carbon/ToolboxTypes.h"

namespace hitoolbox {

using EventRef = struct OpaqueEventRef*;
using EventTargetRef = struct OpaqueEventTargetRef*;
using EventHandlerRef = struct OpaqueEventHandlerRef*;
using EventHandlerCallRef = struct OpaqueEventHandlerCallRef*;
using EventParamName = FourCharCode;
using EventParamType = FourCharCode;

using EventHandlerProcPtr = OSStatus (*)(EventHandlerCallRef callRef, EventRef event, void* userData);
using EventHandlerUPP = EventHandlerProcPtr;

struct EventTypeSpec {
    uint32_t eventClass;
    uint32_t eventKind;
};

constexpr OSStatus eventParameterNotFoundErr = -9870;
constexpr OSStatus eventInternalErr = -9868;
constexpr OSStatus errInvalidRef = -10002;   // no live object answers to the reference

// A routine descriptor for a handler; nullptr for a null routine.
EventHandlerUPP NewEventHandlerUPP(EventHandlerProcPtr routine);
void DisposeEventHandlerUPP(EventHandlerUPP upp);

// Targets belong to the toolbox objects that receive events (toolbars, items).
EventTargetRef NewEventTarget();
void DisposeEventTarget(EventTargetRef target);

OSStatus InstallEventHandler(EventTargetRef target, EventHandlerUPP handler, uint32_t numTypes,
                             const EventTypeSpec* list, void* userData, EventHandlerRef* outRef);
OSStatus RemoveEventHandler(EventHandlerRef handler);
// Handlers installed on a target now (for tests of what was installed).
int CountEventHandlers(EventTargetRef target);

OSStatus CreateEvent(uint32_t eventClass, uint32_t eventKind, EventRef* outEvent);
void ReleaseEvent(EventRef event);
uint32_t GetEventClass(EventRef event);
uint32_t GetEventKind(EventRef event);

// Parameters are plain bytes under a name and a type; reading asks for the type it was
// written with and a buffer at least as large as the value.
OSStatus SetEventParameter(EventRef event, EventParamName name, EventParamType type, size_t size,
                           const void* data);
OSStatus GetEventParameter(EventRef event, EventParamName name, EventParamType desiredType,
                           EventParamType* actualType, size_t bufferSize, size_t* actualSize,
                           void* outData);

OSStatus SendEventToEventTarget(EventRef event, EventTargetRef target);

}  // namespace hitoolbox
