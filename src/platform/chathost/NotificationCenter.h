#pragma once
// The host's notification centre: observers by notification name and sender. An observer is
// held weakly, so one that is freed without removing itself is never called again.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/chathost/Runtime.h"

namespace ch {

// A posted notification, the argument of every observer's selector.
class Notification : public Object {
public:
    std::string name;
    Id object;
    PropertyDict userInfo;
};

class NotificationCenter {
public:
    static NotificationCenter& Default();

    // Calls `sel` of `observer` (with the notification) for every notification of `name`
    // (empty: any name) from `object` (null: any sender). A second identical registration
    // is a second registration, as callers of this centre expect.
    void AddObserver(const Id& observer, const SEL& sel, const std::string& name, const Id& object = {});
    // Removes the observer's registrations for `name` (empty: all) and `object` (null: any).
    void RemoveObserver(const Id& observer, const std::string& name = {}, const Id& object = {});
    // Delivers to the observers registered when the post begins, skipping any removed on the
    // way. An observer's error is reported and does not stop the others.
    void Post(const std::string& name, const Id& object = {}, PropertyDict userInfo = {});

    // Live registrations for `name` (of `observer` when given).
    std::size_t Count(const std::string& name, const Id& observer = {}) const;

private:
    struct Entry {
        WeakId observer;
        const Object* raw;
        SEL sel;
        std::string name;
        const Object* object;
        bool removed = false;
    };
    void Prune();
    std::vector<std::shared_ptr<Entry>> mEntries;
};

}  // namespace ch
