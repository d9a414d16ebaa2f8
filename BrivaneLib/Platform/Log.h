#pragma once
// The one log sink of the host. Lines go to standard error unless a capture is active; tests
// capture whole lines and assert on them.
#include <fmt/format.h>

#include <string>
#include <string_view>
#include <vector>

namespace brv::platform {

void log(std::string_view line);

template <typename... Args>
void logf(fmt::format_string<Args...> format, Args&&... args) {
    log(fmt::format(format, std::forward<Args>(args)...));
}

// Collects every line logged while it lives (from any thread). Lines are not echoed.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    bool contains(std::string_view line) const;  // an exact whole line
    void clear();
};

}  // namespace brv::platform
