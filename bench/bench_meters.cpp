// Meter notifications: one push of port 4, channel 1 with sixteen meter pairs through a
// device's handleSysExMessage into its meter handler (body read, decode, cache update),
// against the transceiver's bare dispatch of the same bytes to a handler that does nothing
// (target: at most 3 times as long). Measured three ways, reported apart: the same push again
// and again (no value changes, so the cache converts nothing after the first), and two or
// sixteen different pushes in turn, each changing every value of the one before it, which is
// what a unit sends while audio plays. Also a meter read answered from the cache (no baseline).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "SimulatedSysEx2Rig.h"
#include "foundation/DataBlock.h"
#include "foundation/SysEx2Message.h"
#include "manager/Device.h"
#include "support/UnavailableOperations.h"
#include "support/RecordingMidiMessageSender.h"
#include "sysex2/SysEx2Meters.h"
#include "sysex2/SysEx2Vocabulary.h"

namespace {

using namespace Quorvane;
using Quorvane::Testing::SimulatedSysEx2Rig;

class BareDevice : public Testing::UnavailableOperations<Device> {
public:
    using UnavailableOperations::UnavailableOperations;
};

// A unit's meter push under the registration's transaction id: pair i is (high, i + low).
MidiBytes meterPush(std::uint32_t transactionId, std::uint8_t channel, std::uint8_t high, std::uint8_t low = 0) {
    SysEx2Message push;
    push.msgType = SysEx2MsgType::NotParmVal;
    push.dataType = SysEx2DataType::AudioPortInfo;
    push.transactionId = transactionId;
    auto args = std::make_shared<DataBlockArgVal>();
    args->args[SysEx2Arg::audioPort] = 4;
    args->args[SysEx2Arg::audioOutputChannel] = channel;
    push.blocks[SysEx2BlockKey::arguments] = args;
    auto values = std::make_shared<DataBlockParmVal>();
    ByteVector meters;
    for (int pair = 0; pair < 16; ++pair) {
        meters.push_back(high);
        meters.push_back(static_cast<std::uint8_t>(pair + low));
    }
    values->values[AudioPortInfoParm::destinationMeters] = meters;
    push.blocks[SysEx2BlockKey::parameterValues] = values;
    return push.toMidiMessage();
}

// Subscribed on the simulated unit; returns the registration's transaction id.
std::uint32_t subscribe(SimulatedSysEx2Rig& rig) {
    rig.device->SetMeterNotifications(true);
    // The model code read is answered after the registration: once it is, the unit holds it.
    rig.device->AudioPortForModel();
    return rig.unit.registrations().at(SysEx2NotificationClass::audioMeters).transactionId;
}

// `count` different pushes, used in turn: push k has high bytes 0x20 + k and low bytes
// 3k + i, so every value differs from the push before it (with one push nothing changes).
std::vector<MidiBytes> meterPushes(std::uint32_t transactionId, std::int64_t count) {
    std::vector<MidiBytes> pushes;
    for (std::int64_t k = 0; k < count; ++k) {
        pushes.push_back(meterPush(transactionId, 1, static_cast<std::uint8_t>(0x20 + k), static_cast<std::uint8_t>(3 * k)));
    }
    return pushes;
}

// Batches of the two alternate, so that both see the same load; the counters are each one's
// time per push and the ratio of the meter push to the bare dispatch. The argument is how many
// different pushes go in turn; the bare dispatch takes the same bytes in the same turn.
void BM_MeterNotificationBesideBareDispatch(benchmark::State& state) {
    constexpr int batch = 1000;
    auto sender = std::make_shared<RecordingMidiMessageSender>();
    BareDevice bare(sender, "bare", 1, 1);
    const std::vector<MidiBytes> barePushes = meterPushes(SysEx2NotificationId::first, state.range(0));
    bare.setNotificationHandler(SysEx2NotificationId::first, [](std::shared_ptr<SysExMessage>) {});
    SimulatedSysEx2Rig rig;
    const std::vector<MidiBytes> pushes = meterPushes(subscribe(rig), state.range(0));
    const std::size_t turn = pushes.size();
    using Clock = std::chrono::steady_clock;
    Clock::duration bareTime{};
    Clock::duration meterTime{};
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < batch; ++i) {
            bare.handleSysExMessage(SysExMessage(ByteSpan(barePushes[static_cast<std::size_t>(i) % turn])));
        }
        const auto middle = Clock::now();
        for (int i = 0; i < batch; ++i) {
            rig.device->handleSysExMessage(SysExMessage(ByteSpan(pushes[static_cast<std::size_t>(i) % turn])));
        }
        const auto end = Clock::now();
        bareTime += middle - start;
        meterTime += end - middle;
    }
    // The last push of a batch is push (batch - 1) % turn: the cache must hold its values.
    const auto last = static_cast<std::int64_t>((batch - 1) % turn);
    const auto cached = rig.device->meterCache().lookup({4, AudioPortInfoParm::destinationMeters, 1});
    if (!cached || cached->size() != 16 ||
        (*cached)[1] != meterDecibels(static_cast<unsigned>((0x20 + last) * 256 + 1 + 3 * last))) {
        state.SkipWithError("the pushed meters did not reach the cache");
    }
    const auto perPush = [&](Clock::duration d) {
        return std::chrono::duration<double, std::nano>(d).count() / static_cast<double>(state.iterations() * batch);
    };
    state.counters["bare_ns"] = perPush(bareTime);
    state.counters["meter_ns"] = perPush(meterTime);
    state.counters["ratio"] = perPush(meterTime) / perPush(bareTime);
    rig.device->SetMeterNotifications(false);
}

void BM_CachedMeterRead(benchmark::State& state) {
    SimulatedSysEx2Rig rig;
    const std::uint32_t id = subscribe(rig);
    rig.device->handleSysExMessage(SysExMessage(ByteSpan(meterPush(id, 1, 0x20))));
    rig.device->handleSysExMessage(SysExMessage(ByteSpan(meterPush(id, 2, 0x10))));
    QuorvaneDevice& device = *rig.device;
    for (auto _ : state) {
        auto meters = device.GetAudioPortDestinationMeters(4);
        benchmark::DoNotOptimize(meters.get());
    }
    state.SetItemsProcessed(state.iterations());
    rig.device->SetMeterNotifications(false);
}

} // namespace

// 1: unchanged values; 2 and 16: every value changes from one push to the next.
BENCHMARK(BM_MeterNotificationBesideBareDispatch)->ArgName("different_pushes")->Arg(1)->Arg(2)->Arg(16);
BENCHMARK(BM_CachedMeterRead);

BENCHMARK_MAIN();
