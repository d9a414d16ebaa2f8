// Byte arrays on the pipelined engine: they go beside the page's messages and the shell's scripts
// as bytes (no base64 markers), and results with and without bytes reach the page in the order
// they were made.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "BRVWKWebViewEngine.h"
#include "BridgeTestSupport.h"
#include "Platform/memory/ScriptedWebView.h"

namespace brv::test {
namespace json = boost::json;
namespace {

class PipelinedBytes : public BridgeTest {
protected:
    std::string engineClass() const override { return "BRVWKWebViewEngine"; }

    static platform::ByteArray pattern(std::size_t size, int seed) {
        auto bytes = std::make_shared<std::vector<std::uint8_t>>(size);
        for (std::size_t i = 0; i < size; ++i) (*bytes)[i] = static_cast<std::uint8_t>(i * seed);
        return bytes;
    }
    // The page posts one message: echo calls whose first argument is the given part (or text).
    // The page library says first that it reads byte parts, as the shell's own does.
    void post(const json::array& commands, std::vector<platform::ByteArray> parts) {
        if (!saidReadsParts_) {
            saidReadsParts_ = true;
            if (readsParts_) webView().postMessage(kBRVReadsBytePartsMessage);
        }
        webView().postMessage(json::serialize(commands), std::move(parts));
    }
    bool readsParts_ = true;
    bool saidReadsParts_ = false;
    static json::array echo(const std::string& id, json::value argument) {
        return json::array{json::string(id), "Test", "echo", json::array{std::move(argument)}};
    }
    static json::object part(int index) { return {{"BRVType", "ArrayBuffer"}, {"part", index}}; }
};

TEST_F(PipelinedBytes, ByteArraysMakeTheRoundTripAsBytes) {
    const std::size_t sizes[] = {0, 1, 3, 4 << 20};
    json::array commands;
    std::vector<platform::ByteArray> parts;
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        parts.push_back(pattern(sizes[i], static_cast<int>(i) + 3));
        commands.push_back(echo("Test" + std::to_string(i), part(static_cast<int>(i))));
    }
    // Not resolvable: a part that did not come stays the dictionary it is.
    commands.push_back(echo("Test9", part(7)));
    post(commands, parts);
    settle();

    const auto callbacks = page_->callbacks();
    ASSERT_EQ(callbacks.size(), std::size(sizes) + 1);
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        SCOPED_TRACE(sizes[i]);
        EXPECT_EQ(callbacks[i].callbackId, "Test" + std::to_string(i));
        ASSERT_TRUE(callbacks[i].bytes);
        EXPECT_EQ(*callbacks[i].bytes, *parts[i]);
        EXPECT_EQ(callbacks[i].payloadText.find("data"), std::string::npos);
    }
    EXPECT_EQ(callbacks.back().payload, json::value(part(7)));
    EXPECT_FALSE(callbacks.back().bytes);
    EXPECT_EQ(webView().pageBytesLeft(), 0u);
    EXPECT_TRUE(page_->unknownScripts().empty());
}

// A page whose bridge script never said it reads byte parts (one written for the default engine)
// gets byte arrays as base64 markers, as the default engine sends them.
TEST_F(PipelinedBytes, APageThatDidNotSaySoGetsBase64) {
    readsParts_ = false;
    post(json::array{echo("Test1", part(0))}, {pattern(5, 7)});
    settle();
    const auto callbacks = page_->callbacks();
    ASSERT_EQ(callbacks.size(), 1u);
    EXPECT_FALSE(callbacks[0].bytes);
    const auto& payload = callbacks[0].payload.as_object();
    EXPECT_EQ(payload.at("BRVType"), "ArrayBuffer");
    EXPECT_FALSE(payload.contains("part"));
    EXPECT_EQ(payload.at("data"), "AAcOFRw=");  // 0, 7, 14, 21, 28
    EXPECT_EQ(webView().pageBytesLeft(), 0u);
}

// Results with bytes and without, made in one turn and from background threads, reach the page in
// the order they were made.
TEST_F(PipelinedBytes, ResultsWithAndWithoutBytesKeepTheirOrder) {
    json::array commands;
    std::vector<platform::ByteArray> parts;
    for (int i = 0; i < 12; ++i) {
        const std::string id = "Test" + std::to_string(i);
        if (i % 3 == 1) {
            parts.push_back(pattern(1000 + i, i));
            commands.push_back(echo(id, part(static_cast<int>(parts.size()) - 1)));
        } else {
            commands.push_back(echo(id, i));
        }
    }
    post(commands, parts);
    settle();

    const auto callbacks = page_->callbacks();
    ASSERT_EQ(callbacks.size(), 12u);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(callbacks[i].callbackId, "Test" + std::to_string(i));
        EXPECT_EQ(static_cast<bool>(callbacks[i].bytes), i % 3 == 1) << i;
    }
    // One main-loop turn, one evaluation, bytes and all.
    EXPECT_EQ(webView().pipelinedScripts().size(), 1u);
    EXPECT_EQ(webView().pageBytesLeft(), 0u);

    // From background threads, one at a time: each result in its own turn, still in order.
    page_->exec("Test", "echoLater", json::array{1});
    page_->signal();
    settle();
    post(json::array{json::array{"TestB", "Test", "echoLater", json::array{part(0)}}},
         {pattern(10, 1)});
    settle();
    page_->exec("Test", "echoLater", json::array{2});
    page_->signal();
    settle();
    const auto later = page_->callbacks();
    ASSERT_EQ(later.size(), 15u);
    EXPECT_EQ(later[12].payload, json::value(1));
    EXPECT_TRUE(later[13].bytes && later[13].bytes->size() == 10);
    EXPECT_EQ(later[14].payload, json::value(2));
}

}  // namespace
}  // namespace brv::test
