/*
 * Writes each log line with its control characters escaped, either to standard error followed by a
 * newline or, while a capture exists, into the captured list instead. A single mutex guards both
 * the capture pointer and the writes, so lines from different threads neither interleave nor race
 * a capture being created or destroyed.
 */
#include "Log.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace brv::platform {
namespace {
std::mutex gMutex;
// Null while no capture lives; LogCapture allocates and deletes the vector.
std::vector<std::string>* gCaptured = nullptr;

// One line stays one line: control characters (a newline in page text could forge a whole host
// line) are written as escapes. Ordinary text passes unchanged.
std::string escapeControls(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    for (char c : line) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass through, so UTF-8 text stays intact; only bytes below 0x20 and
        // 0x7f are escaped, for example byte 0x01 becomes \x01.
        if (u >= 0x20 && u != 0x7f) {
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            out += fmt::format("\\x{:02x}", u);
        }
    }
    return out;
}
}  // namespace

void log(std::string_view raw) {
    // Escaping happens before the lock, so the mutex is held only for the append or the write.
    const std::string line = escapeControls(raw);
    std::lock_guard lock(gMutex);
    if (gCaptured) {
        gCaptured->push_back(line);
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
