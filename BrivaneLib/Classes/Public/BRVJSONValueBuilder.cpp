#include "BRVJSONValueBuilder.h"

#include <charconv>

namespace brv {

bool BRVJSONValueBuilder::on_double(double d, string_view s, error_code&) {
    number_.append(s.data(), s.size());
    double exact = 0;
    const char* end = number_.data() + number_.size();
    auto [ptr, ec] = std::from_chars(number_.data(), end, exact);
    // Out of range (1e400) keeps the parser's value, an infinity as in the page's own parser.
    if (ec == std::errc() && ptr == end) d = exact;
    number_.clear();
    stack_.push_double(d);
    return true;
}

}  // namespace brv
