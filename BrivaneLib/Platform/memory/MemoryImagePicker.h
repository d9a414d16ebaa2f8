#pragma once
// The memory backend's picker: records what is presented and dismissed, and answers when the test
// says so (a scripted pick of fixture bytes, or a cancel). The camera is absent unless the test
// makes it available.
#include <optional>
#include <set>
#include <vector>

#include "../ImagePicker.h"

namespace brv::platform::memory {

class MemoryImagePicker : public ImagePicker {
public:
    bool isSourceTypeAvailable(PickerSource source) override {
        return availableSources.count(source) > 0;
    }
    int cameraAuthorizationStatus() override { return cameraStatus; }
    void present(const PickerRequest& request, Completion completion) override {
        presented.push_back(request);
        pending_ = std::move(completion);
    }
    void dismiss() override {
        ++dismissals;
        pending_ = nullptr;
    }

    bool showing() const { return static_cast<bool>(pending_); }
    // Answers the shown picker (none: cancel), as the user would.
    void answer(std::optional<PickedMedia> media) {
        auto completion = std::move(pending_);
        pending_ = nullptr;
        if (completion) completion(std::move(media));
    }

    std::set<PickerSource> availableSources{PickerSource::PhotoLibrary,
                                            PickerSource::SavedPhotosAlbum};
    int cameraStatus = kAuthorizationAuthorized;
    std::vector<PickerRequest> presented;
    int dismissals = 0;

private:
    Completion pending_;
};

}  // namespace brv::platform::memory
