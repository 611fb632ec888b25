/*
 * Keeps every event target and installed handler in two process-wide tables, and sends events by
 * walking a target's handlers newest first. A target reference is the address of its Target; a
 * handler reference is a counter value indexed to its target and a weak pointer, so removal can
 * find both. Handlers are shared, so a send in progress keeps each one alive while removal only
 * flags it. Events are heap records holding a class, a kind and named byte parameters; CreateEvent
 * makes them and ReleaseEvent frees them.
 */
#include "platform/carbon/CarbonEvents.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace hitoolbox {

namespace {

// One installed routine with the (class, kind) pairs it answers. removed is set when it is taken
// off, so a send that already holds it skips it.
struct Handler {
    EventHandlerUPP routine;
    std::vector<EventTypeSpec> types;
    void* userData;
    bool removed = false;
};

struct Target {
    std::vector<std::shared_ptr<Handler>> handlers;
};

struct Event {
    uint32_t eventClass = 0, eventKind = 0;
    std::map<EventParamName, std::pair<EventParamType, std::string>> params;
};

// Targets and handlers are looked up before use, so a stale reference is refused instead
// of followed.
std::map<EventTargetRef, std::unique_ptr<Target>>& targets() {
    // Kept to the very end of the program: toolbars may still be let go during exit.
    static auto* t = new std::map<EventTargetRef, std::unique_ptr<Target>>;
    return *t;
}
// Maps handler references to their target and a weak pointer. The weak pointer does not keep a
// handler alive once its target's list drops it.
std::map<EventHandlerRef, std::pair<EventTargetRef, std::weak_ptr<Handler>>>& handlerIndex() {
    static auto* h = new std::map<EventHandlerRef, std::pair<EventTargetRef, std::weak_ptr<Handler>>>;
    return *h;
}
// Handler references are counter values starting at 1, so none is null and a removed reference is
// never handed out again.
uintptr_t gNextHandlerId = 1;

Target* findTarget(EventTargetRef ref) {
    auto it = targets().find(ref);
    return it == targets().end() ? nullptr : it->second.get();
}
Event* asEvent(EventRef e) { return reinterpret_cast<Event*>(e); }

}  // namespace

EventHandlerUPP NewEventHandlerUPP(EventHandlerProcPtr routine) { return routine; }
void DisposeEventHandlerUPP(EventHandlerUPP) {}

EventTargetRef NewEventTarget() {
    auto t = std::make_unique<Target>();
    auto ref = reinterpret_cast<EventTargetRef>(t.get());
    targets()[ref] = std::move(t);
    return ref;
}

void DisposeEventTarget(EventTargetRef target) {
    auto it = targets().find(target);
    if (it == targets().end()) return;
    // Handlers are flagged first, so a send on this target that holds a copy of the list skips
    // them.
    for (auto& h : it->second->handlers) h->removed = true;
    // Drops every index entry of this target, so RemoveEventHandler on any of its handlers answers
    // paramErr afterwards.
    for (auto i = handlerIndex().begin(); i != handlerIndex().end();)
        i = i->second.first == target ? handlerIndex().erase(i) : std::next(i);
    targets().erase(it);
}

OSStatus InstallEventHandler(EventTargetRef target, EventHandlerUPP handler, uint32_t numTypes,
                             const EventTypeSpec* list, void* userData, EventHandlerRef* outRef) {
    Target* t = findTarget(target);
    // A handler with no types is accepted but never called, because a send matches only listed
    // pairs.
    if (!t || !handler || (numTypes && !list)) return paramErr;
    auto h = std::make_shared<Handler>(Handler{handler, std::vector<EventTypeSpec>(list, list + numTypes), userData});
    t->handlers.push_back(h);
    auto ref = reinterpret_cast<EventHandlerRef>(gNextHandlerId++);
    handlerIndex()[ref] = {target, h};
    if (outRef) *outRef = ref;
    return noErr;
}

OSStatus RemoveEventHandler(EventHandlerRef handler) {
    auto it = handlerIndex().find(handler);
    if (it == handlerIndex().end()) return paramErr;
    // lock fails when the handler is already gone. The index entry is still erased and noErr
    // returned.
    auto h = it->second.second.lock();
    if (Target* t = findTarget(it->second.first); t && h) {
        h->removed = true;
        t->handlers.erase(std::remove(t->handlers.begin(), t->handlers.end(), h), t->handlers.end());
    }
    handlerIndex().erase(it);
    return noErr;
}

int CountEventHandlers(EventTargetRef target) {
    Target* t = findTarget(target);
    return t ? int(t->handlers.size()) : 0;
}

OSStatus CreateEvent(uint32_t eventClass, uint32_t eventKind, EventRef* outEvent) {
    if (!outEvent) return paramErr;
    auto* e = new Event;
    e->eventClass = eventClass;
    e->eventKind = eventKind;
    *outEvent = reinterpret_cast<EventRef>(e);
    return noErr;
}

void ReleaseEvent(EventRef event) { delete asEvent(event); }
uint32_t GetEventClass(EventRef event) { return event ? asEvent(event)->eventClass : 0; }
uint32_t GetEventKind(EventRef event) { return event ? asEvent(event)->eventKind : 0; }

OSStatus SetEventParameter(EventRef event, EventParamName name, EventParamType type, size_t size,
                           const void* data) {
    // Setting a name again replaces its type and bytes.
    if (!event || (size && !data)) return paramErr;
    asEvent(event)->params[name] = {type, std::string(static_cast<const char*>(data), size)};
    return noErr;
}

OSStatus GetEventParameter(EventRef event, EventParamName name, EventParamType desiredType,
                           EventParamType* actualType, size_t bufferSize, size_t* actualSize,
                           void* outData) {
    if (!event) return paramErr;
    auto& params = asEvent(event)->params;
    auto it = params.find(name);
    // The type must match exactly; no conversion is done.
    if (it == params.end() || it->second.first != desiredType) return eventParameterNotFoundErr;
    const std::string& bytes = it->second.second;
    if (actualType) *actualType = it->second.first;
    // Type and size are reported before the buffer check, so a call with null outData asks for the
    // size. With a 4-byte value and bufferSize 2 the answer is paramErr, but actualSize is 4.
    if (actualSize) *actualSize = bytes.size();
    if (outData) {
        if (bufferSize < bytes.size()) return paramErr;
        std::memcpy(outData, bytes.data(), bytes.size());
    }
    return noErr;
}

OSStatus SendEventToEventTarget(EventRef event, EventTargetRef target) {
    Target* t = findTarget(target);
    if (!event || !t) return paramErr;
    uint32_t cls = GetEventClass(event), kind = GetEventKind(event);
    // A copy: a handler may install or remove handlers while it runs.
    auto handlers = t->handlers;
    // Walking in reverse puts the most recently installed handler first.
    for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) {
        const Handler& h = **it;
        if (h.removed) continue;
        bool wanted = std::any_of(h.types.begin(), h.types.end(), [&](const EventTypeSpec& s) {
            return s.eventClass == cls && s.eventKind == kind;
        });
        if (!wanted) continue;
        // No call reference is passed. Any status other than eventNotHandledErr, errors included,
        // ends the send.
        OSStatus status = h.routine(nullptr, event, h.userData);
        if (status != eventNotHandledErr) return status;
    }
    return eventNotHandledErr;
}

}  // namespace hitoolbox
