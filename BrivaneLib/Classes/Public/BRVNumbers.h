#pragma once
// Numbers from outside, read one way. A page sends its numbers as JSON numbers of any size (1e300,
// -1, 2^62, 0.5), and values made natively may be infinite or NaN; option texts and configuration
// values hold numbers as text of any length. Every plug-in reads them through these functions,
// which never raise an exception and never reach undefined behaviour:
// - a fraction is dropped (toward zero: 2.9 -> 2, -2.9 -> -2);
// - a value beyond the target's range, infinities included, becomes the nearest bound;
// - NaN reads as 0.
#include <boost/json/value.hpp>

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

namespace brv {

// A double as an integer of type T, clamped as above.
template <std::integral T>
T brv_clampedInteger(double value) noexcept {
    constexpr T lo = std::numeric_limits<T>::min();
    constexpr T hi = std::numeric_limits<T>::max();
    if (value != value) return 0;  // NaN
    // Both bounds are compared as doubles: the upper one may round up (2^63 for int64), which is
    // outside the range itself, so only values below it are converted.
    if (value <= static_cast<double>(lo)) return lo;
    if (value >= static_cast<double>(hi)) return hi;
    return static_cast<T>(value);
}

// An integer of any type as T, clamped to T's range.
template <std::integral T, std::integral U>
constexpr T brv_clampedInteger(U value) noexcept {
    constexpr T lo = std::numeric_limits<T>::min();
    constexpr T hi = std::numeric_limits<T>::max();
    if (std::cmp_less(value, lo)) return lo;
    if (std::cmp_greater(value, hi)) return hi;
    return static_cast<T>(value);
}

// Any JSON number as T, clamped as above; none for a value that is not a number.
template <std::integral T>
std::optional<T> brv_clampedInteger(const boost::json::value& value) noexcept {
    if (value.is_int64()) return brv_clampedInteger<T>(value.get_int64());
    if (value.is_uint64()) return brv_clampedInteger<T>(value.get_uint64());
    if (value.is_double()) return brv_clampedInteger<T>(value.get_double());
    return std::nullopt;
}

// A JSON number that is exactly an integer within T's range; none for any other value (a
// fraction, a value beyond the range, not a number). For identifiers, where a near value is wrong.
template <std::integral T>
std::optional<T> brv_exactInteger(const boost::json::value& value) noexcept {
    if (value.is_int64() || value.is_uint64()) {
        const auto clamped = *brv_clampedInteger<T>(value);
        const bool exact = value.is_int64() ? std::cmp_equal(clamped, value.get_int64())
                                            : std::cmp_equal(clamped, value.get_uint64());
        return exact ? std::optional<T>(clamped) : std::nullopt;
    }
    if (!value.is_double()) return std::nullopt;
    const double d = value.get_double();
    const T clamped = brv_clampedInteger<T>(d);
    // A clamped or truncated value no longer equals the double; neither does NaN.
    if (static_cast<double>(clamped) != d ||
        d >= static_cast<double>(std::numeric_limits<T>::max())) {
        return std::nullopt;
    }
    return clamped;
}

// A double as a float. Values beyond a float's range become the infinity of their sign, as float
// arithmetic gives them (a plain conversion of such a value has undefined behaviour).
inline float brv_floatOf(double value) noexcept {
    constexpr double kMax = std::numeric_limits<float>::max();
    if (value > kMax) return std::numeric_limits<float>::infinity();
    if (value < -kMax) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

// Text of a whole number: an optional sign ("+" or "-") and at least one digit, nothing else.
// Digits beyond T's range give its nearest bound. None for any other text.
template <std::integral T>
std::optional<T> brv_parseInteger(std::string_view text) noexcept;

// Text of a decimal number: an optional sign, digits and an optional fraction ("-12", "0.5",
// "3.", ".5"), with at least one digit and no exponent. Values beyond the range of a double give
// the largest finite one of their sign; values too small for one give the smallest nonzero one
// of their sign (so that a nonzero text never reads as 0). None for any other text.
std::optional<double> brv_parseDecimal(std::string_view text) noexcept;

}  // namespace brv
