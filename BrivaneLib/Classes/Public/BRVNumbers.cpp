/*
 * Reads numbers from text. The integer reader checks that the text is a sign plus digits, reads
 * the digits with std::from_chars into a 64-bit unsigned magnitude, and clamps the result to T
 * through brv_clampedInteger. The decimal reader first checks the allowed form itself (digits with
 * at most one point), then reads it with std::from_chars in fixed format and turns an out-of-range
 * result into the largest finite value or the smallest nonzero one. Both functions are defined in
 * this file and instantiated here only for the six standard int and unsigned types listed below.
 */
#include "BRVNumbers.h"

#include <charconv>

namespace brv {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The text without its sign, and whether the sign was "-".
std::pair<std::string_view, bool> unsign(std::string_view text) {
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        return {text.substr(1), text.front() == '-'};
    }
    return {text, false};
}

}  // namespace

template <std::integral T>
std::optional<T> brv_parseInteger(std::string_view text) noexcept {
    const auto [digits, negative] = unsign(text);
    if (digits.empty()) return std::nullopt;
    // Checking every character before from_chars means from_chars sees only digits and consumes
    // all of them.
    for (char c : digits) {
        if (!isDigit(c)) return std::nullopt;
    }
    // Read as the widest integer of the sign, then clamped: "-0" and "-5" for unsigned types
    // give 0.
    if (negative) {
        std::uint64_t magnitude = 0;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
        constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;
        // A magnitude of 2^63 or more is at or below int64's minimum. "-9223372036854775808" gives
        // the minimum of a signed T, and a longer text gives the same.
        if (error == std::errc::result_out_of_range || magnitude >= kLimit) {
            return std::numeric_limits<T>::min() < 0 ? std::numeric_limits<T>::min() : T{0};
        }
        // Below 2^63 the negation fits in int64. "-5" gives -5 for int and 0 for unsigned through
        // the clamp.
        return brv_clampedInteger<T>(-static_cast<std::int64_t>(magnitude));
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Digits beyond 2^64-1 give T's maximum; smaller values still clamp, so "5000000000" as int
    // gives INT_MAX.
    if (error == std::errc::result_out_of_range) return std::numeric_limits<T>::max();
    return brv_clampedInteger<T>(value);
}

// The template is defined only in this file, so these are the types other files can use.
template std::optional<int> brv_parseInteger<int>(std::string_view) noexcept;
template std::optional<long> brv_parseInteger<long>(std::string_view) noexcept;
template std::optional<long long> brv_parseInteger<long long>(std::string_view) noexcept;
template std::optional<unsigned> brv_parseInteger<unsigned>(std::string_view) noexcept;
template std::optional<unsigned long> brv_parseInteger<unsigned long>(std::string_view) noexcept;
template std::optional<unsigned long long> brv_parseInteger<unsigned long long>(
    std::string_view) noexcept;

std::optional<double> brv_parseDecimal(std::string_view text) noexcept {
    const auto [number, negative] = unsign(text);
    std::size_t digits = 0;
    std::size_t point = std::string_view::npos;
    bool wholeNonZero = false;  // a nonzero digit before the point
    // Only digits and a single point pass. "1.2.3" fails at the second point, "1e5" at the 'e',
    // and "--1" at the second sign, because unsign removes only one.
    for (std::size_t i = 0; i < number.size(); ++i) {
        const char c = number[i];
        if (isDigit(c)) {
            ++digits;
            if (point == std::string_view::npos && c != '0') wholeNonZero = true;
        } else if (c == '.' && point == std::string_view::npos) {
            point = i;
        } else {
            return std::nullopt;
        }
    }
    // A lone sign or a lone "." has no digits and is refused.
    if (digits == 0) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value,
                                              std::chars_format::fixed);
    if (error == std::errc::result_out_of_range) {
        // Beyond a double: too large when a whole part is there, else too small.
        value = wholeNonZero ? std::numeric_limits<double>::max()
                             : std::numeric_limits<double>::denorm_min();
    } else if (error != std::errc{} || end != number.data() + number.size()) {
        return std::nullopt;
    }
    // The sign is put back after reading, so "-0" gives negative zero and "-0.5" gives -0.5.
    return negative ? -value : value;
}

}  // namespace brv
