/*
 * Turns a colour preference into a Color, and a list of orientation names into orientation
 * numbers. Colour text is checked against a pattern, then widened to 0xAARRGGBB before its
 * components are split out.
 */
#include "BRVInterfaceValues.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <cerrno>
#include <cstdlib>

#include "Platform/ViewController.h"

namespace brv {

std::optional<platform::Color> brv_colorFromColorString(const std::string& colorString) {
    if (colorString.empty()) return std::nullopt;
    // Case-insensitive: #RGB, or # or 0x followed by two optional alpha digits and six colour
    // digits.
    static const RE2 pattern("(?i)^(#[0-9A-F]{3}|(0x|#)([0-9A-F]{2})?[0-9A-F]{6})$");
    if (!RE2::FullMatch(colorString, pattern)) return std::nullopt;
    std::string text = colorString;
    if (text.front() == '#' && text.size() == 4) {
        // For example, "#f0a" becomes "#ff00aa".
        text = fmt::format("#{0}{0}{1}{1}{2}{2}", text[1], text[2], text[3]);
    }
    for (std::size_t pos; (pos = text.find('#')) != std::string::npos;) text.replace(pos, 1, "0x");
    // Six-digit forms get opaque alpha: "0x123456" becomes "0xFF123456".
    if (text.rfind("0x", 0) == 0 && text.size() == 8) text = "0xFF" + text.substr(2);
    char* end = nullptr;
    errno = 0;
    unsigned long argb = std::strtoul(text.c_str() + 2, &end, 16);
    if (errno != 0 || end == text.c_str() + 2 || *end != '\0' || argb > 0xFFFFFFFFul) {
        return std::nullopt;
    }
    auto component = [argb](int shift) {
        return static_cast<double>((argb >> shift) & 0xFF) / 255.0;
    };
    // For 0xFF336699: red 0x33/255 = 0.2, green 0.4, blue 0.6, alpha 1.
    return platform::Color{component(16), component(8), component(0), component(24)};
}

std::vector<int> brv_parseInterfaceOrientations(const boost::json::value* orientations) {
    std::vector<int> result;
    if (orientations && orientations->is_array()) {
        for (const auto& item : orientations->as_array()) {
            // Non-string items and unknown names are skipped.
            if (!item.is_string()) continue;
            const auto& name = item.as_string();
            if (name == "UIInterfaceOrientationPortrait") {
                result.push_back(platform::kOrientationPortrait);
            } else if (name == "UIInterfaceOrientationPortraitUpsideDown") {
                result.push_back(platform::kOrientationPortraitUpsideDown);
            } else if (name == "UIInterfaceOrientationLandscapeLeft") {
                result.push_back(platform::kOrientationLandscapeLeft);
            } else if (name == "UIInterfaceOrientationLandscapeRight") {
                result.push_back(platform::kOrientationLandscapeRight);
            }
        }
    }
    if (result.empty()) result.push_back(platform::kOrientationPortrait);
    return result;
}

}  // namespace brv
