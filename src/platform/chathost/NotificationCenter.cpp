/*
 * Holds registrations as shared entries with the observer kept weakly and the sender kept only as
 * an address. Post snapshots the matching entries and sends each live one the selector with one
 * notification object. Prune runs after adding, removing and posting, and erases entries that are
 * flagged removed or whose observer is freed.
 */
#include "platform/chathost/NotificationCenter.h"

#include <algorithm>

#include "platform/chathost/Log.h"

namespace ch {

void NotificationCenter::AddObserver(const Id& observer, const SEL& sel, const std::string& name,
                                     const Id& object) {
    if (!observer) return;
    Prune();
    // raw keeps the observer's address so it can still be matched after it is freed; the sender's
    // address alone is stored, so the sender is not kept alive.
    mEntries.push_back(std::make_shared<Entry>(Entry{observer, observer.get(), sel, name, object.get()}));
}

void NotificationCenter::RemoveObserver(const Id& observer, const std::string& name, const Id& object) {
    if (!observer) return;
    for (auto& e : mEntries) {
        if (e->raw != observer.get()) continue;
        if (!name.empty() && e->name != name) continue;
        if (object && e->object != object.get()) continue;
        // Flagged rather than erased at once, so a Post in progress, which holds its own copies of
        // the entries, skips them.
        e->removed = true;
    }
    Prune();
}

void NotificationCenter::Prune() {
    std::erase_if(mEntries, [](const std::shared_ptr<Entry>& e) { return e->removed || e->observer.expired(); });
}

void NotificationCenter::Post(const std::string& name, const Id& object, PropertyDict userInfo) {
    auto note = std::make_shared<Notification>();
    if (auto cls = Runtime::Current().GetClass("NSNotification")) {
        // Made through the runtime so observers can message it like any host object.
        note = std::static_pointer_cast<Notification>(cls->CreateInstance());
    }
    note->name = name;
    note->object = object;
    note->userInfo = std::move(userInfo);

    // Taken before any delivery, so an observer added during this post is first called on the next
    // post.
    std::vector<std::shared_ptr<Entry>> targets;
    for (auto& e : mEntries) {
        if (!e->name.empty() && e->name != name) continue;
        if (e->object && e->object != object.get()) continue;
        targets.push_back(e);
    }
    for (auto& e : targets) {
        if (e->removed) continue;
        Id obs = e->observer.lock();
        if (!obs) continue;
        try {
            Send(obs, e->sel, Id(note));
        } catch (const std::exception& ex) {
            Log("error in observer of " + name + ": " + ex.what());
        }
    }
    Prune();
}

std::size_t NotificationCenter::Count(const std::string& name, const Id& observer) const {
    return std::count_if(mEntries.begin(), mEntries.end(), [&](const std::shared_ptr<Entry>& e) {
        // Names must match exactly, so a registration for any name counts only for an empty name.
        return !e->removed && !e->observer.expired() && e->name == name &&
               (!observer || e->raw == observer.get());
    });
}

}  // namespace ch
