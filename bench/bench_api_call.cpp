// One device-API call without a browser: request in, table lookup, the call worker, the
// handler, a device that answers at once, the reply handed to the post function. Calls go one
// after another; each is timed from the lookup to the post function, and the median and 99th
// percentile over 10,000 calls are reported (microseconds), beside the device's own time.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/ApiCallWorker.h"
#include "api/ApiTables.h"
#include "support/UnavailableOperations.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int callCount = 10'000;

class ImmediateDevice final : public Quorvane::Testing::UnavailableOperations<QuorvaneDevice> {
public:
    std::future<int> GetPresetMax() override { return Quorvane::readyFuture(16); }
    void UpdateFirmware(std::string) override {}
};

double Percentile(std::vector<double> samples, double fraction) {
    std::sort(samples.begin(), samples.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1));
    return samples[index];
}

double Microseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::micro>(duration).count();
}

// The reply's arrival at the post function, handed back to the calling thread.
class ReplyLatch {
public:
    PostReply Poster() {
        return [this](BrowserId, ApiReply reply) {
            const auto now = Clock::now();
            {
                std::lock_guard lock(mutex);
                arrivedAt = now;
                value = reply->GetArgumentList()->GetInt(1);
                arrived = true;
            }
            changed.notify_one();
        };
    }

    Clock::time_point Wait(int& replyValue) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return arrived; });
        arrived = false;
        replyValue = value;
        return arrivedAt;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool arrived = false;
    Clock::time_point arrivedAt;
    int value = 0;
};

void BM_ApiCallThroughWorker(benchmark::State& state) {
    auto device = std::make_shared<ImmediateDevice>();
    auto generation = std::make_shared<ContextGeneration>(0);
    ReplyLatch latch;
    ApiCallWorker worker(latch.Poster());
    worker.Start();
    const std::string name = "GetPresetMax";

    std::vector<double> callTimes;
    std::vector<double> deviceTimes;
    callTimes.reserve(callCount);
    deviceTimes.reserve(callCount);
    for (auto _ : state) {
        for (int i = 0; i < callCount; ++i) {
            auto request = Bridge::ProcessMessage::Create(name);
            request->GetArgumentList()->SetInt(0, i);

            const auto start = Clock::now();
            const ApiHandler* handler = FindApiHandler(request->GetName());
            if (!handler) {
                state.SkipWithError("no handler");
                return;
            }
            auto reply = Bridge::ProcessMessage::Create("FunctionReturn");
            reply->GetArgumentList()->SetInt(0, i);
            ApiCall call{*handler, request, device, reply, 1, generation, generation->load(), IsGetCall(name)};
            worker.Post(std::move(call));
            int answer = 0;
            callTimes.push_back(Microseconds(latch.Wait(answer) - start));
            if (answer != 16) {
                state.SkipWithError("wrong answer");
                return;
            }

            const auto deviceStart = Clock::now();
            benchmark::DoNotOptimize(device->GetPresetMax().get());
            deviceTimes.push_back(Microseconds(Clock::now() - deviceStart));
        }
    }
    worker.Stop();
    state.counters["median_us"] = Percentile(callTimes, 0.5);
    state.counters["p99_us"] = Percentile(callTimes, 0.99);
    state.counters["device_median_us"] = Percentile(deviceTimes, 0.5);
}
BENCHMARK(BM_ApiCallThroughWorker)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
