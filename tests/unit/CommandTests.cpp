// Command records, plug-in results, their JSON forms and the JSON utilities.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <cmath>
#include <limits>
#include <random>

#include "BRVBase64.h"
#include "BRVInvokedUrlCommand.h"
#include "BRVJSONSerializing.h"
#include "BRVNumbers.h"
#include "BRVPluginResult.h"
#include "Platform/Log.h"

namespace brv {
namespace {
namespace json = boost::json;

// Boost's json::parse throws on malformed text, so every text passed here must be valid JSON. Only
// the command's shape is tested through this helper, not the JSON grammar.
BRVCommandPtr fromWire(std::string_view text) {
    return BRVInvokedUrlCommand::commandFromJson(json::parse(text));
}

// An entry is read by position as callback id, class name, method name and argument array.
// Arguments keep their JSON kinds, and a JSON null argument reports isNull rather than being
// dropped.
TEST(InvokedUrlCommand, ReadsTheWireFormAndRefusesMalformedEntries) {
    auto command = fromWire(R"(["cb7","File","readAsText",["a",2,null,{"k":[1]}]])");
    ASSERT_TRUE(command);
    EXPECT_EQ(command->callbackId(), "cb7");
    EXPECT_EQ(command->className(), "File");
    EXPECT_EQ(command->methodName(), "readAsText");
    ASSERT_EQ(command->arguments().size(), 4u);
    EXPECT_EQ(command->arguments()[0].json(), json::value("a"));
    EXPECT_EQ(command->arguments()[1].json(), json::value(2));
    EXPECT_TRUE(command->arguments()[2].isNull());
    EXPECT_EQ(command->arguments()[3].json(), json::parse(R"({"k":[1]})"));

    auto noCallback = fromWire(R"([null,"Device","getDeviceInfo",[]])");
    ASSERT_TRUE(noCallback);
    // A null callback id becomes an empty optional, not an empty string.
    EXPECT_FALSE(noCallback->callbackId().has_value());
    EXPECT_TRUE(noCallback->arguments().empty());

    // A fifth element after the arguments is accepted and ignored, so only the first four
    // positions are checked.
    auto extra = fromWire(R"(["cb","S","a",[],"ignored"])");
    ASSERT_TRUE(extra);
    auto nullNames = fromWire(R"(["cb",null,null,[]])");
    ASSERT_TRUE(nullNames);  // kept so that the queue can report the missing names
    // A null class name reads back as the empty string.
    EXPECT_EQ(nullNames->className(), "");

    // Each refused text breaks one rule: the entry is not an array, it has fewer than four
    // elements, the arguments are not an array, or the id, class or method is neither a string nor
    // null.
    for (const char* malformed :
         {R"({})", R"([])", R"("x")", R"(["cb","S","a"])", R"(["cb","S","a",{}])",
          R"(["cb","S","a",null])", R"([1,"S","a",[]])", R"(["cb",2,"a",[]])",
          R"(["cb","S",true,[]])"}) {
        EXPECT_FALSE(fromWire(malformed)) << malformed;
    }
}

// Only a top-level argument object whose BRVType is "ArrayBuffer" and whose data is a correctly
// padded base64 string is turned into bytes. A missing key, wrong length, misplaced padding,
// trailing newline, non-string data or another type name leaves the object untouched.
TEST(InvokedUrlCommand, DecodesTopLevelByteArrayMarkersOnly) {
    auto command = fromWire(R"(["cb","S","a",[
        {"BRVType":"ArrayBuffer","data":"AAEC"},
        {"BRVType":"ArrayBuffer"},
        {"BRVType":"ArrayBuffer","data":"AAE"},
        {"BRVType":"ArrayBuffer","data":"A=AA"},
        {"BRVType":"ArrayBuffer","data":"AA==\n"},
        {"BRVType":"ArrayBuffer","data":7},
        [{"BRVType":"ArrayBuffer","data":"AAEC"}],
        {"BRVType":"ArrayBuffer","data":""},
        {"BRVType":"Other","data":"AAEC"}
    ]])");
    ASSERT_TRUE(command);
    const auto& args = command->arguments();
    ASSERT_EQ(args.size(), 9u);
    ASSERT_TRUE(args[0].isBytes());
    EXPECT_EQ(args[0].bytes(), (BRVBytes{0, 1, 2}));
    for (std::size_t i : {1, 2, 3, 4, 5, 8}) EXPECT_TRUE(args[i].is(BRVValueKind::Object)) << i;
    EXPECT_TRUE(args[6].is(BRVValueKind::Array));  // nested markers stay as they are
    // An empty data string still counts as a marker and yields zero bytes, rather than staying an
    // object.
    ASSERT_TRUE(args[7].isBytes());
    EXPECT_TRUE(args[7].bytes().empty());
}

// A batch read straight into records gives what parsing it whole and reading each entry gives.
TEST(InvokedUrlCommand, BatchReadsAsItsEntriesOneByOne) {
    std::string longEscaped;  // escapes make the parser hand long texts over in parts
    // Each pass appends a 10-character chunk, so each long field is about 30000 characters of
    // source with two escapes per chunk.
    for (int i = 0; i < 3000; ++i) longEscaped += R"(ab\n\u00e9)";
    // The nesting limit, counting the batch, the entry and the argument array.
    const std::string deep =
        std::string(kBRVJSONMaxDepth - 3, '[') + std::string(kBRVJSONMaxDepth - 3, ']');
    // The batches cover valid entries, refused entries mixed among valid ones, byte markers with
    // their keys in either order, numbers at and just past the int64 and uint64 bounds, escapes
    // and surrogate pairs, very long strings, nesting exactly at the limit, loose whitespace and
    // the empty batch.
    const std::string batches[] = {
        R"([["cb7","File","readAsText",["a",2,null,{"k":[1]},true,false]]])",
        R"([[null,"Device","getDeviceInfo",[]],["cb",null,null,[]],["cb","S","a",[],"x",{"y":[1]}]])",
        R"([{}, [], "x", 5, null, true, ["cb","S","a"], ["cb","S","a",{}], ["cb","S","a",null],
            [1,"S","a",[]], ["cb",2,"a",[]], ["cb","S",true,[]], [["cb"],"S","a",[1]],
            ["cb",{"a":"b"},"a",[2]], ["cb","S","a",[[1,[2]],{"k":{"v":null}}]], ["ok","S","a",[3]]])",
        R"([["cb","S","a",[{"BRVType":"ArrayBuffer","data":"AAEC"},{"BRVType":"ArrayBuffer"},
            [{"BRVType":"ArrayBuffer","data":"AAEC"}],{"BRVType":"ArrayBuffer","data":"AAE"},
            {"data":"AAEC","BRVType":"ArrayBuffer"}]]])",
        R"([["cb","S","a",[0,-1,1.5,0.1,-2.5e-3,2.2222222222222227e+48,1e400,-0,-0.0,
            9223372036854775807,9223372036854775808,18446744073709551615,18446744073709551616,
            -9223372036854775808,-9223372036854775809,1234.5678912345679,[0.1,{"n":1E2}]]]])",
        R"([["c\"b","S\u00e9","a\n",["\u0000x","\ud83d\ude00","\u00e9",{"k\t":"\/"}]]])",
        R"([[")" + longEscaped + R"(","S","a",[")" + longEscaped + R"(",{")" + longEscaped +
            R"(":")" + longEscaped + R"("}]]])",
        R"([["cb","S","a",[)" + deep + "]]]",
        " [ [ \"cb\" , \"S\" , \"a\" , [ 1 , { } , [ ] ] ] ]\n",
        "[]",
    };
    // The reference for each batch is brv_JSONObject on the whole text, followed by
    // commandFromJson on each element. The direct batch reader must agree with it entry by entry.
    for (const std::string& text : batches) {
        auto whole = brv_JSONObject(text);
        ASSERT_TRUE(whole && whole->is_array()) << text;
        auto commands = BRVInvokedUrlCommand::commandsFromJsonBatch(text);
        ASSERT_TRUE(commands) << text;
        const json::array& entries = whole->get_array();
        // The counts must match even when entries are refused. A refused entry therefore keeps its
        // slot as a null pointer instead of being removed, which the bool comparison below checks.
        ASSERT_EQ(commands->size(), entries.size()) << text;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto expected = BRVInvokedUrlCommand::commandFromJson(entries[i]);
            const auto& actual = (*commands)[i];
            ASSERT_EQ(bool(actual), bool(expected)) << text << " entry " << i;
            if (!expected) continue;
            EXPECT_EQ(actual->callbackId(), expected->callbackId()) << text << " entry " << i;
            EXPECT_EQ(actual->className(), expected->className()) << text << " entry " << i;
            EXPECT_EQ(actual->methodName(), expected->methodName()) << text << " entry " << i;
            ASSERT_EQ(actual->arguments().size(), expected->arguments().size()) << text;
            for (std::size_t k = 0; k < expected->arguments().size(); ++k) {
                const BRVValue& a = actual->arguments()[k];
                const BRVValue& e = expected->arguments()[k];
                EXPECT_EQ(a, e) << text << " entry " << i << " argument " << k;
                // The JSON kind is compared on its own, so a value such as 9223372036854775808
                // must land as the same one of int64, uint64 or double in both readers.
                EXPECT_EQ(a.json().kind(), e.json().kind()) << text << " argument " << k;
                if (a.json().is_double()) {  // -0.0 == 0.0: the sign must match too
                    EXPECT_EQ(std::signbit(a.json().get_double()),
                              std::signbit(e.json().get_double()));
                }
            }
        }
    }
}

// For text that is not a usable batch, the batch reader must log exactly the one line
// brv_JSONObject logs. This covers truncation, trailing text, invalid UTF-8, a lone surrogate, a
// number, a string and nesting one level past kBRVJSONMaxDepth.
TEST(InvokedUrlCommand, TextThatIsNoBatchIsLoggedAsTheGeneralReaderLogsIt) {
    platform::LogCapture log;
    const std::string tooDeep =
        std::string(kBRVJSONMaxDepth + 1, '[') + std::string(kBRVJSONMaxDepth + 1, ']');
    for (const std::string& bad :
         {std::string("[1,"), std::string("[1] x"), std::string("[\"\xff\"]"),
          std::string(R"([["cb","S","a",["\ud800"]]])"), std::string("5"), std::string(R"("x")"),
          tooDeep}) {
        log.clear();
        EXPECT_FALSE(brv_JSONObject(bad));
        const auto expected = log.lines();
        ASSERT_EQ(expected.size(), 1u) << bad;
        log.clear();
        EXPECT_FALSE(BRVInvokedUrlCommand::commandsFromJsonBatch(bad)) << bad;
        EXPECT_EQ(log.lines(), expected) << bad;
    }
    log.clear();
    // An object parses as JSON, so here the general reader would succeed. The batch reader instead
    // logs its own fixed line, because it needs an array.
    EXPECT_FALSE(BRVInvokedUrlCommand::commandsFromJsonBatch(R"({"a":[1]})"));
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               "ERROR: Command batch is not a JSON array of commands; skipped."});
}

// With a default, argumentAtIndex returns that default for an index past the end, a null argument,
// or a kind other than the one asked for. A kind of nullopt accepts any non-null value, so "5" as
// a String is returned but is not converted to a Number.
TEST(InvokedUrlCommand, ArgumentAccessGivesTheDefaultForMissingNullAndWrongKind) {
    auto command =
        fromWire(R"(["cb","S","a",["5",null,5,true,{"BRVType":"ArrayBuffer","data":"QQ=="}]])");
    ASSERT_TRUE(command);
    const BRVValue fallback("default");
    struct Case {
        std::size_t index;
        std::optional<BRVValueKind> kind;
        BRVValue expected;
    } cases[] = {
        {5, std::nullopt, fallback},
        {1, std::nullopt, fallback},
        {0, BRVValueKind::Number, fallback},
        {0, BRVValueKind::String, BRVValue("5")},
        {2, BRVValueKind::Number, BRVValue(5)},
        {3, BRVValueKind::Number, fallback},
        {3, std::nullopt, BRVValue(true)},
        {4, BRVValueKind::Bytes, BRVValue(BRVBytes{0x41})},
        {4, BRVValueKind::Object, fallback},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(command->argumentAtIndex(c.index, fallback, c.kind), c.expected) << c.index;
    }
    // The pointer form gives nullptr both for the null argument at index 1 and for index 9, which
    // is past the five arguments.
    EXPECT_EQ(command->argumentAtIndex(1), nullptr);
    EXPECT_EQ(command->argumentAtIndex(9), nullptr);
    ASSERT_NE(command->argumentAtIndex(2), nullptr);
    EXPECT_EQ(command->argumentAtIndex(2)->asInt64(), 5);
}

// Every number a page sends is read through one converter: fractions dropped toward zero, values
// beyond the target clamped (infinities too), NaN 0; the exact read refuses whatever is not an
// integer in range. Doubles reach 64 bits at both ends: 2^63 itself is beyond int64.
TEST(Numbers, PageNumbersConvertWithoutUndefinedBehaviour) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr auto max64 = std::numeric_limits<std::int64_t>::max();
    constexpr auto min64 = std::numeric_limits<std::int64_t>::min();
    constexpr auto max32 = std::numeric_limits<std::int32_t>::max();
    constexpr auto min32 = std::numeric_limits<std::int32_t>::min();
    // 2^62 is exactly representable and inside int64, so the exact read accepts it. 2^63 clamps to
    // the int64 maximum and is refused, while -2^63 equals the int64 minimum exactly and is
    // accepted.
    const double two62 = std::ldexp(1.0, 62);
    struct Case {
        double page;
        std::int64_t asInt64;
        std::int32_t asInt32;
        std::uint64_t asUint64;
        std::optional<std::int64_t> exact;
    } cases[] = {
        {1e19, max64, max32, 10000000000000000000u, std::nullopt},
        {-1e19, min64, min32, 0, std::nullopt},
        {1e300, max64, max32, std::numeric_limits<std::uint64_t>::max(), std::nullopt},
        {-1e300, min64, min32, 0, std::nullopt},
        {inf, max64, max32, std::numeric_limits<std::uint64_t>::max(), std::nullopt},
        {-inf, min64, min32, 0, std::nullopt},
        {std::nan(""), 0, 0, 0, std::nullopt},
        {-1, -1, -1, 0, -1},
        {two62, std::int64_t{1} << 62, max32, std::uint64_t{1} << 62, std::int64_t{1} << 62},
        {std::ldexp(1.0, 63), max64, max32, std::uint64_t{1} << 63, std::nullopt},
        {std::ldexp(-1.0, 63), min64, min32, 0, min64},
        {2.9, 2, 2, 2, std::nullopt},
        {-2.9, -2, -2, 0, std::nullopt},
        {0.5, 0, 0, 0, std::nullopt},
    };
    // Example: 2.9 truncates to 2 in all three clamping reads, but the exact read refuses it
    // because it is not integral. 1e19 is exactly representable and below 2^64, so it reads
    // unchanged as uint64 while clamping for the signed targets.
    for (const auto& c : cases) {
        const BRVValue value(c.page);
        EXPECT_EQ(value.asInteger<std::int64_t>(), c.asInt64) << c.page;
        EXPECT_EQ(value.asInteger<std::int32_t>(), c.asInt32) << c.page;
        EXPECT_EQ(value.asInteger<std::uint64_t>(), c.asUint64) << c.page;
        EXPECT_EQ(value.asInt64(), c.exact) << c.page;
    }
    // Integers the JSON reader keeps as integers clamp the same way.
    const auto fromText = [](const char* text) { return BRVValue(json::parse(text)); };
    // The uint64 maximum, kept as an unsigned integer by the reader, clamps to the int64 maximum
    // and is refused by the exact read.
    EXPECT_EQ(fromText("18446744073709551615").asInteger<std::int64_t>(), max64);
    EXPECT_EQ(fromText("18446744073709551615").asInt64(), std::nullopt);
    EXPECT_EQ(fromText("-5").asInteger<std::uint32_t>(), 0u);
    EXPECT_EQ(fromText("4611686018427387904").asInt64(), std::int64_t{1} << 62);
    // Strings and booleans give nullopt rather than a converted number.
    EXPECT_EQ(fromText("\"5\"").asInteger<std::int64_t>(), std::nullopt);
    EXPECT_EQ(fromText("true").asInteger<std::int64_t>(), std::nullopt);
    // Narrowing to float sends out-of-range magnitudes to an infinity of the same sign.
    EXPECT_EQ(brv_floatOf(1e300), std::numeric_limits<float>::infinity());
    EXPECT_EQ(brv_floatOf(-1e300), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(brv_floatOf(0.5), 0.5f);
}

// Numbers in text of any length are read without exceptions, clamped, and only in their grammar.
TEST(Numbers, TextNumbersOfAnyLength) {
    // Four hundred nines exceed the double range, yet the decimal read clamps to the largest
    // double instead of infinity. The text with 400 zeros before the 1 lies below the smallest
    // denormal and is raised to it rather than to zero.
    const std::string nines(400, '9');
    const std::string tiny = "0." + std::string(400, '0') + "1";
    constexpr double big = std::numeric_limits<double>::max();
    const struct {
        std::string text;
        std::optional<double> decimal;
        std::optional<std::int32_t> integer;
    } cases[] = {
        {nines, big, std::numeric_limits<std::int32_t>::max()},
        {"-" + nines, -big, std::numeric_limits<std::int32_t>::min()},
        {"+" + nines + ".5", big, std::nullopt},
        {tiny, std::numeric_limits<double>::denorm_min(), std::nullopt},
        {"0." + std::string(400, '0'), 0.0, std::nullopt},
        {"12", 12.0, 12},
        {"-12", -12.0, -12},
        {"+7", 7.0, 7},
        {"3.", 3.0, std::nullopt},
        {".5", 0.5, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"-", std::nullopt, std::nullopt},
        {".", std::nullopt, std::nullopt},
        {"1e5", std::nullopt, std::nullopt},
        {"1.2.3", std::nullopt, std::nullopt},
        {" 1", std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt},
        {"inf", std::nullopt, std::nullopt},
        {"nan", std::nullopt, std::nullopt},
    };
    // The accepted grammar is an optional sign, digits and at most one point, with at least one
    // digit somewhere. The integer read also refuses any point, so "3." is a decimal but not an
    // integer.
    for (const auto& c : cases) {
        EXPECT_EQ(brv_parseDecimal(c.text), c.decimal) << c.text.substr(0, 20);
        EXPECT_EQ(brv_parseInteger<std::int32_t>(c.text), c.integer) << c.text.substr(0, 20);
    }
    // A negative text clamps to 0 for an unsigned target. The long minimum reads exactly, and one
    // past the maximum clamps to it.
    EXPECT_EQ(brv_parseInteger<unsigned long>("-3"), 0u);
    EXPECT_EQ(brv_parseInteger<long>("-9223372036854775808"), std::numeric_limits<long>::min());
    EXPECT_EQ(brv_parseInteger<long>("9223372036854775808"), std::numeric_limits<long>::max());
}

// Status codes are the enum values 0 to 9 in table order, and statusMessages is indexed by that
// code.
TEST(PluginResult, StatusCodesAndTexts) {
    const std::pair<PluginResultStatus, std::string_view> table[] = {
        {PluginResultStatus::NoResult, "No result"},
        {PluginResultStatus::Ok, "OK"},
        {PluginResultStatus::ClassNotFound, "Class not found"},
        {PluginResultStatus::IllegalAccess, "Illegal access"},
        {PluginResultStatus::InstantiationError, "Instantiation error"},
        {PluginResultStatus::MalformedUrl, "Malformed url"},
        {PluginResultStatus::IOError, "IO error"},
        {PluginResultStatus::InvalidAction, "Invalid action"},
        {PluginResultStatus::JsonError, "JSON error"},
        {PluginResultStatus::Error, "Error"},
    };
    for (std::size_t code = 0; code < std::size(table); ++code) {
        EXPECT_EQ(static_cast<std::size_t>(table[code].first), code);
        EXPECT_EQ(BRVPluginResult::statusMessage(table[code].first), table[code].second);
        EXPECT_EQ(BRVPluginResult::statusMessages()[code], table[code].second);
    }
    // Code 10 is past the last status and gives empty text.
    EXPECT_EQ(BRVPluginResult::statusMessage(static_cast<PluginResultStatus>(10)), "");
    // A default-constructed result has the NoResult status and does not keep its callback.
    BRVPluginResult empty;
    EXPECT_EQ(empty.status(), PluginResultStatus::NoResult);
    EXPECT_FALSE(empty.keepCallback());
}

// argumentsAsJSON writes the message as compact JSON, and a result with no message writes "null".
// Control characters become escapes, UTF-8 text and "/" pass through unchanged, and the
// explicit-length view keeps the embedded NUL.
TEST(PluginResult, PayloadTexts) {
    using R = BRVPluginResult;
    constexpr auto ok = PluginResultStatus::Ok;
    json::object dict;
    dict["a"] = 1;
    dict["b"] = json::array{"x", nullptr};
    const std::pair<BRVPluginResultPtr, std::string> cases[] = {
        {R::resultWithStatus(ok), "null"},
        {R::resultWithStatusMessageAsString(ok, "say \"hi\"\\\n\x01"), R"("say \"hi\"\\\n\u0001")"},
        {R::resultWithStatusMessageAsString(ok, "caf\xC3\xA9 a/b"), "\"caf\xC3\xA9 a/b\""},
        {R::resultWithStatusMessageAsString(ok, std::string_view("a\0b", 3)), R"("a\u0000b")"},
        {R::resultWithStatusMessageAsInt(ok, 42), "42"},
        {R::resultWithStatusMessageAsInt(ok, -7), "-7"},
        {R::resultWithStatusMessageAsNSInteger(ok, std::numeric_limits<std::int64_t>::min()),
         "-9223372036854775808"},
        {R::resultWithStatusMessageAsNSUInteger(ok, std::numeric_limits<std::uint64_t>::max()),
         "18446744073709551615"},
        {R::resultWithStatusMessageAsDouble(ok, 0.5), "0.5"},
        {R::resultWithStatusMessageAsBool(ok, true), "true"},
        {R::resultWithStatusMessageAsBool(ok, false), "false"},
        {R::resultWithStatusMessageAsArray(ok, json::array{1, "two", nullptr}),
         R"([1,"two",null])"},
        {R::resultWithStatusMessageAsDictionary(ok, dict), R"({"a":1,"b":["x",null]})"},
        {R::resultWithStatusMessageToErrorObject(PluginResultStatus::Error, 3), R"({"code":3})"},
        {R::resultWithStatusMessageAsArrayBuffer(ok, BRVBytes{0, 1, 2}),
         R"({"BRVType":"ArrayBuffer","data":"AAEC"})"},
        {R::resultWithStatusMessageAsMultipart(ok, {BRVValue(BRVBytes{0x41}), BRVValue("x")}),
         R"({"BRVType":"MultiPart","messages":[{"BRVType":"ArrayBuffer","data":"QQ=="},"x"]})"},
    };
    for (const auto& [result, expected] : cases) {
        EXPECT_EQ(result->argumentsAsJSON(), expected);
        EXPECT_FALSE(result->keepCallback());
        // The payload text reads back as the message.
        EXPECT_EQ(json::parse(expected), result->message()) << expected;
    }
}

// NaN, an infinity nested in an array and invalid UTF-8 cannot be written as JSON. The payload
// then falls back to "null" and exactly one line is logged.
TEST(PluginResult, UnencodableMessageIsLoggedAndSentAsNull) {
    platform::LogCapture log;
    const std::pair<json::value, std::string> cases[] = {
        {json::value(std::nan("")),
         "NSArray JSONString error: Invalid number value (NaN or infinity) in JSON write"},
        {json::array{1, std::numeric_limits<double>::infinity()},
         "NSArray JSONString error: Invalid number value (NaN or infinity) in JSON write"},
        {json::value("bad \xff utf-8"),
         "NSArray JSONString error: Invalid UTF-8 text in JSON write"},
    };
    for (const auto& [message, line] : cases) {
        log.clear();
        BRVPluginResult result(PluginResultStatus::Ok, message);
        EXPECT_EQ(result.argumentsAsJSON(), "null");
        EXPECT_EQ(log.lines(), std::vector<std::string>{line});
    }
}

// brv_JSONString writes arrays compact, but writes objects indented by two spaces with " : "
// between key and value, including arrays nested inside them. On failure it returns nullopt and
// logs a line whose prefix names the container kind.
TEST(JSONSerializing, WritesArraysCompactAndDictionariesPretty) {
    platform::LogCapture log;
    EXPECT_EQ(brv_JSONString(json::array{1, json::object{{"k", "v"}}, json::array{}}),
              R"([1,{"k":"v"},[]])");
    EXPECT_EQ(
        brv_JSONString(json::object{{"a", 1}, {"b", json::array{true}}, {"c", json::object{}}}),
        "{\n  \"a\" : 1,\n  \"b\" : [\n    true\n  ],\n  \"c\" : {}\n}");
    EXPECT_EQ(brv_JSONString(json::array{std::nan("")}), std::nullopt);
    EXPECT_EQ(brv_JSONString(json::object{{"k", std::nan("")}}), std::nullopt);
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  "NSArray JSONString error: Invalid number value (NaN or infinity) in JSON write",
                  "NSDictionary JSONString error: Invalid number value (NaN or infinity) in JSON "
                  "write"}));
}

// brv_JSONObject accepts only an array or object at the top. brv_JSONFragment accepts any value,
// such as a string, number or null.
TEST(JSONSerializing, ParsesObjectsAndFragmentsWithTheirErrorLines) {
    platform::LogCapture log;
    EXPECT_EQ(brv_JSONObject(R"([1,{"a":null}])"), json::parse(R"([1,{"a":null}])"));
    EXPECT_EQ(brv_JSONObject(R"({"a":[]})"), json::parse(R"({"a":[]})"));
    EXPECT_EQ(brv_JSONFragment(R"("x")"), json::value("x"));
    EXPECT_EQ(brv_JSONFragment("5"), json::value(5));
    EXPECT_EQ(brv_JSONFragment("null"), json::value(nullptr));
    EXPECT_TRUE(log.lines().empty());

    EXPECT_EQ(brv_JSONObject("5"), std::nullopt);
    EXPECT_EQ(log.lines().back(),
              "NSString JSONObject error: JSON text did not start with array or object, Malformed "
              "Data: 5");
    // Both readers log one line under the same prefix for each bad text, but only brv_JSONObject
    // appends the offending text after "Malformed Data".
    for (const char* bad : {"[1,", "[1] x", "", "[\"\xff\"]", "[\"\\ud800\"]"}) {
        log.clear();
        EXPECT_EQ(brv_JSONObject(bad), std::nullopt) << bad;
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_TRUE(log.lines()[0].starts_with("NSString JSONObject error: ")) << log.lines()[0];
        EXPECT_TRUE(log.lines()[0].ends_with(std::string(", Malformed Data: ") + bad))
            << log.lines()[0];
        log.clear();
        EXPECT_EQ(brv_JSONFragment(bad), std::nullopt);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_TRUE(log.lines()[0].starts_with("NSString JSONObject error: "));
        EXPECT_EQ(log.lines()[0].find("Malformed Data"), std::string::npos);
    }
    // Deep but bounded nesting parses; beyond the limit it is refused rather than recursed into.
    std::string deep = std::string(kBRVJSONMaxDepth, '[') + std::string(kBRVJSONMaxDepth, ']');
    // Exactly kBRVJSONMaxDepth levels of nesting are accepted. The next line wraps one more level,
    // which must be refused.
    EXPECT_TRUE(brv_JSONObject(deep));
    std::string tooDeep = "[" + deep + "]";
    log.clear();
    EXPECT_FALSE(brv_JSONObject(tooDeep));
}

TEST(JSONSerializing, DoublesRoundTripExactly) {
    // Boost's own number parsing is off by a unit in the last place for many such values.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> coordinate(-180, 180);
    for (int i = 0; i < 2000; ++i) {
        // Odd passes take plain coordinates. Even passes scale them by powers of two from 2^-300
        // to 2^298 to reach extreme exponents.
        const double d = i % 2 ? coordinate(rng) : std::ldexp(coordinate(rng), i % 600 - 300);
        auto result = BRVPluginResult::resultWithStatusMessageAsDouble(PluginResultStatus::Ok, d);
        const std::string text = result->argumentsAsJSON();
        auto back = brv_JSONFragment(text);
        ASSERT_TRUE(back && back->is_number()) << text;  // integral values are written as integers
        // to_number is used because a value written as an integer parses back as an integer kind,
        // not a double.
        ASSERT_EQ(back->to_number<double>(), d) << text;
    }
    // These two texts from the batch test must parse to exactly the double written in source.
    EXPECT_EQ(brv_JSONFragment("2.2222222222222227e+48")->get_double(), 2.2222222222222227e+48);
    EXPECT_EQ(brv_JSONFragment("1234.5678912345679")->get_double(), 1234.5678912345679);
    // An exponent beyond the double range gives infinity rather than a parse error.
    EXPECT_TRUE(std::isinf(brv_JSONObject("[1e400]")->get_array()[0].get_double()));
}

TEST(Base64, RoundTripsAndRefusesNonStandardText) {
    BRVBytes bytes;
    // Lengths 0 to 39 cover every remainder modulo 3, so each padding form is exercised. The byte
    // formula truncated to uint8 varies the values.
    for (int n = 0; n < 40; ++n) {
        auto text = brv_base64Encode(bytes);
        EXPECT_EQ(text.size() % 4, 0u);
        EXPECT_EQ(text.find('\n'), std::string::npos);
        EXPECT_EQ(brv_base64Decode(text), bytes);
        bytes.push_back(static_cast<std::uint8_t>(n * 37 + 251));
    }
    // The encoder uses the standard alphabet with "+" and "/" and pads with "=".
    EXPECT_EQ(brv_base64Encode(BRVBytes{0xFB, 0xFF}), "+/8=");
    // The decoder refuses wrong lengths, padding in the wrong place, spaces, the URL-safe alphabet
    // and a trailing newline.
    for (const char* bad : {"A", "AAA", "AA=A", "A===", "AA AA", "AA-_", "AAAA\n", "=AAA"}) {
        EXPECT_EQ(brv_base64Decode(bad), std::nullopt) << bad;
    }
}

}  // namespace
}  // namespace brv
