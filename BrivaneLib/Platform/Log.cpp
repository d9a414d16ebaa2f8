#include "Log.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace brv::platform {
namespace {
std::mutex gMutex;
std::vector<std::string>* gCaptured = nullptr;
}  // namespace

void log(std::string_view line) {
    std::lock_guard lock(gMutex);
    if (gCaptured) {
        gCaptured->emplace_back(line);
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
}

LogCapture::LogCapture() {
    std::lock_guard lock(gMutex);
    gCaptured = new std::vector<std::string>();
}

LogCapture::~LogCapture() {
    std::lock_guard lock(gMutex);
    delete gCaptured;
    gCaptured = nullptr;
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(gMutex);
    return gCaptured ? *gCaptured : std::vector<std::string>{};
}

bool LogCapture::contains(std::string_view line) const {
    std::lock_guard lock(gMutex);
    return gCaptured && std::find(gCaptured->begin(), gCaptured->end(), line) != gCaptured->end();
}

void LogCapture::clear() {
    std::lock_guard lock(gMutex);
    if (gCaptured) gCaptured->clear();
}

}  // namespace brv::platform
