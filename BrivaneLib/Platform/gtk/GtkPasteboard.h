#pragma once
// The general pasteboard on the display's clipboard.
#include <chrono>

#include "../Platform.h"

namespace brv::platform::gtk {

class GtkPasteboard : public Pasteboard {
public:
    // Reading waits for the clipboard's owner (possibly another process) at most this long.
    static constexpr std::chrono::milliseconds kReadBound{2000};

    // None when there is no text, no display, or the owner does not answer in time.
    std::optional<std::string> string() const override;
    // The type is recorded only: the clipboard offers text as text/plain;charset=utf-8.
    void setString(const std::string& text, const std::string& type) override;
    const std::string& type() const { return type_; }

private:
    std::string type_;
};

}  // namespace brv::platform::gtk
