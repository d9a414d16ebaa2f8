/*
 * Logs one timer's interval as fractional milliseconds. An item that was never ended logs 0,
 * because its end starts equal to its start.
 */
#include "BRVTimerItem.h"

#include <chrono>

#include "Platform/Log.h"

namespace brv {

void BRVTimerItem::log() const {
    const std::chrono::duration<double, std::milli> elapsed = ended_ - started_;
    platform::logf("[BRVTimer][{}] {:f}ms", name_, elapsed.count());
}

}  // namespace brv
