#include "BRVInvokedUrlCommand.h"

#include <boost/json/basic_parser_impl.hpp>

#include <algorithm>
#include <array>
#include <iterator>

#include "BRVJSONSerializing.h"
#include "BRVJSONValueBuilder.h"
#include "Platform/Log.h"

namespace brv {
namespace json = boost::json;

namespace {

// Reads a batch text into command records as the parser goes: the three texts of an entry go
// straight into the record's strings and each argument is built as a value of its own, so no JSON
// value is made (and freed again) for the batch or its entries. Entries are judged as
// commandFromJson judges them; values inside that are not used (of a refused entry, or past the
// fourth element) are checked by the parser but not built.
class BatchReader {
public:
    static constexpr std::size_t max_object_size = BRVJSONValueBuilder::max_object_size;
    static constexpr std::size_t max_array_size = BRVJSONValueBuilder::max_array_size;
    static constexpr std::size_t max_key_size = BRVJSONValueBuilder::max_key_size;
    static constexpr std::size_t max_string_size = BRVJSONValueBuilder::max_string_size;

    std::vector<BRVCommandPtr> commands;
    // The byte arrays that came beside the text, which part markers name.
    std::span<const std::shared_ptr<const BRVBytes>> parts;

    bool on_document_begin(json::error_code&) { return true; }
    bool on_document_end(json::error_code&) { return true; }
    bool on_array_begin(json::error_code& ec) { return beginContainer(true, ec); }
    bool on_object_begin(json::error_code& ec) { return beginContainer(false, ec); }
    bool on_array_end(std::size_t n, json::error_code& ec) {
        if (insideArgument()) return builder_.on_array_end(n, ec) && endArgumentContainer();
        return endContainer();
    }
    bool on_object_end(std::size_t n, json::error_code& ec) {
        if (insideArgument()) return builder_.on_object_end(n, ec) && endArgumentContainer();
        return endContainer();
    }
    // Keys only come inside objects, and only those of arguments are kept.
    bool on_key_part(json::string_view s, std::size_t n, json::error_code& ec) {
        return !insideArgument() || builder_.on_key_part(s, n, ec);
    }
    bool on_key(json::string_view s, std::size_t n, json::error_code& ec) {
        return !insideArgument() || builder_.on_key(s, n, ec);
    }
    bool on_string_part(json::string_view s, std::size_t n, json::error_code& ec) {
        if (skip_ > 0) return true;
        if (depth_ >= kArguments) {
            if (depth_ == kArguments) argumentInParts_ = true;
            return builder_.on_string_part(s, n, ec);
        }
        if (depth_ == kEntry && index_ < kTexts) texts_[index_].append(s.data(), s.size());
        return true;
    }
    bool on_string(json::string_view s, std::size_t n, json::error_code& ec) {
        if (skip_ > 0) return true;
        if (depth_ == kArguments && !argumentInParts_) return addArgument(s);
        if (depth_ >= kArguments) return builder_.on_string(s, n, ec) && argumentValueDone();
        if (depth_ == kEntry && index_ < kTexts) {
            texts_[index_].append(s.data(), s.size());
            isText_[index_] = true;
            return valueDone(ec);
        }
        return otherValue(ec);
    }
    bool on_number_part(json::string_view s, json::error_code& ec) {
        if (skip_ > 0 || depth_ < kArguments) return true;
        if (depth_ == kArguments) argumentInParts_ = true;
        return builder_.on_number_part(s, ec);
    }
    bool on_int64(std::int64_t i, json::string_view s, json::error_code& ec) {
        if (skip_ > 0) return true;
        if (depth_ == kArguments && !argumentInParts_) return addArgument(i);
        if (depth_ >= kArguments) return builder_.on_int64(i, s, ec) && argumentValueDone();
        return otherValue(ec);
    }
    bool on_uint64(std::uint64_t u, json::string_view s, json::error_code& ec) {
        if (skip_ > 0) return true;
        if (depth_ == kArguments && !argumentInParts_) return addArgument(u);
        if (depth_ >= kArguments) return builder_.on_uint64(u, s, ec) && argumentValueDone();
        return otherValue(ec);
    }
    bool on_double(double d, json::string_view s, json::error_code& ec) {
        if (skip_ > 0) return true;
        if (depth_ >= kArguments) return builder_.on_double(d, s, ec) && argumentValueDone();
        return otherValue(ec);
    }
    bool on_bool(bool b, json::error_code& ec) {
        if (skip_ > 0) return true;
        if (depth_ == kArguments) return addArgument(b);
        if (depth_ >= kArguments) return builder_.on_bool(b, ec) && argumentValueDone();
        return otherValue(ec);
    }
    bool on_null(json::error_code& ec) {
        if (skip_ > 0) return true;
        if (depth_ == kArguments) return addArgument(nullptr);
        if (depth_ >= kArguments) return builder_.on_null(ec) && argumentValueDone();
        // A null text is allowed: the callback identifier is then none, a name empty.
        if (depth_ == kEntry && index_ < kTexts) return valueDone(ec);
        return otherValue(ec);
    }
    bool on_comment_part(json::string_view, json::error_code&) { return true; }
    bool on_comment(json::string_view, json::error_code&) { return true; }

private:
    // Open containers: the batch, an entry, the argument array, then those inside an argument.
    static constexpr int kBatch = 1;
    static constexpr int kEntry = 2;
    static constexpr int kArguments = 3;
    static constexpr std::size_t kTexts = 3;  // callback identifier, service, action
    static constexpr std::size_t kArgumentsAt = 3;
    static constexpr std::size_t kArgumentsRoom = 4;  // most actions take a few

    bool insideArgument() const { return skip_ == 0 && depth_ > kArguments; }

    // The text holds another value than an array: stop here.
    bool refuse(json::error_code& ec) {
        ec = json::error::syntax;
        return false;
    }

    bool beginContainer(bool isArray, json::error_code& ec) {
        if (skip_ > 0) {
            ++skip_;
            return true;
        }
        if (depth_ >= kArguments) {
            ++depth_;  // an argument's container; the builder needs nothing at its start
            return true;
        }
        switch (depth_) {
            case 0:
                if (!isArray) return refuse(ec);
                depth_ = kBatch;
                return true;
            case kBatch:
                if (isArray) {
                    startEntry();
                    depth_ = kEntry;
                } else {
                    skip_ = 1;  // an entry that is not an array
                }
                return true;
            default:
                if (isArray && index_ == kArgumentsAt && entryOk_) {
                    depth_ = kArguments;
                    return true;
                }
                if (index_ <= kArgumentsAt) entryOk_ = false;
                skip_ = 1;
                return true;
        }
    }

    bool endContainer() {
        if (skip_ > 0) {
            if (--skip_ == 0) valueDone();
            return true;
        }
        switch (depth_) {
            case kArguments:
                depth_ = kEntry;
                ++index_;
                return true;
            case kEntry:
                finishEntry();
                depth_ = kBatch;
                return true;
            default:
                depth_ = 0;  // the batch
                return true;
        }
    }

    bool endArgumentContainer() {
        --depth_;
        return argumentValueDone();
    }

    // A scalar outside the arguments that is not a text where one is expected.
    bool otherValue(json::error_code& ec) {
        if (depth_ == 0) return refuse(ec);
        if (depth_ == kEntry && index_ <= kArgumentsAt) entryOk_ = false;
        return valueDone(ec);
    }

    bool valueDone(json::error_code&) {
        valueDone();
        return true;
    }
    // A value (scalar or skipped container) of the batch or of an entry is complete.
    void valueDone() {
        if (depth_ == kBatch) {
            commands.push_back(nullptr);
        } else if (depth_ == kEntry) {
            ++index_;
        }
    }

    // A plain argument (text, integer, boolean, null) made at once, without the builder.
    template <typename T>
    bool addArgument(T&& value) {
        if (arguments_.capacity() == 0) arguments_.reserve(kArgumentsRoom);
        arguments_.emplace_back(std::forward<T>(value));
        return true;
    }

    // A value the builder made inside the argument array is complete; a whole argument when it is
    // at the array's top.
    bool argumentValueDone() {
        if (depth_ != kArguments) return true;
        argumentInParts_ = false;
        json::value value = builder_.release();
        builder_.reset();
        if (value.is_object()) {
            if (auto part = partOfMarker(value)) return addArgument(std::move(part));
            if (auto bytes = brv_bytesFromArrayBufferMarker(value)) {
                return addArgument(std::move(*bytes));
            }
        }
        return addArgument(std::move(value));
    }

    // The byte array a marker {"BRVType": "ArrayBuffer", "part": n} names; none for any other
    // value or a part that did not come.
    std::shared_ptr<const BRVBytes> partOfMarker(const json::value& value) const {
        const json::object& object = value.get_object();
        const json::value* type = object.if_contains(kBRVTypeKey);
        const json::value* part = object.if_contains("part");
        if (!type || !part || !type->is_string() || type->get_string() != kBRVTypeArrayBuffer)
            return nullptr;
        const auto index = part->is_uint64() ? part->get_uint64()
                           : part->is_int64() && part->get_int64() >= 0
                               ? static_cast<std::uint64_t>(part->get_int64())
                               : parts.size();
        return index < parts.size() ? parts[index] : nullptr;
    }

    void startEntry() {
        index_ = 0;
        entryOk_ = true;
        for (std::size_t i = 0; i < kTexts; ++i) {
            texts_[i].clear();
            isText_[i] = false;
        }
        arguments_.clear();
    }

    void finishEntry() {
        if (!entryOk_ || index_ <= kArgumentsAt) {
            commands.push_back(nullptr);
            return;
        }
        std::optional<std::string> callbackId;
        if (isText_[0]) callbackId = std::move(texts_[0]);
        commands.push_back(std::make_shared<const BRVInvokedUrlCommand>(
            std::move(arguments_), std::move(callbackId), std::move(texts_[1]),
            std::move(texts_[2])));
        arguments_.clear();
    }

    BRVJSONValueBuilder builder_;
    int depth_ = 0;
    int skip_ = 0;           // open containers of a value that is not used
    std::size_t index_ = 0;  // of the next element of the current entry
    bool entryOk_ = true;
    std::array<std::string, kTexts> texts_;
    std::array<bool, kTexts> isText_{};
    std::vector<BRVValue> arguments_;  // of the current entry, moved into its record
    bool argumentInParts_ = false;     // an argument text or number came in parts, to the builder
};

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

std::optional<std::vector<BRVCommandPtr>> BRVInvokedUrlCommand::commandsFromJsonBatch(
    std::string_view text, std::span<const std::shared_ptr<const BRVBytes>> parts) {
    json::parse_options options;
    options.max_depth = kBRVJSONMaxDepth;
    json::basic_parser<BatchReader> parser(options);
    parser.handler().parts = parts;
    // Room for the commands a text of this size usually holds (about 100 bytes each), so that
    // the list is seldom moved while it grows.
    parser.handler().commands.reserve(std::min<std::size_t>(text.size() / 128 + 1, 4096));
    json::error_code ec;
    const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
    if (!ec && used == text.size()) return std::move(parser.handler().commands);
    // Not a batch: the general reader gives the error line for a text that does not parse.
    if (brv_JSONObject(text)) {
        platform::log("ERROR: Command batch is not a JSON array of commands; skipped.");
    }
    return std::nullopt;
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
