/*
 * Answers "echo" with an Ok result through the command delegate, under the command's callback id
 * or an empty id.
 */
#include "BRVEcho.h"

#include "BRVCommandDelegate.h"
#include "BRVInvokedUrlCommand.h"
#include "BRVPluginResult.h"

namespace brv {

const BRVPluginActions& BRVEcho::actions() const {
    static const BRVPluginActions table = BRVPluginActions().add("echo", &BRVEcho::echo);
    return table;
}

void BRVEcho::echo(const BRVCommandPtr& command) {
    auto delegate = commandDelegate();
    if (!delegate) return;
    const auto& args = command->arguments();
    BRVPluginResultPtr result;
    // A byte argument goes back as an array buffer; otherwise the first argument's JSON is
    // returned, or null JSON when there are no arguments.
    if (!args.empty() && args[0].isBytes()) {
        result = BRVPluginResult::resultWithStatusMessageAsArrayBuffer(PluginResultStatus::Ok,
                                                                       args[0].bytes());
    } else {
        result = std::make_shared<BRVPluginResult>(
            PluginResultStatus::Ok, args.empty() ? boost::json::value() : args[0].json());
    }
    delegate->sendPluginResult(result, command->callbackId().value_or(""));
}

}  // namespace brv
