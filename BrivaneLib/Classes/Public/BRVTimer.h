#pragma once
// Named intervals: start("Device") ... stop("device") logs how long it took. Names are matched
// without regard to letter case. One shared timer per process, read from the platform clock.
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "BRVTimerItem.h"

namespace brv {

class BRVTimer {
public:
    BRVTimer();

    // On the shared timer.
    static void start(std::string_view name);
    static void stop(std::string_view name);
    static void clearAll();
    static BRVTimer& sharedInstance();

    void add(std::string_view name);
    void remove(std::string_view name);
    void removeAll();
    // A copy, since the timer may be used from several threads.
    std::unordered_map<std::string, BRVTimerItem> items() const;

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, BRVTimerItem> items_;  // lower-cased name -> item
};

}  // namespace brv
