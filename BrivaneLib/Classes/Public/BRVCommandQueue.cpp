#include "BRVCommandQueue.h"

namespace brv {

BRVCommandQueue::BRVCommandQueue(std::weak_ptr<BRVViewController> viewController)
    : viewController_(std::move(viewController)) {}

BRVCommandQueue::~BRVCommandQueue() = default;

void BRVCommandQueue::dispose() {}
void BRVCommandQueue::resetRequestId() {}
void BRVCommandQueue::enqueueCommandBatch(const std::string&) {}
void BRVCommandQueue::fetchCommandsFromJs() {}
void BRVCommandQueue::executePending() {}
bool BRVCommandQueue::currentlyExecuting() const { return false; }

}  // namespace brv
