// Failover settings of a second-generation unit: the failover mode and its four flag bits, the
// trigger mode and the audio and MIDI trigger records (DeviceFeature 19 to 23). The recovery
// settings this generation does not keep are rows of SysEx2Unsupported.h.
//
// A trigger write sends the whole record, so it must start from the unit's record: the device
// keeps each trigger's last known record and reads it first when it is not known. Requests that
// touch the cache are stamped and queued under `cacheMutex`, so the stamps follow the order in
// which the unit sees them (it answers in that order): a read answer is fresh unless a write was
// queued after the read.

#include "sysex2/SysEx2Device.h"

#include <future>
#include <string>
#include <vector>

#include "foundation/Log.h"
#include "foundation/Logger.h"
#include "foundation/StandardStreams.h"
#include "sysex2/CompositeWait.h"
#include "sysex2/SysEx2Reads.h"
#include "sysex2/SysEx2Replies.h"
#include "sysex2/SysEx2Requests.h"
#include "sysex2/SysEx2Writes.h"

namespace Quorvane {

namespace {

// These index failover.triggerCache, and triggerParameter maps them to the two DeviceFeature
// parameters.
constexpr int audioTrigger = 0;
constexpr int midiTrigger = 1;

// Bits of the failover flags (DeviceFeature 20); bits 4 to 6 belong to no setting and are kept.
constexpr int autoArmBit = 0;
constexpr int autoSwitchSceneBit = 1;
constexpr int clearAlarmBit = 2;
constexpr int midiPanicBit = 3;

constexpr const char* wrongTriggerReply = "SysEx2Device::getSystemEventImp get a response with wrong response type";

std::uint8_t triggerParameter(int trigger) {
    // Any value other than audioTrigger selects the MIDI trigger parameter.
    return trigger == audioTrigger ? DeviceFeatureParm::audioTrigger : DeviceFeatureParm::midiTrigger;
}

std::future<bool> refusedSetting(std::string_view operation, std::string_view reason) {
    // Logs at ERROR and gives a future already holding false. Callers return it before anything is
    // sent.
    makeLogLine(LogLevel::ERROR) << operation << ": " << reason << "; nothing sent";
    return readyFuture(false);
}

} // namespace

// ---- mode and flags ------------------------------------------------------------------------------

std::future<int> SysEx2Device::FailoverMode() {
    return deviceFeatureInt(*this, DeviceFeatureParm::failoverMode,
                            "SysEx2Device::FailoverMode get a response with wrong response type");
}

std::future<bool> SysEx2Device::SetFailoverMode(int mode) {
    printStandardOutputLine("TESTING SET FAILOVER MODE " + std::to_string(mode));
    return setDeviceFeatureInt(*this, DeviceFeatureParm::failoverMode, mode, "SetFailoverMode");
}

std::future<int> SysEx2Device::FailoverFlags() {
    return deviceFeatureInt(*this, DeviceFeatureParm::failoverFlags,
                            "SysEx2Device::FailoverFlags get a response with wrong response type");
}

std::future<bool> SysEx2Device::SetFailoverFlags(int flags) {
    return setDeviceFeatureInt(*this, DeviceFeatureParm::failoverFlags, flags, "SetFailoverFlags");
}

// Blocks the calling thread for up to audioCompositeWait while FailoverFlags is answered. For
// example, flags 5 (binary 101) read true for bit 0 (auto arm) and bit 2 (clear alarm), and false
// for bit 1 (auto switch scene).
std::future<bool> SysEx2Device::failoverFlag(int bit) {
    auto flags = FailoverFlags();
    const DeviceWait clock = compositeWaitClock();
    // On timeout the flag reads false rather than the future ending broken.
    if (!clock.readyBy(flags, clock.now() + audioCompositeWait)) {
        makeLogLine(LogLevel::WARN) << "failover flags not read within " << audioCompositeWait.count()
                                    << " ms; the flag reads false";
        return readyFuture(false);
    }
    // A broken read (an answer of another type) is thrown to the caller, not turned into false.
    return readyFuture(((flags.get() >> bit) & 1) != 0);
}

std::future<bool> SysEx2Device::setFailoverFlag(int bit, bool on, std::string_view operation) {
    // flagsMutex keeps each read-modify-write whole, so two setFailoverFlag calls cannot both
    // start from the same old flags and lose one of the changes. A direct SetFailoverFlags call
    // does not take this lock.
    std::lock_guard serialised(failover.flagsMutex);
    auto flags = FailoverFlags();
    const DeviceWait clock = compositeWaitClock();
    if (!clock.readyBy(flags, clock.now() + audioCompositeWait)) {
        return refusedSetting(operation, "failover flags not read within " +
                                             std::to_string(audioCompositeWait.count()) + " ms");
    }
    // get rethrows a broken read out of this call, and the guard releases the lock.
    const int current = flags.get();
    // Only the one bit moves, so the other bits, 4 to 6 included, are written back as read. With
    // current 10 (1010), setting bit 0 gives 11, and clearing bit 3 gives 2.
    const int changed = on ? (current | (1 << bit)) : (current & ~(1 << bit));
    auto written = SetFailoverFlags(changed);
    // The second wait has its own deadline, so the whole call can block for up to twice
    // audioCompositeWait.
    if (!clock.readyBy(written, clock.now() + audioCompositeWait)) {
        makeLogLine(LogLevel::WARN) << operation << ": the unit did not acknowledge the flags within "
                                    << audioCompositeWait.count() << " ms";
        return readyFuture(false);
    }
    return readyFuture(written.get());
}

std::future<bool> SysEx2Device::GetAutoArm() { return failoverFlag(autoArmBit); }
std::future<bool> SysEx2Device::SetAutoArm(bool on) { return setFailoverFlag(autoArmBit, on, "SetAutoArm"); }
std::future<bool> SysEx2Device::GetAutoSwitchScene() { return failoverFlag(autoSwitchSceneBit); }
std::future<bool> SysEx2Device::SetAutoSwitchScene(bool on) {
    return setFailoverFlag(autoSwitchSceneBit, on, "SetAutoSwitchScene");
}
std::future<bool> SysEx2Device::GetFailoverClearAlarm() { return failoverFlag(clearAlarmBit); }
std::future<bool> SysEx2Device::SetFailoverClearAlarm(bool on) {
    return setFailoverFlag(clearAlarmBit, on, "SetFailoverClearAlarm");
}
std::future<bool> SysEx2Device::GetFailoverMidiPanic() { return failoverFlag(midiPanicBit); }
std::future<bool> SysEx2Device::SetFailoverMidiPanic(bool on) {
    return setFailoverFlag(midiPanicBit, on, "SetFailoverMidiPanic");
}

// ---- triggers ------------------------------------------------------------------------------------

std::future<int> SysEx2Device::TriggerMode() {
    return deviceFeatureInt(*this, DeviceFeatureParm::triggerMode,
                            "SysEx2Device::TriggerMode get a response with wrong response type");
}

std::future<bool> SysEx2Device::SetTriggerMode(int mode) {
    return setDeviceFeatureInt(*this, DeviceFeatureParm::triggerMode, mode, "SetTriggerMode");
}

// Takes cacheMutex, so it must not be called while that mutex is held.
bool SysEx2Device::triggerKnown(int trigger) {
    std::lock_guard lock(failover.cacheMutex);
    return failover.triggerCache[trigger].known;
}

// `field` selects the TriggerRecord member to return, so one read serves all three getters of a
// trigger.
std::future<int> SysEx2Device::triggerRead(int trigger, int TriggerRecord::*field) {
    const std::uint8_t id = triggerParameter(trigger);
    auto promise = std::make_shared<std::promise<int>>();
    std::future<int> future = promise->get_future();
    // The stamp is taken and the read queued under the same lock that a write holds while it
    // stamps and queues. That keeps the stamp order the same as the order in which requests reach
    // the unit.
    std::lock_guard lock(failover.cacheMutex);
    // For example, with writes at 4 this read is stamped 4. If write 5 is queued before the answer
    // arrives, the answer (4 < 5) still goes to the caller but is not cached.
    const std::uint64_t readStamp = failover.writes;
    send(deviceFeatureRead({id}), [this, promise, id, trigger, field, readStamp](std::shared_ptr<SysExMessage> received) {
        auto reply = sysEx2Reply(received);
        if (!isParameterReply(*reply)) {
            logWrongResponseType(wrongTriggerReply, *reply);
            return;
        }
        TriggerRecord record;
        const DataBlockParmVal* values = parameterValuesOf(*reply);
        // A RetParmVal without the trigger's value gives the field of a default-built
        // TriggerRecord and leaves the cache alone.
        if (values != nullptr && values->values.count(id) != 0) {
            record = decodeTriggerRecord(ByteSpan(values->values.at(id)));
            std::lock_guard cache(failover.cacheMutex);
            KnownTrigger& entry = failover.triggerCache[trigger];
            // A write queued after this read may have changed the unit's record since.
            if (readStamp >= entry.writeStamp) {
                entry.record = record;
                entry.known = true;
            }
        }
        // The caller gets the decoded field even when the cache was not updated.
        promise->set_value(record.*field);
    });
    return future;
}

std::future<bool> SysEx2Device::triggerWrite(int trigger, int TriggerRecord::*field, int value, int limit,
                                             std::string_view operation) {
    // Checked first, so an out-of-range value sends nothing and takes no lock.
    if (value < 0 || value > limit) {
        return refusedSetting(operation, "value " + std::to_string(value) + " is outside 0.." + std::to_string(limit));
    }
    // triggerWriteMutex stops two writers from running their read-then-write at the same time, so
    // an unknown record is read once, not by each writer.
    std::lock_guard serialised(failover.triggerWriteMutex);
    // A write needs the whole current record. When it is not known, the unit is read first,
    // blocking this thread for up to audioCompositeWait.
    if (!triggerKnown(trigger)) {
        auto read = triggerRead(trigger, field);
        // The read can end without making the record known, for instance when the answer lacked
        // the trigger's value, so `known` is checked again.
        if (!resultWithin(read, audioCompositeWait, operation, compositeWaitClock()) || !triggerKnown(trigger)) {
            return refusedSetting(operation, "the unit's trigger record is not known");
        }
    }
    const std::uint8_t id = triggerParameter(trigger);
    auto promise = std::make_shared<std::promise<bool>>();
    std::future<bool> future = promise->get_future();
    // Held from reading the cache to queuing the request, so this write's stamp and its place in
    // the send order agree.
    std::lock_guard lock(failover.cacheMutex);
    KnownTrigger& entry = failover.triggerCache[trigger];
    // Between the checks above and this lock, a failed acknowledgement of an earlier write can
    // mark the record unknown.
    if (!entry.known) {
        return refusedSetting(operation, "the unit refused a write of the trigger record meanwhile");
    }
    // Only the chosen field changes. The other two go out as last known, because the unit takes
    // the whole record.
    TriggerRecord sent = entry.record;
    sent.*field = value;
    const std::uint64_t stamp = ++failover.writes;
    entry.record = sent;
    entry.writeStamp = stamp;
    // The cache holds the sent record but marks it unknown. A later write before the
    // acknowledgement therefore reads the unit first.
    entry.known = false; // until the unit acknowledges it
    auto request = parameterMessage(SysEx2DataType::DeviceFeature, true);
    addParameterValues(*request).values[id] = encodeTriggerRecord(sent);
    send(std::move(request), [this, promise, trigger, stamp, sent](std::shared_ptr<SysExMessage> received) {
        const bool written = isSetSuccess(*sysEx2Reply(received));
        {
            std::lock_guard cache(failover.cacheMutex);
            KnownTrigger& acknowledged = failover.triggerCache[trigger];
            // A refusal marks the record unknown whatever its stamp, so the next write rereads the
            // unit.
            if (!written) {
                acknowledged.known = false;
            } else if (acknowledged.writeStamp == stamp) {
                acknowledged.record = sent;
                acknowledged.known = true;
            }
        }
        promise->set_value(written);
    });
    return future;
}

std::future<int> SysEx2Device::AudioTriggerLevel() { return triggerRead(audioTrigger, &TriggerRecord::triggerLevel); }
std::future<int> SysEx2Device::AudioTriggerChannel() {
    return triggerRead(audioTrigger, &TriggerRecord::triggerChannel);
}
std::future<int> SysEx2Device::AudioTimeout() { return triggerRead(audioTrigger, &TriggerRecord::triggerTimeout); }
std::future<int> SysEx2Device::MidiTriggerLevel() { return triggerRead(midiTrigger, &TriggerRecord::triggerLevel); }
std::future<int> SysEx2Device::MidiTriggerChannel() { return triggerRead(midiTrigger, &TriggerRecord::triggerChannel); }
std::future<int> SysEx2Device::MidiTimeout() { return triggerRead(midiTrigger, &TriggerRecord::triggerTimeout); }

std::future<bool> SysEx2Device::SetAudioTriggerLevel(int value) {
    // Values outside 0..triggerFieldLimit are refused without sending. The timeouts use
    // triggerTimeoutLimit instead.
    return triggerWrite(audioTrigger, &TriggerRecord::triggerLevel, value, triggerFieldLimit, "SetAudioTriggerLevel");
}
std::future<bool> SysEx2Device::SetAudioTriggerChannel(int value) {
    return triggerWrite(audioTrigger, &TriggerRecord::triggerChannel, value, triggerFieldLimit,
                        "SetAudioTriggerChannel");
}
std::future<bool> SysEx2Device::SetAudioTimeout(int value) {
    return triggerWrite(audioTrigger, &TriggerRecord::triggerTimeout, value, triggerTimeoutLimit, "SetAudioTimeout");
}
std::future<bool> SysEx2Device::SetMidiTriggerLevel(int value) {
    return triggerWrite(midiTrigger, &TriggerRecord::triggerLevel, value, triggerFieldLimit, "SetMidiTriggerLevel");
}
std::future<bool> SysEx2Device::SetMidiTriggerChannel(int value) {
    return triggerWrite(midiTrigger, &TriggerRecord::triggerChannel, value, triggerFieldLimit,
                        "SetMidiTriggerChannel");
}
std::future<bool> SysEx2Device::SetMidiTimeout(int value) {
    // Checked before triggerWrite's range check. SetAudioTimeout has no such test and accepts 0.
    if (value == 0) {
        // A timeout of 0 would switch the MIDI trigger's timeout off.
        printStandardOutputLine("BAD SET MIDI TIMEMOUT");
        return refusedSetting("SetMidiTimeout", "a timeout of 0 is refused");
    }
    return triggerWrite(midiTrigger, &TriggerRecord::triggerTimeout, value, triggerTimeoutLimit, "SetMidiTimeout");
}

} // namespace Quorvane
