/*
 * Builds plug-in results and writes their messages as JSON for the page. Plain results hold a JSON
 * value directly; byte-array and multipart results keep their parts in a shared ByteMessage and
 * leave the JSON message null. For those, message() builds a form once in which each byte array
 * becomes brv_arrayBufferMarker's value, while appendArgumentsAsJSONWithParts writes numbered part
 * references instead, so the bytes can travel beside the text. Encoding failures are logged and
 * written as null.
 */
#include "BRVPluginResult.h"

#include <atomic>

#include "BRVJSONSerializing.h"
#include "Platform/Log.h"

namespace brv {
namespace json = boost::json;

namespace {
// Atomic so the setter and getter can be called from different threads.
std::atomic<bool> gVerbose{false};

BRVPluginResultPtr make(PluginResultStatus status, json::value message) {
    return std::make_shared<BRVPluginResult>(status, std::move(message));
}
}  // namespace

const std::array<std::string_view, 10>& BRVPluginResult::statusMessages() {
    // The index is the status code, so this order must match the enum: InvalidAction (7) gives
    // "Invalid action".
    static const std::array<std::string_view, 10> messages = {
        "No result",     "OK",       "Class not found", "Illegal access", "Instantiation error",
        "Malformed url", "IO error", "Invalid action",  "JSON error",     "Error",
    };
    return messages;
}

std::string_view BRVPluginResult::statusMessage(PluginResultStatus status) {
    const auto code = static_cast<std::int32_t>(status);
    const auto& messages = statusMessages();
    // Guards against a number cast into the enum outside 0 to 9; for example, 12 gives an empty
    // view.
    if (code < 0 || static_cast<std::size_t>(code) >= messages.size()) return {};
    return messages[static_cast<std::size_t>(code)];
}

BRVPluginResult::BRVPluginResult(PluginResultStatus status, json::value message)
    : status_(status), message_(std::move(message)) {}

BRVPluginResultPtr BRVPluginResult::resultWithStatus(PluginResultStatus status) {
    // nullptr converts to JSON null, the no-message value.
    return make(status, nullptr);
}

BRVPluginResultPtr BRVPluginResult::resultWithStatusMessageAsString(PluginResultStatus status,
                                                                    std::string_view message) {
    return make(status, json::string(message));
}

BRVPluginResultPtr BRVPluginResult::resultWithStatusMessageAsArray(PluginResultStatus status,
                                                                   json::array message) {
    return make(status, std::move(message));
}

BRVPluginResultPtr BRVPluginResult::resultWithStatusMessageAsInt(PluginResultStatus status,
                                                                 std::int32_t message) {
    // Widened to the 64-bit signed integer that the JSON value stores.
    return make(status, static_cast<std::int64_t>(message));
}

BRVPluginResultPtr BRVPluginResult::resultWithStatusMessageAsNSInteger(PluginResultStatus status,
                                                                       std::int64_t message) {
    return make(status, message);
}

BRVPluginResultPtr BRVPluginResult::resultWithStatusMessageAsNSUInteger(PluginResultStatus status,
                                                                        std::uint64_t message) {
    return make(status, message);
}

BRVPluginResultPtr BRVPluginResult::resultWithStatusMessageAsDouble(PluginResultStatus status,
                                                                    double message) {
    return make(status, message);
}

BRVPluginResultPtr BRVPluginResult::resultWithStatusMessageAsBool(PluginResultStatus status,
                                                                  bool message) {
    return make(status, message);
}

BRVPluginResultPtr BRVPluginResult::resultWithStatusMessageAsDictionary(PluginResultStatus status,
                                                                        json::object message) {
    return make(status, std::move(message));
}

BRVPluginResultPtr BRVPluginResult::resultWithStatusMessageAsArrayBuffer(
    PluginResultStatus status, std::span<const std::uint8_t> message) {
    // message_ stays null; message() answers from bytes_ instead.
    auto result = make(status, nullptr);
    result->bytes_ = std::make_shared<ByteMessage>();
    // The bytes are copied into a single part; with multipart false, messageWithMarkers emits that
    // part's marker alone.
    result->bytes_->parts.emplace_back(BRVBytes(message.begin(), message.end()));
    return result;
}

BRVPluginResultPtr BRVPluginResult::resultWithStatusMessageAsMultipart(
    PluginResultStatus status, const std::vector<BRVValue>& messages) {
    auto result = make(status, nullptr);
    result->bytes_ = std::make_shared<ByteMessage>();
    result->bytes_->parts = messages;  // byte arrays are shared, not copied
    // Makes messageWithMarkers wrap the parts in the MultiPart object.
    result->bytes_->multipart = true;
    return result;
}

json::value BRVPluginResult::messageWithMarkers(
    const std::function<json::value(const BRVValue& part, std::size_t index)>& marker) const {
    // Only reached with bytes_ set; a non-multipart message always has exactly one part.
    if (!bytes_->multipart) return marker(bytes_->parts.front(), 0);
    json::array parts;
    parts.reserve(bytes_->parts.size());
    std::size_t index = 0;
    for (const BRVValue& part : bytes_->parts) {
        // The index counts byte parts only, so numbering follows byteParts(): for [bytes, {"a":1},
        // bytes], the two arrays get 0 and 1 and the object is copied unchanged.
        parts.emplace_back(part.isBytes() ? marker(part, index++) : part.json());
    }
    json::object multipart;
    multipart[kBRVTypeKey] = kBRVTypeMultiPart;
    multipart["messages"] = std::move(parts);
    return multipart;
}

const json::value& BRVPluginResult::message() const {
    if (!bytes_) return message_;
    // call_once builds the markers a single time even under concurrent first calls; copies sharing
    // bytes_ reuse the same cached value.
    std::call_once(bytes_->markersWritten, [this] {
        bytes_->markers = messageWithMarkers(
            [](const BRVValue& part, std::size_t) { return brv_arrayBufferMarker(part.bytes()); });
    });
    return bytes_->markers;
}

std::vector<std::shared_ptr<const BRVBytes>> BRVPluginResult::byteParts() const {
    std::vector<std::shared_ptr<const BRVBytes>> parts;
    if (!bytes_) return parts;
    for (const BRVValue& part : bytes_->parts) {
        // Same filter and order as messageWithMarkers, so position i here is marker index i there.
        if (part.isBytes()) parts.push_back(part.sharedBytes());
    }
    return parts;
}

void BRVPluginResult::appendArgumentsAsJSONWithParts(std::string& out,
                                                     std::uint64_t firstPart) const {
    // Without byte arrays there is nothing to number, so the plain text is written.
    if (!bytes_) return appendArgumentsAsJSON(out);
    const json::value parts = messageWithMarkers([firstPart](const BRVValue&, std::size_t index) {
        json::object marker;
        marker[kBRVTypeKey] = kBRVTypeArrayBuffer;
        // With firstPart 3, the second byte array is written as part 4.
        marker["part"] = firstPart + index;
        return json::value(std::move(marker));
    });
    const std::size_t start = out.size();
    if (auto error = brv_appendJSON(out, parts)) {
        platform::logf("NSArray JSONString error: {}", *error);
        // Truncating back to start drops any partial output while keeping whatever the caller had
        // already written.
        out.resize(start);
        out += "null";
    }
}

BRVPluginResultPtr BRVPluginResult::resultWithStatusMessageToErrorObject(PluginResultStatus status,
                                                                         std::int32_t errorCode) {
    json::object error;
    // The error code is stored as a JSON integer under "code".
    error["code"] = errorCode;
    return make(status, std::move(error));
}

std::string BRVPluginResult::argumentsAsJSON() const {
    std::string out;
    appendArgumentsAsJSON(out);
    return out;
}

void BRVPluginResult::appendArgumentsAsJSON(std::string& out) const {
    // The message written alone is what wrapping it in a one-element array, encoding that and
    // dropping the brackets gives, without copying the message into an array first.
    const std::size_t start = out.size();
    // Goes through message(), so byte-array results are written with their base64 markers.
    if (auto error = brv_appendJSON(out, message())) {
        platform::logf("NSArray JSONString error: {}", *error);
        out.resize(start);
        out += "null";
    }
}

void BRVPluginResult::setVerbose(bool verbose) {
    gVerbose = verbose;
}

bool BRVPluginResult::isVerbose() {
    return gVerbose;
}

}  // namespace brv
