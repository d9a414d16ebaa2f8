#pragma once
// An event-style XML parser over a file: element starts with their attributes, element ends, and
// parse errors with line and column (both counted from 1).
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace brv::platform {

using XMLAttributes = std::map<std::string, std::string, std::less<>>;

class XMLParserDelegate {
public:
    virtual ~XMLParserDelegate() = default;
    // The document's start comes before its first element; its end only after a parse without
    // error.
    virtual void didStartDocument() {}
    virtual void didEndDocument() {}
    virtual void didStartElement(const std::string& name, const XMLAttributes& attributes) = 0;
    virtual void didEndElement(const std::string& /*name*/) {}
    virtual void parseErrorOccurred(long /*line*/, long /*column*/,
                                    const std::string& /*message*/) {}
};

class XMLParser {
public:
    // None when the file cannot be read.
    static std::unique_ptr<XMLParser> create(const std::filesystem::path& file);

    void setDelegate(XMLParserDelegate* delegate) { delegate_ = delegate; }
    // Parses synchronously; false after a parse error (reported to the delegate first).
    bool parse();

private:
    explicit XMLParser(std::string text) : text_(std::move(text)) {}
    std::string text_;
    XMLParserDelegate* delegate_ = nullptr;
};

}  // namespace brv::platform
