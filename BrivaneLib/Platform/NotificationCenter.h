#pragma once
// Named notifications with observers. Posting is main-thread only (checked): delivery is
// synchronous, in the order observers were added, and an observer removed on the main thread is
// never called afterwards, so an owner that removes its observations before it goes (as every
// observer here does in its destructor) is never called when gone. Observers may be added and
// removed from any thread. An observer may filter on the sender: it then receives only
// notifications posted with that same sender identity.
#include <any>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace brv::platform {

struct Notification {
    std::string name;
    const void* sender = nullptr;  // identity the sender filter compares
    std::any object;               // what the notification carries
};

class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    // observer: any identity, used for removal. sender: nullptr for any sender.
    void addObserver(const void* observer, std::string name, const void* sender, Handler handler);
    void removeObserver(const void* observer);
    void removeObserver(const void* observer, std::string_view name);
    void post(std::string name, const void* sender = nullptr, std::any object = {});
    void post(const Notification& notification);

    static NotificationCenter& defaultCenter();

private:
    struct Observation {
        const void* observer;
        std::string name;
        const void* sender;
        Handler handler;
        bool removed = false;
    };
    std::mutex mutex_;
    std::vector<std::shared_ptr<Observation>> observations_;
};

}  // namespace brv::platform
