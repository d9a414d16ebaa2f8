#include "BRVInvokedUrlCommand.h"

namespace brv {
namespace json = boost::json;

namespace {

// A text element, or none for JSON null; false when it is neither.
bool readText(const json::value& value, std::optional<std::string>& text) {
    if (value.is_null()) {
        text.reset();
        return true;
    }
    if (!value.is_string()) return false;
    text = std::string(value.get_string());
    return true;
}

}  // namespace

BRVCommandPtr BRVInvokedUrlCommand::commandFromJson(json::value jsonEntry) {
    json::array* entry = jsonEntry.if_array();
    if (!entry || entry->size() < 4 || !(*entry)[3].is_array()) return nullptr;
    std::optional<std::string> callbackId, className, methodName;
    if (!readText((*entry)[0], callbackId) || !readText((*entry)[1], className) ||
        !readText((*entry)[2], methodName)) {
        return nullptr;
    }
    return std::make_shared<const BRVInvokedUrlCommand>(
        std::move((*entry)[3].get_array()), std::move(callbackId), className.value_or(""),
        methodName.value_or(""));
}

BRVInvokedUrlCommand::BRVInvokedUrlCommand(json::array arguments,
                                           std::optional<std::string> callbackId,
                                           std::string className, std::string methodName)
    : callbackId_(std::move(callbackId)),
      className_(std::move(className)),
      methodName_(std::move(methodName)) {
    massageArguments(std::move(arguments));
}

BRVInvokedUrlCommand::BRVInvokedUrlCommand(std::vector<BRVValue> arguments,
                                           std::optional<std::string> callbackId,
                                           std::string className, std::string methodName)
    : callbackId_(std::move(callbackId)),
      className_(std::move(className)),
      methodName_(std::move(methodName)),
      arguments_(std::move(arguments)) {}

void BRVInvokedUrlCommand::massageArguments(json::array arguments) {
    // Only top-level markers are decoded; a marker whose data is not valid base64 stays a
    // dictionary, so the plug-in sees a value of the wrong kind rather than silently empty bytes.
    arguments_.reserve(arguments.size());
    for (json::value& argument : arguments) {
        if (auto bytes = brv_bytesFromArrayBufferMarker(argument)) {
            arguments_.emplace_back(std::move(*bytes));
        } else {
            arguments_.emplace_back(std::move(argument));
        }
    }
}

const BRVValue* BRVInvokedUrlCommand::argumentAtIndex(std::size_t index,
                                                      std::optional<BRVValueKind> kind) const {
    if (index >= arguments_.size()) return nullptr;
    const BRVValue& value = arguments_[index];
    if (value.isNull()) return nullptr;
    if (kind && !value.is(*kind)) return nullptr;
    return &value;
}

BRVValue BRVInvokedUrlCommand::argumentAtIndex(std::size_t index, BRVValue defaultValue,
                                               std::optional<BRVValueKind> kind) const {
    const BRVValue* value = argumentAtIndex(index, kind);
    return value ? *value : std::move(defaultValue);
}

}  // namespace brv
