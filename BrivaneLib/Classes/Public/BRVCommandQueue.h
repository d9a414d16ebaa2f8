#pragma once
// Pulls commands from the page and runs them in order on the main thread.
#include <memory>
#include <string>

namespace brv {

class BRVViewController;

class BRVCommandQueue {
public:
    explicit BRVCommandQueue(std::weak_ptr<BRVViewController> viewController);
    virtual ~BRVCommandQueue();

    void dispose();
    void resetRequestId();
    void enqueueCommandBatch(const std::string& batchJSON);
    void fetchCommandsFromJs();
    void executePending();
    bool currentlyExecuting() const;

private:
    std::weak_ptr<BRVViewController> viewController_;
};

}  // namespace brv
