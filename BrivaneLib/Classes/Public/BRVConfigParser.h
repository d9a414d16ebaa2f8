#pragma once
// Reads config.xml: preferences, the service-name-to-class map, the start-up plug-ins and the
// start page.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "BRVPreferences.h"
#include "Platform/XMLParser.h"

namespace brv {

class BRVConfigParser : public platform::XMLParserDelegate {
public:
    BRVConfigParser();

    void didStartElement(const std::string& name,
                         const platform::XMLAttributes& attributes) override;
    void didEndElement(const std::string& name) override;
    // Records the error; raiseParseError() turns it into the fatal start-up error once the XML
    // parser has returned.
    void parseErrorOccurred(long line, long column, const std::string& message) override;
    void raiseParseError() const;

    const std::map<std::string, std::string, std::less<>>& pluginsDict() const {
        return pluginsDict_;
    }
    const BRVPreferences& settings() const { return settings_; }
    const std::optional<std::string>& startPage() const { return startPage_; }
    const std::vector<std::string>& startupPluginNames() const { return startupPluginNames_; }

private:
    std::optional<std::string> featureName_;
    std::map<std::string, std::string, std::less<>> pluginsDict_;
    BRVPreferences settings_;
    std::optional<std::string> startPage_;
    std::vector<std::string> startupPluginNames_;
    std::optional<std::pair<long, long>> parseError_;
};

// The fatal message for a parse error of the configuration file.
std::string brv_configParseErrorMessage(long line, long column);

}  // namespace brv
