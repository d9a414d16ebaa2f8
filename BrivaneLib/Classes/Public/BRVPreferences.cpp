/*
 * Parses preference text and stores settings under lower-cased keys, so lookups ignore letter
 * case. The bool and float getters read the stored text through brv_boolValue and brv_floatValue
 * and fall back to the caller's default only when the key is absent. A value that is present but
 * unreadable yields false or 0, not the default.
 */
#include "BRVPreferences.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <string>

namespace brv {

bool brv_boolValue(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    // After spaces, an optional sign and leading zeros, the first remaining character decides: Y,
    // y, T, t or 1 to 9 means true. So " -007" and "yes" are true, while "0", "" and "no" are
    // false.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && text[i] == '0') ++i;
    if (i >= text.size()) return false;
    char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

float brv_floatValue(std::string_view text) {
    // Only the decimal prefix counts: no hexadecimal, "inf" or "nan" forms.
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    const std::size_t start = i;
    auto digits = [&] {
        std::size_t from = i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
        return i - from;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // The mantissa counts digits on both sides of the point; with none, as in "." or "-", the
    // result is 0.
    std::size_t mantissa = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) return 0.0f;
    std::size_t end = i;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        // The exponent counts only when digits follow it, so "1e" ends before the 'e' and reads 1.
        if (digits() > 0) end = i;
    }
    // from_chars reads the C form whatever the process locale (gtk_init applies the user's, where
    // the decimal separator may be a comma).
    const char* first = text.data() + start;
    // For " +2.5e3x", first starts at '+', which is skipped, and "2.5e3" is read as 2500. If the
    // value is out of float's range, from_chars leaves value at 0.
    if (*first == '+') ++first;  // from_chars takes no plus sign
    float value = 0.0f;
    std::from_chars(first, text.data() + end, value, std::chars_format::general);
    return value;
}

std::string brv_lowercase(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char keeps bytes above 127 valid input for tolower.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::optional<std::string> BRVPreferences::brivaneSettingForKey(std::string_view key) const {
    auto it = values_.find(brv_lowercase(key));
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

bool BRVPreferences::brivaneBoolSettingForKey(std::string_view key, bool defaultValue) const {
    auto value = brivaneSettingForKey(key);
    return value ? brv_boolValue(*value) : defaultValue;
}

double BRVPreferences::brivaneFloatSettingForKey(std::string_view key, double defaultValue) const {
    auto value = brivaneSettingForKey(key);
    // Parsed as float and then widened, so "0.1" comes back as 0.100000001490116 rather than 0.1.
    return value ? static_cast<double>(brv_floatValue(*value)) : defaultValue;
}

void BRVPreferences::setBrivaneSetting(std::string value, std::string_view key) {
    values_[brv_lowercase(key)] = std::move(value);
}

void BRVPreferences::removeBrivaneSetting(std::string_view key) {
    values_.erase(brv_lowercase(key));
}

}  // namespace brv
