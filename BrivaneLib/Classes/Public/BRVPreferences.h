#pragma once
// The preferences map: lower-cased preference names to the text values read from config.xml.
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace brv {

// Text to boolean: leading white space, one optional sign and leading zeros are skipped; true when
// the next character is Y, y, T, t or a digit 1-9. Trailing characters are ignored.
bool brv_boolValue(std::string_view text);
// Text to number: the longest decimal floating-point prefix after leading white space, held in
// single precision; 0 when there is none.
float brv_floatValue(std::string_view text);
std::string brv_lowercase(std::string_view text);

class BRVPreferences {
public:
    using Map = std::map<std::string, std::string, std::less<>>;

    BRVPreferences() = default;
    explicit BRVPreferences(Map values) : values_(std::move(values)) {}

    std::optional<std::string> brivaneSettingForKey(std::string_view key) const;
    bool brivaneBoolSettingForKey(std::string_view key, bool defaultValue) const;
    double brivaneFloatSettingForKey(std::string_view key, double defaultValue) const;
    void setBrivaneSetting(std::string value, std::string_view key);
    void removeBrivaneSetting(std::string_view key);

    const Map& values() const { return values_; }
    bool empty() const { return values_.empty(); }

private:
    Map values_;
};

}  // namespace brv
