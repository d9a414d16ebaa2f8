#pragma once
// A value carried by the bridge: a JSON value, or a byte array beside it. Byte arrays never become
// JSON text inside the host; on the wire they travel as byte-array markers
// ({"BRVType": "ArrayBuffer", "data": base64}).
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "BRVNumbers.h"

namespace brv {

using BRVBytes = std::vector<std::uint8_t>;

// The kinds an argument can be asked for. Booleans are not numbers.
enum class BRVValueKind { Null, String, Number, Bool, Array, Object, Bytes };

class BRVValue {
public:
    BRVValue() = default;  // JSON null
    // Anything a JSON value is made of: a JSON value, text, a number, a boolean, nullptr.
    template <typename T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, BRVValue> &&
             std::is_constructible_v<boost::json::value, T&&>) BRVValue(T&& json)
        : value_(std::in_place_type<boost::json::value>, std::forward<T>(json)) {}
    BRVValue(BRVBytes bytes) : value_(std::make_shared<const BRVBytes>(std::move(bytes))) {}
    // Shares the buffer: large byte arrays are not copied between commands and results.
    BRVValue(std::shared_ptr<const BRVBytes> bytes);

    BRVValueKind kind() const;
    bool is(BRVValueKind kind) const { return this->kind() == kind; }
    bool isNull() const { return is(BRVValueKind::Null); }
    bool isBytes() const { return std::holds_alternative<std::shared_ptr<const BRVBytes>>(value_); }

    // The JSON value; a JSON null for a byte array.
    const boost::json::value& json() const;
    // The bytes; empty for a JSON value.
    const BRVBytes& bytes() const;
    const std::shared_ptr<const BRVBytes>& sharedBytes() const;

    // Typed reads: none when the value is of another kind.
    std::optional<std::string> asString() const;
    std::optional<double> asDouble() const;
    // Integral numbers, and doubles without a fractional part within range (brv_exactInteger).
    std::optional<std::int64_t> asInt64() const;
    // Any number read as an integer of type T: the fraction dropped (2.9 -> 2, -2.9 -> -2),
    // values beyond T's range clamped to the nearest bound (BRVNumbers.h).
    template <std::integral T>
    std::optional<T> asInteger() const {
        return brv_clampedInteger<T>(json());
    }
    std::optional<bool> asBool() const;
    const boost::json::object* asObject() const;

    friend bool operator==(const BRVValue& a, const BRVValue& b);

private:
    std::variant<boost::json::value, std::shared_ptr<const BRVBytes>> value_;
};

static_assert(!std::is_constructible_v<boost::json::value, BRVBytes>,
              "byte arrays must not turn into JSON arrays");

inline constexpr const char* kBRVTypeKey = "BRVType";
inline constexpr const char* kBRVTypeArrayBuffer = "ArrayBuffer";
inline constexpr const char* kBRVTypeMultiPart = "MultiPart";

// {"BRVType": "ArrayBuffer", "data": <standard base64 of bytes>}
boost::json::object brv_arrayBufferMarker(std::span<const std::uint8_t> bytes);
// The bytes of a byte-array marker. None when the value is not a dictionary whose "BRVType" is
// "ArrayBuffer" with a "data" member, or when "data" is not valid standard base64.
std::optional<BRVBytes> brv_bytesFromArrayBufferMarker(const boost::json::value& value);

}  // namespace brv
