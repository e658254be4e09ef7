// The message board's update: 1,000 messages posted on a channel, each heard
// by 100 subscriptions, dispatched in one hub update (100,000 handler
// calls); against its yardstick, the same handler calls from a plain loop.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "modules/board/MessageBoard.h"

namespace {

constexpr int kMessages = 1000;
constexpr int kListeners = 100;

class Counter final : public MessageListener {
public:
    void OnMessage(MessageContext& context) override { sum += static_cast<uint64_t>(context.message->type); }
    uint64_t sum = 0;
};

void BM_BoardUpdate(benchmark::State& state)
{
    MessageBoard board;
    MessageHub* hub = board.TakeHub();
    std::vector<std::unique_ptr<Counter>> listeners;
    for (int i = 0; i < kListeners; ++i) {
        listeners.push_back(std::make_unique<Counter>());
        hub->RegisterListener(listeners.back().get());
        // A subscription on the root channel hears the channels below it.
        hub->Subscribe(listeners.back().get(), 1, 0, 0);
    }
    hub->Update();
    BoardMessage message;
    message.type = 1;
    message.channel = 4;
    for (auto _ : state) {
        for (int m = 0; m < kMessages; ++m)
            hub->Post(message);
        hub->Update();
    }
    uint64_t sum = 0;
    for (const auto& l : listeners)
        sum += l->sum;
    if (sum != uint64_t{kMessages} * kListeners * state.iterations())
        state.SkipWithError("not every handler heard every message");
    for (const auto& l : listeners)
        hub->UnregisterListener(l.get());
    hub->Update();
}
BENCHMARK(BM_BoardUpdate)->Unit(benchmark::kMicrosecond);

void BM_PlainHandlerLoop(benchmark::State& state)
{
    std::vector<std::unique_ptr<Counter>> listeners;
    std::vector<MessageListener*> plain;
    for (int i = 0; i < kListeners; ++i) {
        listeners.push_back(std::make_unique<Counter>());
        plain.push_back(listeners.back().get());
    }
    BoardMessage message;
    message.type = 1;
    MessageContext context{&message};
    for (auto _ : state) {
        for (int m = 0; m < kMessages; ++m) {
            benchmark::DoNotOptimize(context.message);
            for (MessageListener* l : plain)
                l->OnMessage(context);
        }
    }
    benchmark::DoNotOptimize(listeners.front()->sum);
}
BENCHMARK(BM_PlainHandlerLoop)->Unit(benchmark::kMicrosecond);

} // namespace
