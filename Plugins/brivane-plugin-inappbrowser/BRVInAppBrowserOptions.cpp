/*
 * Parses a comma-separated "key=value" option string into a BRVInAppBrowserOptions record. Keys
 * are matched case-insensitively against a table of member pointers, and each value is stored
 * according to the member's type. Items without exactly one "=" or with unknown keys are skipped,
 * a repeated key overwrites the earlier one, and fields not given keep the record's defaults.
 */
#include "BRVInAppBrowserOptions.h"

#include <cctype>
#include <variant>
#include <vector>

#include "BRVNumbers.h"

namespace brv {
namespace {

using BoolField = bool BRVInAppBrowserOptions::*;
using TextField = std::string BRVInAppBrowserOptions::*;
using OptionalTextField = std::optional<std::string> BRVInAppBrowserOptions::*;
using Field = std::variant<BoolField, TextField, OptionalTextField>;

struct Option {
    std::string_view name;
    Field field;
};

using O = BRVInAppBrowserOptions;
// The names are lower-case because keys are lowered before lookup; the variant takes its
// alternative from the member pointer's type.
constexpr Option kOptions[] = {
    {"location", &O::location},
    {"toolbar", &O::toolbar},
    {"toolbarposition", &O::toolbarposition},
    {"closebuttoncaption", &O::closebuttoncaption},
    {"closebuttoncolor", &O::closebuttoncolor},
    {"toolbarcolor", &O::toolbarcolor},
    {"toolbartranslucent", &O::toolbartranslucent},
    {"hidenavigationbuttons", &O::hidenavigationbuttons},
    {"clearcache", &O::clearcache},
    {"clearsessioncache", &O::clearsessioncache},
    {"presentationstyle", &O::presentationstyle},
    {"transitionstyle", &O::transitionstyle},
    {"enableviewportscale", &O::enableviewportscale},
    {"mediaplaybackrequiresuseraction", &O::mediaplaybackrequiresuseraction},
    {"allowinlinemediaplayback", &O::allowinlinemediaplayback},
    {"keyboarddisplayrequiresuseraction", &O::keyboarddisplayrequiresuseraction},
    {"suppressesincrementalrendering", &O::suppressesincrementalrendering},
    {"hidden", &O::hidden},
    {"disallowoverscroll", &O::disallowoverscroll},
};

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Every separator splits, so empty parts are kept: "a,,b" gives "a", "", "b", and "" gives a
// single empty part.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        auto at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

// A decimal number: an optional sign, digits and an optional fraction, of any length (read
// without exceptions, beyond a double's range clamped: BRVNumbers.h).
std::optional<double> decimal(const std::string& text) {
    return brv_parseDecimal(text);
}

// Text read as a truth value: after leading white space, a sign and leading zeros, the first
// character is Y, y, T, t or 1 to 9.
bool truthOf(std::string_view text) {
    // " +007" is true (first significant character '7'), while "000", "no" and "0.5" are false
    // ('.').
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && text[i] == '0') ++i;
    if (i == text.size()) return false;
    const char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

}  // namespace

BRVInAppBrowserOptions BRVInAppBrowserOptions::parseOptions(std::string_view options) {
    BRVInAppBrowserOptions record;
    for (std::string_view item : split(options, ',')) {
        auto pair = split(item, '=');
        // "flag" and "a=b=c" are skipped.
        if (pair.size() != 2) continue;
        const std::string key = lower(pair[0]);
        const std::string raw(pair[1]);
        // The lowered value is used to recognise numbers and yes/no, while raw keeps the text as
        // written for text fields.
        const std::string value = lower(raw);
        const Option* option = nullptr;
        for (const auto& candidate : kOptions) {
            if (candidate.name == key) option = &candidate;
        }
        if (!option) continue;
        std::optional<bool> truth;
        // A number is true when non-zero, and "yes"/"no" set the truth too; any other word leaves
        // it unset.
        if (auto number = decimal(value)) {
            truth = *number != 0;
        } else if (value == "yes" || value == "no") {
            truth = value == "yes";
        }
        std::visit(
            [&](auto field) {
                using F = decltype(field);
                if constexpr (std::is_same_v<F, BoolField>) {
                    // "yes" and "2" give true and "0.0" gives false; a word with no truth, such as
                    // "true" or "off", falls to truthOf: true and false here.
                    record.*field = truth ? *truth : truthOf(raw);
                } else if (truth && !decimal(value)) {
                    // yes/no given to a text option: the number the word stands for, as text.
                    record.*field = *truth ? "1" : "0";
                } else {
                    // Text, or a number kept as it was written.
                    record.*field = raw;
                }
            },
            option->field);
    }
    return record;
}

}  // namespace brv
