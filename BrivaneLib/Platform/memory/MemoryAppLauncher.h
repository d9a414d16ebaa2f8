#pragma once
// The memory backend's launcher: records every request and answers it at once with the outcome
// the test set, or keeps it for the test to answer (hold()).
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "../AppLauncher.h"

namespace brv::platform::memory {

class MemoryAppLauncher : public AppLauncher {
public:
    struct Request {
        std::string kind;  // "default" or "chooser"
        std::string target;
        Completion completion;
    };

    void openWithDefault(const std::string& uri, Completion completion) override {
        handle({"default", uri, std::move(completion)});
    }
    bool canOpen(const std::string& path) override {
        asked.push_back(path);
        return openable.count(path) > 0;
    }
    void openWithChooser(const std::string& path, Completion completion) override {
        handle({"chooser", path, std::move(completion)});
    }

    // Answers the held request at index (and forgets its completion).
    void answer(std::size_t index, bool ok, const std::string& error = {}) {
        auto completion = std::move(requests.at(index).completion);
        requests.at(index).completion = nullptr;
        if (completion) completion(ok, error);
    }

    std::vector<Request> requests;  // in order; completions of held requests stay set
    std::vector<std::string> asked;
    std::set<std::string> openable;  // paths canOpen() answers true for
    bool hold = false;
    bool succeed = true;
    std::string failure = "No application";

private:
    void handle(Request request) {
        requests.push_back(std::move(request));
        if (!hold) answer(requests.size() - 1, succeed, succeed ? std::string() : failure);
    }
};

}  // namespace brv::platform::memory
