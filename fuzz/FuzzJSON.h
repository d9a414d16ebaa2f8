#pragma once
// Equality of JSON values for the round-trip checks of the fuzz targets.
#include <boost/json/value.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace brv::fuzz {

// Equal as JSON, but doubles may differ in their last bits (Boost.JSON reads numbers of more than
// 17 significant digits not always correctly rounded, so the shortest form it writes can read back
// as the neighbouring double) and a NaN equals a NaN.
inline bool sameJSON(const boost::json::value& a, const boost::json::value& b) {
    if (a.is_double() || b.is_double()) {
        if (!a.is_number() || !b.is_number()) return false;
        const double x = a.to_number<double>(), y = b.to_number<double>();
        if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
        return x == y || std::abs(x - y) <= 4 * std::numeric_limits<double>::epsilon() *
                                                std::max(std::abs(x), std::abs(y));
    }
    if (a.is_array() && b.is_array()) {
        const auto &p = a.get_array(), &q = b.get_array();
        return p.size() == q.size() && std::equal(p.begin(), p.end(), q.begin(), sameJSON);
    }
    if (a.is_object() && b.is_object()) {
        const auto &p = a.get_object(), &q = b.get_object();
        if (p.size() != q.size()) return false;
        for (const auto& [key, value] : p) {
            const auto* other = q.if_contains(key);
            if (!other || !sameJSON(value, *other)) return false;
        }
        return true;
    }
    return a == b;
}

}  // namespace brv::fuzz
