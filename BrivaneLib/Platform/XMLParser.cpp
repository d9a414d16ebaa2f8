/*
 * Parses a document with expat in one pass and hands element events to an XMLParserDelegate, and
 * escapes text for writing XML. parse() makes a short-lived expat parser whose user data is a
 * stack Context. The C callbacks run delegate code inside an ExceptionCarrier and stop the parser
 * when it throws, and parse() raises the exception again once XML_Parse returns. XMLRecording
 * stores the same events, and replay() feeds them to another delegate with the same currentLine
 * values.
 */
#include "XMLParser.h"

#include <expat.h>

#include <algorithm>
#include <utility>

#include "Guarded.h"
#include "RegularFile.h"

namespace brv::platform {

std::unique_ptr<XMLParser> XMLParser::create(const std::filesystem::path& file) {
    // Only a regular file, up to the cap: a FIFO or a device at that name is never waited on.
    auto text = readRegularFile(file);
    if (!text) return nullptr;
    return withText(std::move(*text));
}

std::unique_ptr<XMLParser> XMLParser::withText(std::string text) {
    return std::unique_ptr<XMLParser>(new XMLParser(std::move(text)));
}

bool XMLParser::parse() {
    // The deleter frees the expat parser on every way out of parse, including when rethrow throws.
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(
        XML_ParserCreate("UTF-8"), &XML_ParserFree);
    if (!parser) return false;
    // What a delegate raises is carried past expat's C frames and raised again here.
    struct Context {
        XML_Parser parser;
        XMLParserDelegate* delegate;
        ExceptionCarrier carrier;
        long line() const { return static_cast<long>(XML_GetCurrentLineNumber(parser)); }
    } context{parser.get(), delegate_, {}};
    XML_SetUserData(parser.get(), &context);
    XML_SetElementHandler(
        parser.get(),
        [](void* data, const XML_Char* name, const XML_Char** attrs) {
            auto* context = static_cast<Context*>(data);
            if (!context->delegate) return;
            const bool ran = context->carrier.run([&] {
                XMLAttributes attributes;
                // expat passes attributes as a flat null-terminated array of name, value, name,
                // value; pairs are taken two at a time until a null name.
                for (int i = 0; attrs[i] && attrs[i + 1]; i += 2) {
                    attributes[attrs[i]] = attrs[i + 1];
                }
                // Set only for the length of the delegate call, so currentLine() reads 0 between
                // events.
                context->delegate->currentLine_ = context->line();
                context->delegate->didStartElement(name, attributes);
                context->delegate->currentLine_ = 0;
            });
            // Stopping without resume makes XML_Parse return at once instead of feeding more
            // events to a delegate that has already thrown.
            if (!ran) XML_StopParser(context->parser, XML_FALSE);
        },
        [](void* data, const XML_Char* name) {
            auto* context = static_cast<Context*>(data);
            if (!context->delegate) return;
            const bool ran = context->carrier.run([&] {
                context->delegate->currentLine_ = context->line();
                context->delegate->didEndElement(name);
                context->delegate->currentLine_ = 0;
            });
            if (!ran) XML_StopParser(context->parser, XML_FALSE);
        });
    // Sent before XML_Parse, so it precedes every element; it is outside the carrier, so what it
    // throws leaves parse directly.
    if (delegate_) delegate_->didStartDocument();
    const auto status =
        XML_Parse(parser.get(), text_.data(), static_cast<int>(text_.size()), XML_TRUE);
    // Checked before the status: a parse stopped by a delegate's exception ends with that
    // exception, not with a parse error reported to the delegate.
    context.carrier.rethrow();
    if (status == XML_STATUS_ERROR) {
        if (delegate_) {
            delegate_->parseErrorOccurred(
                static_cast<long>(XML_GetCurrentLineNumber(parser.get())),
                static_cast<long>(XML_GetCurrentColumnNumber(parser.get())) + 1,
                XML_ErrorString(XML_GetErrorCode(parser.get())));
        }
        return false;
    }
    // Reached only after a parse without error, so a delegate never sees both parseErrorOccurred
    // and didEndDocument.
    if (delegate_) delegate_->didEndDocument();
    return true;
}

// Quotes pass through unchanged, so this is only for character data; for example a<b&c becomes
// a&lt;b&amp;c.
void appendEscapedText(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '\r':
                // A reader turns a bare carriage return into a line feed.
                out += "&#13;";
                break;
            default:
                out += c;
        }
    }
}

void appendEscapedAttribute(std::string& out, std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        // find gives npos when no quote is left, and min turns that into the end. For say "hi": at
        // 0 the quote is at 4, giving say then &quot;; at 5 the quote is at 7, giving hi then
        // &quot;; at 8 the loop ends.
        const std::size_t quote = std::min(text.find('"', at), text.size());
        appendEscapedText(out, text.substr(at, quote - at));
        if (quote < text.size()) out += "&quot;";
        // After the last chunk this passes the end and the loop stops; empty text appends nothing.
        at = quote + 1;
    }
}

void XMLRecording::replay(XMLParserDelegate& delegate) const {
    for (const auto& event : events_) {
        delegate.currentLine_ = event.kind == Kind::ParseError ? 0 : event.line;
        switch (event.kind) {
            case Kind::StartDocument:
                delegate.didStartDocument();
                break;
            case Kind::EndDocument:
                delegate.didEndDocument();
                break;
            case Kind::StartElement:
                delegate.didStartElement(event.text, event.attributes);
                break;
            case Kind::EndElement:
                delegate.didEndElement(event.text);
                break;
            case Kind::ParseError:
                delegate.parseErrorOccurred(event.line, event.column, event.text);
                break;
        }
        delegate.currentLine_ = 0;
    }
}

}  // namespace brv::platform
