/*
 * Implements BRVValue, a variant holding either a Boost.JSON value or a shared, immutable byte
 * vector, and converts bytes to and from byte-array markers. The accessors do not fail on the
 * other alternative; they fall back to a function-local static null, empty vector or null pointer,
 * so callers can read without checking the kind first. Equality compares bytes by content, not by
 * sharing.
 */
#include "BRVValue.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "BRVBase64.h"

namespace brv {
namespace json = boost::json;

BRVValue::BRVValue(std::shared_ptr<const BRVBytes> bytes) {
    // A null pointer becomes an empty buffer, so a bytes value never holds null and bytes() can
    // dereference sharedBytes() without a check.
    if (!bytes) bytes = std::make_shared<const BRVBytes>();
    value_ = std::move(bytes);
}

BRVValueKind BRVValue::kind() const {
    if (isBytes()) return BRVValueKind::Bytes;
    const json::value& v = std::get<json::value>(value_);
    // All three JSON number representations map to Number, while a boolean keeps its own kind.
    switch (v.kind()) {
        case json::kind::null:
            return BRVValueKind::Null;
        case json::kind::bool_:
            return BRVValueKind::Bool;
        case json::kind::int64:
        case json::kind::uint64:
        case json::kind::double_:
            return BRVValueKind::Number;
        case json::kind::string:
            return BRVValueKind::String;
        case json::kind::array:
            return BRVValueKind::Array;
        case json::kind::object:
            return BRVValueKind::Object;
    }
    return BRVValueKind::Null;
}

const json::value& BRVValue::json() const {
    // Static, so the returned reference outlives the call whenever the value holds bytes.
    static const json::value null;
    const auto* v = std::get_if<json::value>(&value_);
    return v ? *v : null;
}

const BRVBytes& BRVValue::bytes() const {
    static const BRVBytes empty;
    return isBytes() ? *sharedBytes() : empty;
}

const std::shared_ptr<const BRVBytes>& BRVValue::sharedBytes() const {
    static const std::shared_ptr<const BRVBytes> none;
    const auto* b = std::get_if<std::shared_ptr<const BRVBytes>>(&value_);
    return b ? *b : none;
}

std::optional<std::string> BRVValue::asString() const {
    if (!json().is_string()) return std::nullopt;
    return std::string(json().get_string());
}

std::optional<double> BRVValue::asDouble() const {
    const json::value& v = json();
    if (v.is_int64()) return static_cast<double>(v.get_int64());
    // A uint64 above 2^53 loses precision when converted to double.
    if (v.is_uint64()) return static_cast<double>(v.get_uint64());
    if (v.is_double()) return v.get_double();
    return std::nullopt;
}

std::optional<std::int64_t> BRVValue::asInt64() const {
    return brv_exactInteger<std::int64_t>(json());
}

std::optional<bool> BRVValue::asBool() const {
    if (!json().is_bool()) return std::nullopt;
    return json().get_bool();
}

const json::object* BRVValue::asObject() const {
    return json().if_object();
}

bool operator==(const BRVValue& a, const BRVValue& b) {
    // A byte array never equals a JSON value, not even an empty JSON array equal to empty bytes.
    if (a.isBytes() != b.isBytes()) return false;
    if (a.isBytes()) return a.bytes() == b.bytes();
    return a.json() == b.json();
}

json::object brv_arrayBufferMarker(std::span<const std::uint8_t> bytes) {
    json::object marker;
    marker[kBRVTypeKey] = kBRVTypeArrayBuffer;
    // Encoded in place: a large buffer is not copied once more.
    json::string data(marker.storage());
    data.reserve(brv_base64EncodeBound(bytes.size()));
    // reserve sets only the capacity. grow then sets the length to the number of characters the
    // encoder reports having written, so no unwritten room ends up in the string.
    data.grow(brv_base64EncodeInto(bytes, data.data()));  // written into the reserved room
    marker["data"] = std::move(data);
    return marker;
}

std::optional<BRVBytes> brv_bytesFromArrayBufferMarker(const json::value& value) {
    const json::object* object = value.if_object();
    if (!object) return std::nullopt;
    const json::value* type = object->if_contains(kBRVTypeKey);
    // The type must be exactly the string "ArrayBuffer". Another marker type such as "MultiPart"
    // gives none.
    if (!type || !type->is_string() || type->get_string() != kBRVTypeArrayBuffer)
        return std::nullopt;
    const json::value* data = object->if_contains("data");
    if (!data || !data->is_string()) return std::nullopt;
    return brv_base64Decode(data->get_string());
}

}  // namespace brv
