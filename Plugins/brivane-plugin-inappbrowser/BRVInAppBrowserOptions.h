#pragma once
// The options of a browser window, read from the page's option string ("location=no,toolbar=yes").
#include <optional>
#include <string>
#include <string_view>

namespace brv {

class BRVInAppBrowserOptions {
public:
    // Never fails: items it cannot use are ignored. Items are "key=value" separated by ",", with
    // no quoting, escaping or trimming; keys and the words yes/no are compared in lower case.
    static BRVInAppBrowserOptions parseOptions(std::string_view options);

    bool location = true;
    bool toolbar = true;
    std::string toolbarposition = "bottom";
    std::optional<std::string> closebuttoncaption;
    std::optional<std::string> closebuttoncolor;
    std::optional<std::string> toolbarcolor;
    bool toolbartranslucent = true;
    bool hidenavigationbuttons = false;
    bool clearcache = false;
    bool clearsessioncache = false;
    std::optional<std::string> presentationstyle;
    std::optional<std::string> transitionstyle;
    bool enableviewportscale = false;
    bool mediaplaybackrequiresuseraction = false;
    bool allowinlinemediaplayback = false;
    bool keyboarddisplayrequiresuseraction = true;
    bool suppressesincrementalrendering = false;
    bool hidden = false;
    bool disallowoverscroll = false;
};

}  // namespace brv
