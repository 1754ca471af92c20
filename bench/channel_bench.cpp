// Classifying incoming plugin-group bodies: one large plugin message, and a stream of small
// frames read and classified one after the other.
#include <benchmark/benchmark.h>

#include <string>

#include "channel/classify.hpp"
#include "channel/frame.hpp"

namespace {

using namespace quorvalent;

constexpr std::size_t kLargeBody = 10u << 20;

std::string padded(std::string text) {
  std::string out;
  out.reserve(text.size() + channel::kBodyPadding);
  out.assign(text);
  return out;
}

// A directory listing answer: many small objects with numbers, strings and escapes.
std::string listing_message(std::size_t size) {
  std::string message = R"({"jsonrpc":"2.0","id":42,"result":{"entries":[)";
  for (std::size_t i = 0; message.size() < size - 200; ++i) {
    if (i) message += ',';
    message +=
        R"({"path":"src/components/view_)" + std::to_string(i) + R"(.ts","size":)" +
        std::to_string(1000 + i * 7 % 5000) +
        R"(,"modified":1733212800.5,"kind":"file","title":"a \"quoted\" name\twith\\escapes","tags":["ui","view"],"hidden":false})";
  }
  return message + "]}}";
}

// A file read answer: one long string of source text, escaped as JSON.
std::string file_message(std::size_t size) {
  std::string message = R"({"jsonrpc":"2.0","id":7,"result":{"text":")";
  const std::string line = R"(  const value = render(\"<div class=\\\"row\\\">\" + items[i].name + \"</div>\");\n)";
  while (message.size() < size - line.size() - 8) message += line;
  return message + "\"}}";
}

// The body is classified as the group does it: the message text takes over the body's buffer.
// Making each fresh body (which reading the frame does) is not timed.
void classify_large(benchmark::State& state, const std::string& message) {
  const std::string body = padded(R"({"plugin":"files","message":)" + message + "}");
  json::Reader reader;
  for (auto _ : state) {
    state.PauseTiming();
    std::string fresh = padded(body);
    state.ResumeTiming();
    auto incoming = channel::classify(reader, std::move(fresh));
    if (!incoming) state.SkipWithError(incoming.error().c_str());
    benchmark::DoNotOptimize(incoming);
    state.PauseTiming();
    incoming = Failure{};  // freeing the message is not timed either
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

// The same with the body kept: the message text is copied out of it.
void classify_large_kept(benchmark::State& state, const std::string& message) {
  const std::string body = padded(R"({"plugin":"files","message":)" + message + "}");
  json::Reader reader;
  for (auto _ : state) {
    auto incoming = channel::classify(reader, body);
    if (!incoming) state.SkipWithError(incoming.error().c_str());
    benchmark::DoNotOptimize(incoming);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

void BM_ClassifyLargeMessage_Listing(benchmark::State& state) { classify_large(state, listing_message(kLargeBody)); }
void BM_ClassifyLargeMessage_FileText(benchmark::State& state) { classify_large(state, file_message(kLargeBody)); }
void BM_ClassifyLargeMessage_Listing_BodyKept(benchmark::State& state) {
  classify_large_kept(state, listing_message(kLargeBody));
}

void BM_ValidateOnly_Listing(benchmark::State& state) {
  const std::string body = padded(listing_message(kLargeBody));
  json::Reader reader;
  for (auto _ : state) benchmark::DoNotOptimize(reader.validate(body));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

std::string frame_of(std::string_view body) {
  const auto prefix = channel::frame_prefix(static_cast<std::uint32_t>(body.size()));
  return std::string(prefix.data(), prefix.size()).append(body);
}

// 100,000 frames as a host sends them: mostly plugin messages (events and answers), a few
// controls.
void BM_ClassifySmallFrameStream(benchmark::State& state) {
  constexpr int kFrames = 100'000;
  std::string stream;
  for (int i = 0; i < kFrames; ++i) {
    if (i % 1000 == 999) {
      stream += frame_of(R"({"control":"app_state","state":{"theme":"dark","focused":true}})");
    } else if (i % 2) {
      stream += frame_of(R"({"plugin":"chat","message":{"jsonrpc":"2.0","id":)" + std::to_string(i) +
                         R"(,"method":"ui/event","params":{"view":12,"node":34,"event":"click","seq":)" +
                         std::to_string(i) + "}}}");
    } else {
      stream += frame_of(R"({"plugin":"chat","message":{"jsonrpc":"2.0","id":)" + std::to_string(i) +
                         R"(,"result":{"ok":true,"text":"done"}}})");
    }
  }
  json::Reader reader;
  for (auto _ : state) {
    channel::MemoryReader input(stream);
    int classified = 0;
    for (;;) {
      auto frame = channel::read_frame(input);
      if (!std::holds_alternative<std::string>(frame)) break;
      auto incoming = channel::classify(reader, std::move(std::get<std::string>(frame)));
      classified += incoming.ok();
      benchmark::DoNotOptimize(incoming);
    }
    if (classified != kFrames) state.SkipWithError("a frame did not classify");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kFrames);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}

BENCHMARK(BM_ClassifyLargeMessage_Listing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassifyLargeMessage_FileText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassifyLargeMessage_Listing_BodyKept)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValidateOnly_Listing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassifySmallFrameStream)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
