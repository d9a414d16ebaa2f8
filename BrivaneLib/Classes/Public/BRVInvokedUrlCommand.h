#pragma once
// A command from the page: which callback to complete, which service and action to run, with which
// arguments. Immutable; shared by reference (BRVCommandPtr).
#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "BRVValue.h"

namespace brv {

class BRVInvokedUrlCommand;
using BRVCommandPtr = std::shared_ptr<const BRVInvokedUrlCommand>;

class BRVInvokedUrlCommand {
public:
    // From the wire form [callbackId or null, service, action, [arguments...]]. None when the
    // entry is not an array of at least four elements of those types; a null service or action
    // reads as empty (the queue reports such a command).
    static BRVCommandPtr commandFromJson(boost::json::value jsonEntry);
    // The commands of a batch text, a JSON array of wire forms, in order, read straight into
    // records: the same records commandFromJson makes, and a null record in place of an entry it
    // would refuse. None when the text is not such an array; that is logged, a text that does not
    // parse with brv_JSONObject's error line.
    // parts: byte arrays that came beside the text; an argument {"BRVType": "ArrayBuffer",
    // "part": n} is part n (a part that did not come leaves the dictionary as it is).
    static std::optional<std::vector<BRVCommandPtr>> commandsFromJsonBatch(
        std::string_view text, std::span<const std::shared_ptr<const BRVBytes>> parts = {});

    // Stores the fields, then replaces top-level byte-array markers by their bytes.
    BRVInvokedUrlCommand(boost::json::array arguments, std::optional<std::string> callbackId,
                         std::string className, std::string methodName);
    // Arguments already decoded (byte arrays as bytes); nothing more is decoded.
    BRVInvokedUrlCommand(std::vector<BRVValue> arguments, std::optional<std::string> callbackId,
                         std::string className, std::string methodName);

    const std::optional<std::string>& callbackId() const { return callbackId_; }
    const std::string& className() const { return className_; }
    const std::string& methodName() const { return methodName_; }
    const std::vector<BRVValue>& arguments() const { return arguments_; }

    // The argument, or none when the index is past the end, the value is a JSON null, or a kind
    // is wanted and the value is of another kind.
    const BRVValue* argumentAtIndex(std::size_t index,
                                    std::optional<BRVValueKind> kind = std::nullopt) const;
    // The same with a default for every "none" case.
    BRVValue argumentAtIndex(std::size_t index, BRVValue defaultValue,
                             std::optional<BRVValueKind> kind = std::nullopt) const;

private:
    void massageArguments(boost::json::array arguments);

    std::optional<std::string> callbackId_;
    std::string className_;
    std::string methodName_;
    std::vector<BRVValue> arguments_;
};

}  // namespace brv
