#pragma once
// Builds JSON values from the events of a boost::json::basic_parser, like Boost.JSON's own parser,
// except that decimal numbers are read again with std::from_chars: Boost 1.81 rounds some of them
// wrongly (one double in eight of the kind a page sends, such as coordinates, comes out a unit off
// in the last place). A handler on its own, or the part of a larger handler that builds values.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/string.hpp>
#include <boost/json/value.hpp>
#include <boost/json/value_stack.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

namespace brv {

class BRVJSONValueBuilder {
public:
    static constexpr std::size_t max_object_size = boost::json::object::max_size();
    static constexpr std::size_t max_array_size = boost::json::array::max_size();
    static constexpr std::size_t max_key_size = boost::json::string::max_size();
    static constexpr std::size_t max_string_size = boost::json::string::max_size();

    BRVJSONValueBuilder() : stack_(boost::json::storage_ptr(), stackBuffer_, sizeof stackBuffer_) {}
    BRVJSONValueBuilder(const BRVJSONValueBuilder&) = delete;
    BRVJSONValueBuilder& operator=(const BRVJSONValueBuilder&) = delete;

    // Starts a new value, made in the given storage (the default allocator when none is given).
    void reset(boost::json::storage_ptr storage = {}) {
        stack_.reset(std::move(storage));
        number_.clear();
    }
    // The value built since the last reset, which must be exactly one complete value.
    boost::json::value release() { return stack_.release(); }

    using error_code = boost::json::error_code;
    using string_view = boost::json::string_view;

    bool on_document_begin(error_code&) { return true; }
    bool on_document_end(error_code&) { return true; }
    bool on_object_begin(error_code&) { return true; }
    bool on_object_end(std::size_t n, error_code&) {
        stack_.push_object(n);
        return true;
    }
    bool on_array_begin(error_code&) { return true; }
    bool on_array_end(std::size_t n, error_code&) {
        stack_.push_array(n);
        return true;
    }
    bool on_key_part(string_view s, std::size_t, error_code&) {
        stack_.push_chars(s);
        return true;
    }
    bool on_key(string_view s, std::size_t, error_code&) {
        stack_.push_key(s);
        return true;
    }
    bool on_string_part(string_view s, std::size_t, error_code&) {
        stack_.push_chars(s);
        return true;
    }
    bool on_string(string_view s, std::size_t, error_code&) {
        stack_.push_string(s);
        return true;
    }
    bool on_number_part(string_view s, error_code&) {
        number_.append(s.data(), s.size());
        return true;
    }
    bool on_int64(std::int64_t i, string_view, error_code&) {
        number_.clear();
        stack_.push_int64(i);
        return true;
    }
    bool on_uint64(std::uint64_t u, string_view, error_code&) {
        number_.clear();
        stack_.push_uint64(u);
        return true;
    }
    bool on_double(double d, string_view s, error_code&);
    bool on_bool(bool b, error_code&) {
        stack_.push_bool(b);
        return true;
    }
    bool on_null(error_code&) {
        stack_.push_null();
        return true;
    }
    bool on_comment_part(string_view, error_code&) { return true; }
    bool on_comment(string_view, error_code&) { return true; }

private:
    // The stack's first room, so that a small text needs no allocation for it.
    alignas(boost::json::value) unsigned char stackBuffer_[64 * sizeof(boost::json::value)];
    boost::json::value_stack stack_;
    std::string number_;  // a number's text when it comes in parts
};

}  // namespace brv
