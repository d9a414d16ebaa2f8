#pragma once
// An event-style XML parser over a file: element starts with their attributes, element ends, and
// parse errors with line and column (both counted from 1).
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

    // The line (from 1) of the element being handed over, for reports; 0 outside an event.
    long currentLine() const { return currentLine_; }

private:
    friend class XMLParser;
    friend class XMLRecording;
    long currentLine_ = 0;
};

// The events of one parse, kept so that other delegates can be handed the same document later
// without reading the file again.
class XMLRecording : public XMLParserDelegate {
public:
    void didStartDocument() override { events_.push_back({Kind::StartDocument}); }
    void didEndDocument() override { events_.push_back({Kind::EndDocument}); }
    void didStartElement(const std::string& name, const XMLAttributes& attributes) override {
        events_.push_back({Kind::StartElement, name, attributes, currentLine()});
    }
    void didEndElement(const std::string& name) override {
        events_.push_back({Kind::EndElement, name, {}, currentLine()});
    }
    void parseErrorOccurred(long line, long column, const std::string& message) override {
        events_.push_back({Kind::ParseError, message, {}, line, column});
    }
    // Hands the recorded events to the delegate, in their order.
    void replay(XMLParserDelegate& delegate) const;

private:
    enum class Kind { StartDocument, EndDocument, StartElement, EndElement, ParseError };
    struct Event {
        Kind kind;
        std::string text{};  // the element's name, or the error's message
        XMLAttributes attributes{};
        long line = 0;
        long column = 0;
    };
    std::vector<Event> events_;
};

// Appends text as XML character data: & < > and carriage returns escaped.
void appendEscapedText(std::string& out, std::string_view text);
// Appends text as a double-quoted attribute value (XML or HTML): & < > and " escaped.
void appendEscapedAttribute(std::string& out, std::string_view text);

class XMLParser {
public:
    // None when the file cannot be read.
    static std::unique_ptr<XMLParser> create(const std::filesystem::path& file);
    // A parser of text already read.
    static std::unique_ptr<XMLParser> withText(std::string text);

    void setDelegate(XMLParserDelegate* delegate) { delegate_ = delegate; }
    // Parses synchronously; false after a parse error (reported to the delegate first).
    bool parse();

private:
    explicit XMLParser(std::string text) : text_(std::move(text)) {}
    std::string text_;
    XMLParserDelegate* delegate_ = nullptr;
};

}  // namespace brv::platform
