/*
 * Builds the host's configuration from XML parser callbacks. Preferences go into settings. Each
 * param inside a feature may map the feature's lowercased name to a class or mark it for start-up.
 * A content element gives the start page. The feature name is held from its start element to its
 * end element, so params outside a feature are ignored. Only the first parse error is kept, and
 * raiseParseError turns it into a fatal error once parsing is done.
 */
#include "BRVConfigParser.h"

#include <fmt/format.h>

#include "BRVFatal.h"

namespace brv {
namespace {
const std::string* attribute(const platform::XMLAttributes& attributes, std::string_view name) {
    auto it = attributes.find(name);
    return it == attributes.end() ? nullptr : &it->second;
}
}  // namespace

std::string brv_configParseErrorMessage(long line, long column) {
    return fmt::format("config.xml parse error line {} col {}", line, column);
}

BRVConfigParser::BRVConfigParser() {
    startupPluginNames_.reserve(8);
}

void BRVConfigParser::didStartElement(const std::string& name,
                                      const platform::XMLAttributes& attributes) {
    if (name == "preference") {
        const std::string* prefName = attribute(attributes, "name");
        if (!prefName) return;  // a nameless preference names nothing: skipped
        // A preference without a value removes the setting of that name.
        if (const std::string* value = attribute(attributes, "value")) {
            settings_.setBrivaneSetting(*value, *prefName);
        } else {
            settings_.removeBrivaneSetting(*prefName);
        }
    } else if (name == "feature") {
        const std::string* featureName = attribute(attributes, "name");
        // A nameless feature clears the held name, so its params are ignored.
        featureName_ = featureName ? std::optional(brv_lowercase(*featureName)) : std::nullopt;
    } else if (featureName_ && name == "param") {
        const std::string* paramName = attribute(attributes, "name");
        const std::string* value = attribute(attributes, "value");
        const std::string lowered = paramName ? brv_lowercase(*paramName) : std::string();
        // Only an ios-package param maps the feature, and one without a value drops the mapping.
        if (lowered == "ios-package") {
            if (value) {
                pluginsDict_[*featureName_] = *value;
            } else {
                pluginsDict_.erase(*featureName_);
            }
        }
        // Either a param named onload with value exactly "true", or an onload attribute equal to
        // "true" in any case, marks the feature; several such params push the name several times.
        const std::string* onload = attribute(attributes, "onload");
        if ((lowered == "onload" && value && *value == "true") ||
            (onload && brv_lowercase(*onload) == "true")) {
            startupPluginNames_.push_back(*featureName_);
        }
    } else if (name == "content") {
        const std::string* src = attribute(attributes, "src");
        // A later content element replaces the start page; one without src clears it.
        startPage_ = src ? std::optional(*src) : std::nullopt;
    }
}

void BRVConfigParser::didEndElement(const std::string& name) {
    if (name == "feature") featureName_.reset();
}

void BRVConfigParser::parseErrorOccurred(long line, long column, const std::string&) {
    // Later errors are dropped.
    if (!parseError_) parseError_ = {line, column};
}

void BRVConfigParser::raiseParseError() const {
    if (parseError_) fatal(brv_configParseErrorMessage(parseError_->first, parseError_->second));
}

}  // namespace brv
