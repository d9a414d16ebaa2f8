#pragma once
// Scripted network status for tests: the test sets the flags and the radio technology; scheduled
// references hear of each flag change at once, and a radio change posts its notification.
#include <algorithm>
#include <vector>

#include "../NetworkInfo.h"
#include "../NotificationCenter.h"

namespace brv::platform::memory {

class MemoryNetworkInfo : public NetworkInfo {
public:
    class Reachability : public NetworkReachability {
    public:
        explicit Reachability(MemoryNetworkInfo& info) : info_(info) {
            info_.live_.push_back(this);
        }
        ~Reachability() override { std::erase(info_.live_, this); }
        std::optional<unsigned> flags() const override { return info_.flags_; }
        bool setCallback(Callback callback, void* context) override {
            callback_ = callback;
            context_ = context;
            return true;
        }
        bool schedule() override {
            scheduled_ = true;
            return true;
        }
        void unschedule() override { scheduled_ = false; }
        bool scheduled() const { return scheduled_; }
        void changed() {
            if (scheduled_ && callback_) callback_(context_);
        }

    private:
        MemoryNetworkInfo& info_;
        Callback callback_ = nullptr;
        void* context_ = nullptr;
        bool scheduled_ = false;
    };

    std::unique_ptr<NetworkReachability> reachabilityForInternetConnection() override {
        if (!available_) return nullptr;
        return std::make_unique<Reachability>(*this);
    }
    std::optional<RadioAccessTechnology> currentRadioAccessTechnology() override { return radio_; }

    // Whether references can be made at all (a platform without a reachability source).
    void setAvailable(bool on) { available_ = on; }
    // New flags (none: unreadable); every scheduled reference is told.
    void setFlags(std::optional<unsigned> flags) {
        flags_ = flags;
        reportChange();
    }
    // Tells scheduled references of a change without changing the flags.
    void reportChange() {
        auto live = live_;
        for (auto* reachability : live) reachability->changed();
    }
    void setRadioAccessTechnology(std::optional<RadioAccessTechnology> radio) {
        radio_ = radio;
        NotificationCenter::defaultCenter().post(
            std::string(kRadioAccessTechnologyDidChangeNotification));
    }
    const std::vector<Reachability*>& live() const { return live_; }

private:
    bool available_ = true;
    std::optional<unsigned> flags_ = kReachabilityReachable;
    std::optional<RadioAccessTechnology> radio_;
    std::vector<Reachability*> live_;
};

}  // namespace brv::platform::memory
