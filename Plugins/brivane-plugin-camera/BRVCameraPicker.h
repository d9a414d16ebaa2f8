#pragma once
// One "takePicture" command in progress: its options and callback, and whether it has been
// answered. Every path (pick, cancel, failure, replacement) answers through answerOnce(), so a
// command gets exactly one answer.
#include <atomic>
#include <optional>
#include <string>

#include "BRVPictureOptions.h"

namespace brv {

class BRVCameraPicker {
public:
    BRVCameraPicker(BRVPictureOptions options, std::optional<std::string> callbackId)
        : pictureOptions_(std::move(options)), callbackId_(std::move(callbackId)) {}

    const BRVPictureOptions& pictureOptions() const { return pictureOptions_; }
    const std::optional<std::string>& callbackId() const { return callbackId_; }
    // True for the first caller only.
    bool claimAnswer() { return !answered_.exchange(true); }
    bool answered() const { return answered_.load(); }

private:
    BRVPictureOptions pictureOptions_;
    std::optional<std::string> callbackId_;
    std::atomic<bool> answered_{false};
};

}  // namespace brv
