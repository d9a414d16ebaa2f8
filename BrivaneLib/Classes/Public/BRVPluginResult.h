#pragma once
// A plug-in's answer to a command: a status, an optional JSON payload, and whether the page's
// callback stays registered for more results.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <any>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "BRVValue.h"

namespace brv {

// The numbers are sent to the page.
enum class PluginResultStatus : std::int32_t {
    NoResult = 0,
    Ok = 1,
    ClassNotFound = 2,
    IllegalAccess = 3,
    InstantiationError = 4,
    MalformedUrl = 5,
    IOError = 6,
    InvalidAction = 7,
    JsonError = 8,
    Error = 9,
};

class BRVPluginResult;
using BRVPluginResultPtr = std::shared_ptr<BRVPluginResult>;

class BRVPluginResult {
public:
    // Status texts indexed by code ("No result", "OK", ...).
    static const std::array<std::string_view, 10>& statusMessages();
    // The text of a status; empty for a code outside the table.
    static std::string_view statusMessage(PluginResultStatus status);

    BRVPluginResult() = default;  // NoResult, no message
    // A JSON null message stands for "no message".
    BRVPluginResult(PluginResultStatus status, boost::json::value message);

    static BRVPluginResultPtr resultWithStatus(PluginResultStatus status);
    static BRVPluginResultPtr resultWithStatusMessageAsString(PluginResultStatus status,
                                                              std::string_view message);
    static BRVPluginResultPtr resultWithStatusMessageAsArray(PluginResultStatus status,
                                                             boost::json::array message);
    static BRVPluginResultPtr resultWithStatusMessageAsInt(PluginResultStatus status,
                                                           std::int32_t message);
    static BRVPluginResultPtr resultWithStatusMessageAsNSInteger(PluginResultStatus status,
                                                                 std::int64_t message);
    static BRVPluginResultPtr resultWithStatusMessageAsNSUInteger(PluginResultStatus status,
                                                                  std::uint64_t message);
    static BRVPluginResultPtr resultWithStatusMessageAsDouble(PluginResultStatus status,
                                                              double message);
    static BRVPluginResultPtr resultWithStatusMessageAsBool(PluginResultStatus status,
                                                            bool message);
    static BRVPluginResultPtr resultWithStatusMessageAsDictionary(PluginResultStatus status,
                                                                  boost::json::object message);
    // The message is a byte-array marker of the bytes.
    static BRVPluginResultPtr resultWithStatusMessageAsArrayBuffer(
        PluginResultStatus status, std::span<const std::uint8_t> message);
    // {"BRVType": "MultiPart", "messages": [...]} with byte arrays as byte-array markers.
    static BRVPluginResultPtr resultWithStatusMessageAsMultipart(
        PluginResultStatus status, const std::vector<BRVValue>& messages);
    // {"code": errorCode}
    static BRVPluginResultPtr resultWithStatusMessageToErrorObject(PluginResultStatus status,
                                                                   std::int32_t errorCode);

    PluginResultStatus status() const { return status_; }
    // For a result with byte arrays, the markers' base64 is written on first use (a page that
    // takes the bytes as they are never needs it).
    const boost::json::value& message() const;
    // The byte arrays of the message, in the order the message holds them (none for a message
    // without them).
    std::vector<std::shared_ptr<const BRVBytes>> byteParts() const;
    // The message's JSON text with byte array i of byteParts() written as
    // {"BRVType": "ArrayBuffer", "part": firstPart + i}, appended to out: for a page that is
    // handed the bytes beside the text.
    void appendArgumentsAsJSONWithParts(std::string& out, std::uint64_t firstPart) const;
    bool keepCallback() const { return keepCallback_; }
    void setKeepCallbackAsBool(bool keepCallback) { keepCallback_ = keepCallback; }
    void setKeepCallback(bool keepCallback) { keepCallback_ = keepCallback; }
    // A free slot for the plug-in that built the result; never sent.
    const std::any& associatedObject() const { return associatedObject_; }
    void setAssociatedObject(std::any object) { associatedObject_ = std::move(object); }

    // The JSON text of the message alone ("null" without one). A message that cannot be encoded
    // is logged ("NSArray JSONString error: ...") and sent as null, so the page still gets a
    // well-formed callback.
    std::string argumentsAsJSON() const;
    // The same appended to out (a callback script is built without copying a large payload).
    void appendArgumentsAsJSON(std::string& out) const;

    // A process-wide flag nothing reads; kept for plug-ins that set it.
    static void setVerbose(bool verbose);
    static bool isVerbose();

private:
    // A message made of byte arrays (and, for a multipart message, JSON values beside them).
    struct ByteMessage {
        std::vector<BRVValue> parts;
        bool multipart = false;
        std::once_flag markersWritten;
        boost::json::value markers;  // the message with base64 markers, once written
    };
    boost::json::value messageWithMarkers(
        const std::function<boost::json::value(const BRVValue& part, std::size_t index)>& marker)
        const;

    PluginResultStatus status_ = PluginResultStatus::NoResult;
    boost::json::value message_;
    std::shared_ptr<ByteMessage> bytes_;  // shared by copies: its markers are written once
    bool keepCallback_ = false;
    std::any associatedObject_;
};

}  // namespace brv
