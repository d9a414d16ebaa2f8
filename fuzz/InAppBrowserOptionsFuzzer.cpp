// The in-app browser's option string from the page ("location=no,toolbarcolor=#ff0000,...").
// Besides the sanitizers it checks every option against a reading of its own: the last item of a
// key counts; yes/no and plain decimal numbers set a switch; a text option keeps its text as
// written, but for yes/no, which read as "1"/"0".
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "BRVInAppBrowserOptions.h"

namespace {
using brv::BRVInAppBrowserOptions;
using O = BRVInAppBrowserOptions;

// Prints the failing key or item and aborts, so libFuzzer keeps the input as a crash.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "in-app browser options fuzzer: %s\n", what.c_str());
    std::abort();
}

// Lowers ASCII A-Z only and passes every other byte through unchanged, so keys compare without
// case and without the locale.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return out;
}

// A sign, digits and at most one point; its truth: whether a digit is not zero.
std::optional<bool> plainDecimal(std::string_view text) {
    // For "-0.0" the sign is skipped and two zero digits and one point pass, so the result is
    // false. "1.2.3" fails at its second point, because points++ is 1 by then. "+" or "." alone
    // has no digit and gives nullopt.
    std::size_t i = 0, digits = 0, points = 0;
    bool nonZero = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    for (; i < text.size(); ++i) {
        if (text[i] >= '0' && text[i] <= '9') {
            ++digits;
            nonZero = nonZero || text[i] != '0';
        } else if (text[i] == '.' && points++ == 0) {
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0) return std::nullopt;
    return nonZero;
}

// Maps each lower-case switch key to its bool member, so one loop can compare every switch through
// a pointer to member.
const std::map<std::string_view, bool O::*> kSwitches = {
    {"location", &O::location},
    {"toolbar", &O::toolbar},
    {"toolbartranslucent", &O::toolbartranslucent},
    {"hidenavigationbuttons", &O::hidenavigationbuttons},
    {"clearcache", &O::clearcache},
    {"clearsessioncache", &O::clearsessioncache},
    {"enableviewportscale", &O::enableviewportscale},
    {"mediaplaybackrequiresuseraction", &O::mediaplaybackrequiresuseraction},
    {"allowinlinemediaplayback", &O::allowinlinemediaplayback},
    {"keyboarddisplayrequiresuseraction", &O::keyboarddisplayrequiresuseraction},
    {"suppressesincrementalrendering", &O::suppressesincrementalrendering},
    {"hidden", &O::hidden},
    {"disallowoverscroll", &O::disallowoverscroll},
};
// Maps the text options to their optional string members. An option absent from the input must
// stay empty.
const std::map<std::string_view, std::optional<std::string> O::*> kTexts = {
    {"closebuttoncaption", &O::closebuttoncaption},
    {"closebuttoncolor", &O::closebuttoncolor},
    {"toolbarcolor", &O::toolbarcolor},
    {"presentationstyle", &O::presentationstyle},
    {"transitionstyle", &O::transitionstyle},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const O options = O::parseOptions(input);
    // The last "key=value" item of each key (items with more or fewer "=" are ignored).
    std::map<std::string, std::string> last;
    std::string_view rest = input;
    // Splits at every comma. A trailing comma yields an empty last item, and "=x" records an empty
    // key.
    for (;;) {
        const auto comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        const auto equals = item.find('=');
        if (equals != std::string_view::npos &&
            item.find('=', equals + 1) == std::string_view::npos) {
            // A later item overwrites an earlier one, so only the last value per lower-cased key
            // remains. The value keeps its case.
            last[lower(item.substr(0, equals))] = std::string(item.substr(equals + 1));
        }
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    // Default-constructed options give each switch's value when its key never appears.
    const O defaults;
    for (const auto& [key, field] : kSwitches) {
        const auto it = last.find(std::string(key));
        if (it == last.end()) {
            if (options.*field != defaults.*field) fail(std::string(key) + " changed unasked");
            continue;
        }
        const std::string value = lower(it->second);
        // The decimal reading comes first: "0.0" is false and "2" is true. Only a non-decimal
        // value is tried as yes/no. Any other value leaves expected empty, and that switch goes
        // unchecked.
        std::optional<bool> expected = plainDecimal(value);
        if (!expected && (value == "yes" || value == "no")) expected = value == "yes";
        if (expected && options.*field != *expected) fail(std::string(key) + "=" + it->second);
    }
    for (const auto& [key, field] : kTexts) {
        const auto it = last.find(std::string(key));
        // yes/no in any case become "1"/"0". Anything else must equal the written text exactly, so
        // toolbarcolor=#FF0000 stays "#FF0000".
        const std::string value = it == last.end() ? "" : lower(it->second);
        const std::optional<std::string> expected =
            it == last.end() ? std::nullopt
            : value == "yes" ? std::optional<std::string>("1")
            : value == "no"  ? std::optional<std::string>("0")
                             : std::optional<std::string>(it->second);
        if (options.*field != expected) fail(std::string(key) + " reads wrong");
    }
    // Without the key, toolbarposition must read "bottom". Otherwise it follows the same yes/no
    // rule as the text options.
    const auto position = last.find("toolbarposition");
    if (position == last.end()
            ? options.toolbarposition != "bottom"
            : options.toolbarposition != (lower(position->second) == "yes"  ? "1"
                                          : lower(position->second) == "no" ? "0"
                                                                            : position->second)) {
        fail("toolbarposition reads wrong");
    }
    return 0;
}
