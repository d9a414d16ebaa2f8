/*
 * Keeps observations as shared pointers under one mutex and delivers each post synchronously to
 * those whose name matches and whose sender filter is null or equal. post() copies the matching
 * observations and calls their handlers without the lock, so handlers may add or remove observers.
 * Both removeObserver forms set the removed flag under the lock, and post() checks it before each
 * call.
 */
#include "NotificationCenter.h"

#include <algorithm>

#include "MainQueue.h"

namespace brv::platform {

void NotificationCenter::addObserver(const void* observer, std::string name, const void* sender,
                                     Handler handler) {
    std::lock_guard lock(mutex_);
    // Each call adds a separate observation, so an observer added twice for one name is called
    // twice per post.
    observations_.push_back(std::make_shared<Observation>(
        Observation{observer, std::move(name), sender, std::move(handler)}));
}

void NotificationCenter::removeObserver(const void* observer) {
    std::lock_guard lock(mutex_);
    std::erase_if(observations_, [&](const auto& o) {
        if (o->observer != observer) return false;
        o->removed = true;
        return true;
    });
}

void NotificationCenter::removeObserver(const void* observer, std::string_view name) {
    std::lock_guard lock(mutex_);
    std::erase_if(observations_, [&](const auto& o) {
        if (o->observer != observer || o->name != name) return false;
        o->removed = true;
        return true;
    });
}

void NotificationCenter::post(std::string name, const void* sender, std::any object) {
    post(Notification{std::move(name), sender, std::move(object)});
}

void NotificationCenter::post(const Notification& notification) {
    assertMainThread("NotificationCenter::post");
    // Observations added by a handler during this post are not in targets and see only later
    // posts.
    std::vector<std::shared_ptr<Observation>> targets;
    {
        std::lock_guard lock(mutex_);
        for (const auto& o : observations_) {
            // A null sender on the observation matches any sender.
            if (o->name == notification.name && (!o->sender || o->sender == notification.sender)) {
                targets.push_back(o);
            }
        }
    }
    for (const auto& o : targets) {
        // An observer removed by an earlier handler of this same post is not called.
        bool removed;
        {
            std::lock_guard lock(mutex_);
            removed = o->removed;
        }
        if (!removed) o->handler(notification);
    }
}

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

}  // namespace brv::platform
