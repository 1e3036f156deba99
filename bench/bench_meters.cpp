// Meter notifications: one push of port 4, channel 1 with sixteen meter pairs through a
// device's handleSysExMessage into its meter handler (body read, decode, cache update),
// against the transceiver's bare dispatch of the same bytes to a handler that does nothing.
// Also a meter read answered from the cache (no baseline).

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "SimulatedSysEx2Rig.h"
#include "foundation/DataBlock.h"
#include "foundation/SysEx2Message.h"
#include "manager/Device.h"
#include "support/UnavailableOperations.h"
#include "support/RecordingMidiMessageSender.h"
#include "sysex2/SysEx2Vocabulary.h"

namespace {

using namespace Quorvane;
using Quorvane::Testing::SimulatedSysEx2Rig;

class BareDevice : public Testing::UnavailableOperations<Device> {
public:
    using UnavailableOperations::UnavailableOperations;
};

// A unit's meter push under the registration's transaction id.
MidiBytes meterPush(std::uint32_t transactionId, std::uint8_t channel, std::uint8_t high) {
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
        meters.push_back(static_cast<std::uint8_t>(pair));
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

// Batches of the two alternate, so that both see the same load; the counters are each one's
// time per push and the ratio of the meter push to the bare dispatch.
void BM_MeterNotificationBesideBareDispatch(benchmark::State& state) {
    constexpr int batch = 1000;
    auto sender = std::make_shared<RecordingMidiMessageSender>();
    BareDevice bare(sender, "bare", 1, 1);
    const MidiBytes bareBytes = meterPush(SysEx2NotificationId::first, 1, 0x20);
    bare.setNotificationHandler(SysEx2NotificationId::first, [](std::shared_ptr<SysExMessage>) {});
    SimulatedSysEx2Rig rig;
    const MidiBytes bytes = meterPush(subscribe(rig), 1, 0x20);
    using Clock = std::chrono::steady_clock;
    Clock::duration bareTime{};
    Clock::duration meterTime{};
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < batch; ++i) {
            bare.handleSysExMessage(SysExMessage(ByteSpan(bareBytes)));
        }
        const auto middle = Clock::now();
        for (int i = 0; i < batch; ++i) {
            rig.device->handleSysExMessage(SysExMessage(ByteSpan(bytes)));
        }
        const auto end = Clock::now();
        bareTime += middle - start;
        meterTime += end - middle;
    }
    if (!rig.device->meterCache().lookup({4, AudioPortInfoParm::destinationMeters, 1})) {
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

BENCHMARK(BM_MeterNotificationBesideBareDispatch);
BENCHMARK(BM_CachedMeterRead);

BENCHMARK_MAIN();
