// The stream a custom scheme's body goes to WebKit through: read in WebKit's small asynchronous
// pieces it gives the whole body, reads its source ahead only a bounded amount, and reports a
// failing source as an error after the bytes that came before it.
#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "GtkTestSupport.h"
#include "Platform/GLibPtr.h"
#include "Platform/gtk/GtkURLSchemes.h"

namespace brv::test {
namespace {
using namespace platform;

// A body of known bytes that counts what it has handed out and can fail at a given offset.
class PatternSource : public ByteSource {
public:
    PatternSource(std::size_t size, std::size_t failAt) : failAt_(failAt) {
        bytes_.resize(size);
        for (std::size_t i = 0; i < size; ++i)
            bytes_[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    }
    ssize_t read(std::span<std::uint8_t> out) override {
        const std::size_t at = handedOut;
        if (at >= failAt_) return -1;
        const std::size_t n = std::min({out.size(), bytes_.size() - at, failAt_ - at});
        std::memcpy(out.data(), bytes_.data() + at, n);
        handedOut += n;
        return static_cast<ssize_t>(n);
    }
    std::vector<std::uint8_t> bytes_;
    std::atomic<std::size_t> handedOut{0};

private:
    std::size_t failAt_;
};

// Reads the stream as WebKit does: read_async of 8 KiB at a time, each from the last one's
// callback, until the end or an error (or until `stopAt` bytes, to look in between).
struct PieceReader {
    explicit PieceReader(GInputStream* s) : stream(s) {}
    GInputStream* stream;
    std::vector<std::uint8_t> received;
    std::uint8_t piece[8192]{};
    bool ended = false;
    bool failed = false;
    bool waiting = false;

    void next() {
        waiting = true;
        g_input_stream_read_async(
            stream, piece, sizeof piece, G_PRIORITY_DEFAULT, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* self = static_cast<PieceReader*>(data);
                self->waiting = false;
                GError* error = nullptr;
                const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
                if (n < 0) {
                    self->failed = true;
                    g_error_free(error);
                } else if (n == 0) {
                    self->ended = true;
                } else {
                    self->received.insert(self->received.end(), self->piece, self->piece + n);
                }
            },
            this);
    }
    void readUntil(std::size_t stopAt) {
        while (!ended && !failed && received.size() < stopAt) {
            next();
            ASSERT_TRUE(runUntil([&] { return !waiting; }));
        }
    }
};

TEST(URLSchemeStream, SmallAsyncPiecesGiveTheWholeBodyWithTheSourceReadOnlyBoundedAhead) {
    constexpr std::size_t kSize = 3 * 1024 * 1024 + 1234;  // several read-ahead pieces, one short
    auto source = std::make_shared<PatternSource>(kSize, kSize + 1);
    GObjectPtr<GInputStream> stream(gtk::byteSourceInputStream(source));
    PieceReader reader{stream.get()};

    reader.readUntil(64 * 1024);
    runFor(std::chrono::milliseconds(200));  // the read-ahead settles
    EXPECT_LT(source->handedOut.load(), reader.received.size() + 2 * 1024 * 1024);

    reader.readUntil(kSize + 1);
    EXPECT_TRUE(reader.ended);
    EXPECT_FALSE(reader.failed);
    EXPECT_TRUE(reader.received == source->bytes_);

    // Blocking reads of the same body (another consumer than WebKit) give the same bytes.
    auto again = std::make_shared<PatternSource>(kSize, kSize + 1);
    GObjectPtr<GInputStream> blocking(gtk::byteSourceInputStream(again));
    std::vector<std::uint8_t> whole(kSize + 10);
    gsize got = 0;
    ASSERT_TRUE(g_input_stream_read_all(blocking.get(), whole.data(), whole.size(), &got, nullptr,
                                        nullptr));
    whole.resize(got);
    EXPECT_TRUE(whole == again->bytes_);
}

TEST(URLSchemeStream, AFailingSourceEndsWithAnErrorAfterItsBytesAndClosingMidwayIsSafe) {
    constexpr std::size_t kFailAt = 700 * 1024;
    auto source = std::make_shared<PatternSource>(2 * 1024 * 1024, kFailAt);
    GObjectPtr<GInputStream> stream(gtk::byteSourceInputStream(source));
    PieceReader reader{stream.get()};
    reader.readUntil(SIZE_MAX);
    EXPECT_TRUE(reader.failed);
    EXPECT_FALSE(reader.ended);
    ASSERT_EQ(reader.received.size(), kFailAt);
    EXPECT_TRUE(std::equal(reader.received.begin(), reader.received.end(), source->bytes_.begin()));

    // Closed after one piece while the read-ahead runs: the stream and its source go away
    // without waiting for the rest.
    auto big = std::make_shared<PatternSource>(8 * 1024 * 1024, SIZE_MAX);
    GObjectPtr<GInputStream> closing(gtk::byteSourceInputStream(big));
    PieceReader first{closing.get()};
    first.readUntil(1);
    EXPECT_TRUE(g_input_stream_close(closing.get(), nullptr, nullptr));
    closing.reset();
    runFor(std::chrono::milliseconds(100));
    EXPECT_LT(big->handedOut.load(), big->bytes_.size());
}

}  // namespace
}  // namespace brv::test
