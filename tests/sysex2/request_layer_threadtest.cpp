/*
 * Tests the request helpers against a simulated unit: string writes and the save command sent
 * after each, and refusal of text SysEx cannot carry. It also covers port strings taken from a
 * future, integer reads, algorithm writes with their feature-flag write first, and a CC processor
 * read handed to a caller-given sender. ScriptedFeatureFlags replaces the feature-flag writes with
 * answers the test chooses and records each call, so refusal and lateness can be driven without
 * the unit; with no script, the device's own write runs.
 */
#include "sysex2/SysEx2TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <string>
#include <vector>

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

using Unit = SimulatedSysEx2Unit;
using Features = std::vector<QuorvaneDevice::PortFeatures>;

// The feature-flag writes answer what the test scripts; the rest is the real device.
class ScriptedFeatureFlags : public SysEx2Device {
public:
    using SysEx2Device::SysEx2Device;

    // When empty, each override falls back to the device's own write. When set, its future is
    // returned and the override sends nothing.
    std::function<std::future<bool>()> answer;
    std::vector<std::pair<bool, Features>> calls; // (input side, features); the test thread only

    std::future<bool> SetPortFeatureFlagsIn(int port, Features features) override {
        // Recorded before the choice, so scripted and real calls are both counted.
        calls.emplace_back(true, features);
        return answer ? answer() : SysEx2Device::SetPortFeatureFlagsIn(port, features);
    }
    std::future<bool> SetPortFeatureFlagsOut(int port, Features features) override {
        calls.emplace_back(false, features);
        return answer ? answer() : SysEx2Device::SetPortFeatureFlagsOut(port, features);
    }
};

class RequestLayer : public ::testing::Test {
protected:
    RecordedLog log;
    DeviceAndUnit<ScriptedFeatureFlags> env;
    Unit& unit = env.unit;
    ScriptedFeatureFlags& device = *env.device;

    // Recognises a save as a SetCmdVal request with exactly one command, whose cmd and action are
    // 2 and whose arguments are the single byte 00.
    static bool isSaveGlobal(const SysEx2Message& request) {
        auto commands = blockOf<const DataBlockCmdVal>(request, DataBlockCmdVal::blockType);
        if (request.msgType != SysEx2MsgType::SetCmdVal || !commands || commands->commands.size() != 1) {
            return false;
        }
        const CmdValEntry& entry = commands->commands.begin()->second;
        return entry.cmd == 2 && entry.action == 2 && entry.args == hex("00");
    }
};

TEST_F(RequestLayer, StringWritesReachTheUnitAndSaveWhateverTheAnswer) {
    auto deviceName = setDeviceString(device, DeviceInfoParm::deviceName, "Stage Left");
    EXPECT_TRUE(valueWithin(deviceName));
    auto portName = setPortString(device, MIDIPortInfoParm::portName, 2, "Keys");
    EXPECT_TRUE(valueWithin(portName));
    // The refusal applies to the third write only; its save still follows.
    unit.injectFault(Unit::Fault::withErrorCode(5, Unit::RequestMatch::ofType(SysEx2MsgType::SetParmVal)));
    auto refused = setPortString(device, MIDIPortInfoParm::portNameOut, 2, "Synth");
    EXPECT_FALSE(valueWithin(refused));

    // Three writes, each followed by its save.
    const auto requests = env.requestsAfter(6);
    ASSERT_EQ(requests.size(), 6u);
    // Even positions hold a write, and the next position holds its save.
    for (std::size_t write = 0; write < 6; write += 2) {
        EXPECT_EQ(requests[write]->msgType, SysEx2MsgType::SetParmVal);
        EXPECT_TRUE(isSaveGlobal(*requests[write + 1])) << "SaveGlobal follows write " << write / 2;
    }
    EXPECT_EQ(unit.parameter(SysEx2DataType::DeviceInfo, {}, DeviceInfoParm::deviceName), hex("53 74 61 67 65 20 4C 65 66 74"));
    EXPECT_EQ(unit.parameter(SysEx2DataType::MIDIPortInfo, {{SysEx2Arg::midiPort, 2}}, MIDIPortInfoParm::portName),
              hex("4B 65 79 73"));
    EXPECT_EQ(unit.parameter(SysEx2DataType::MIDIPortInfo, {{SysEx2Arg::midiPort, 2}}, MIDIPortInfoParm::portNameOut),
              hex("55 53 42 20 31"))
        << "the unit refused it: the name it started with stays";
}

TEST_F(RequestLayer, TextThatSysExCannotCarryIsRefused) {
    // Both texts contain bytes above 0x7F, which 7-bit SysEx data cannot carry.
    auto device8bit = setDeviceString(device, DeviceInfoParm::deviceName, "B\xC3\xBChne");
    auto port8bit = setPortString(device, MIDIPortInfoParm::portName, 1, "Caf\xE9");
    // Refused before anything is sent, so both futures are ready at once.
    ASSERT_EQ(device8bit.wait_for(0s), std::future_status::ready);
    ASSERT_EQ(port8bit.wait_for(0s), std::future_status::ready);
    EXPECT_FALSE(device8bit.get());
    EXPECT_FALSE(port8bit.get());
    EXPECT_TRUE(env.requestsBeforeMarker().empty()) << "neither the write nor a save went out";
    // The device-string error quotes the refused text; 64 and 30 are the parameter numbers these
    // lines give for deviceName and portName.
    EXPECT_EQ(log.matching(LogLevel::ERROR, "setDeviceString: parameter 64 not written: \"B\xC3\xBChne\"").size(), 1u);
    EXPECT_EQ(log.matching(LogLevel::ERROR, "setPortString: parameter 30 not written").size(), 1u);
}

TEST_F(RequestLayer, PortStringFromAnotherReadWaitsForIt) {
    std::promise<std::string> ready;
    // An already-set text is written as if it had been passed directly, followed by its save.
    ready.set_value("Vendor");
    auto written = setPortString(device, MIDIPortInfoParm::reserveVendorName, 3, ready.get_future());
    EXPECT_TRUE(valueWithin(written));
    EXPECT_EQ(unit.parameter(SysEx2DataType::MIDIPortInfo, {{SysEx2Arg::midiPort, 3}},
                             MIDIPortInfoParm::reserveVendorName),
              hex("56 65 6E 64 6F 72"));

    std::promise<std::string> never;
    // The promise is never set, so the call waits for the text itself and, once it gives up,
    // returns a future that is already false.
    auto late = setPortString(device, MIDIPortInfoParm::reserveProductName, 3, never.get_future());
    std::future<std::string> brokenText;
    {
        // Destroying the promise unset leaves its future broken, and that write also answers
        // false.
        std::promise<std::string> dropped;
        brokenText = dropped.get_future();
    }
    auto broken = setPortString(device, MIDIPortInfoParm::reserveSerialNumber, 3, std::move(brokenText));
    ASSERT_EQ(late.wait_for(0s), std::future_status::ready) << "the wait happened inside the call";
    EXPECT_FALSE(late.get());
    EXPECT_FALSE(valueWithin(broken));

    // Neither failed text led to a write or a save.
    EXPECT_EQ(env.requestsBeforeMarker().size(), 2u) << "only the first write and its save";
}

TEST_F(RequestLayer, IntegerReadsLookOnlyAtTheValue) {
    unit.setParameterInt(SysEx2DataType::MIDIInfo, {}, MIDIInfoParm::ampAlgorithmMax, 200, 2);
    unit.setParameterInt(SysEx2DataType::MIDIPortInfo, {{SysEx2Arg::midiPort, 3}}, MIDIPortInfoParm::ampAlgorithmIn,
                         7, 1);

    auto max = midiInfoInt(device, MIDIInfoParm::ampAlgorithmMax);
    // A MIDIInfo parameter the simulated unit does not hold.
    auto absent = midiInfoInt(device, 0x30);
    auto algorithm = ampAlgorithmGet(device, 3, MIDIPortInfoParm::ampAlgorithmIn);
    EXPECT_EQ(valueWithin(max), 200);
    // A parameter the unit does not hold reads as 0.
    EXPECT_EQ(valueWithin(absent), 0);
    EXPECT_EQ(valueWithin(algorithm), 7);

    // One reply of another type, for the next read only.
    unit.injectFault(Unit::Fault::wrongReplyType(Unit::RequestMatch::ofType(SysEx2MsgType::GetParmVal)));
    auto acked = midiInfoInt(device, MIDIInfoParm::ampAlgorithmMax);
    EXPECT_EQ(valueWithin(acked), 0) << "an Ack carries no value";
    EXPECT_TRUE(log.lines().empty()) << "these reads do not check the answer's type";

    const auto requests = unit.requestsOfType(SysEx2MsgType::GetParmVal);
    // Four reads: the maximum, the absent parameter, the algorithm and the faulted maximum.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0]->dataType, SysEx2DataType::MIDIInfo);
    // A MIDIInfo read carries no selector block at all.
    EXPECT_EQ(requests[0]->blocks.count(DataBlockArgVal::blockType), 0u);
    EXPECT_EQ(requests[2]->dataType, SysEx2DataType::MIDIPortInfo);
    EXPECT_EQ((blockOf<const DataBlockArgVal>(*requests[2], DataBlockArgVal::blockType)->args),
              (Unit::Selectors{{SysEx2Arg::midiPort, 3}}));
}

TEST_F(RequestLayer, AlgorithmWriteNeedsTheFeatureFlagsFirst) {
    // PortFeatures 0 to 4, the set the algorithm write passes to the feature-flag write.
    const Features allFive{QuorvaneDevice::PortFeatures{0}, QuorvaneDevice::PortFeatures{1},
                           QuorvaneDevice::PortFeatures{2}, QuorvaneDevice::PortFeatures{3},
                           QuorvaneDevice::PortFeatures{4}};
    // Scripted feature writes succeed at once and send nothing, so only the algorithm write
    // reaches the unit.
    device.answer = [] { return readyFuture(true); };
    // 0x85 = 133 lies above 127 and -1 below 0; both are refused before any feature write.
    for (int algorithm : {0x85, -1}) {
        auto tooLarge = ampAlgorithmSet(device, 5, MIDIPortInfoParm::ampAlgorithmOut, algorithm, false);
        ASSERT_EQ(tooLarge.wait_for(0s), std::future_status::ready);
        EXPECT_FALSE(tooLarge.get()) << "an algorithm that cannot travel is not masked into another";
        EXPECT_EQ(log.matching(LogLevel::ERROR, "SetAMPAlgorithmOut: algorithm " + std::to_string(algorithm) +
                                                    " does not fit in 0..127; nothing sent")
                      .size(),
                  1u);
    }
    EXPECT_TRUE(device.calls.empty()) << "nor are the features touched";
    // The last argument picks the side of the feature write: false here gives an output-side call,
    // and true below gives input-side ones.
    auto written = ampAlgorithmSet(device, 5, MIDIPortInfoParm::ampAlgorithmOut, 0x05, false);
    EXPECT_TRUE(valueWithin(written));
    EXPECT_EQ(unit.parameter(SysEx2DataType::MIDIPortInfo, {{SysEx2Arg::midiPort, 5}},
                             MIDIPortInfoParm::ampAlgorithmOut),
              hex("05"))
        << "the algorithm as one byte";
    ASSERT_EQ(device.calls.size(), 1u);
    EXPECT_FALSE(device.calls[0].first) << "output side";
    EXPECT_EQ(device.calls[0].second, allFive);

    // A refused feature write ends the algorithm write with false, and nothing is sent.
    device.answer = [] { return readyFuture(false); };
    auto refused = ampAlgorithmSet(device, 5, MIDIPortInfoParm::ampAlgorithmIn, 3, true);
    std::promise<bool> never;
    // The feature answer never comes. ampAlgorithmSet waits for it inside the call, so the
    // returned future is already false.
    device.answer = [&never] { return never.get_future(); };
    auto late = ampAlgorithmSet(device, 5, MIDIPortInfoParm::ampAlgorithmIn, 3, true);
    for (auto* result : {&refused, &late}) {
        ASSERT_EQ(result->wait_for(0s), std::future_status::ready);
        EXPECT_FALSE(result->get());
    }
    EXPECT_TRUE(device.calls[1].first) << "input side";
    // Only the 0x05 algorithm write reached the unit, because scripted feature writes send
    // nothing.
    EXPECT_EQ(env.requestsBeforeMarker().size(), 1u) << "only the first algorithm write went out";

    device.answer = nullptr; // the device's own feature write: 0x1F, then the algorithm
    // With the real feature write, both the flags and the algorithm land on the unit.
    auto real = ampAlgorithmSet(device, 5, MIDIPortInfoParm::ampAlgorithmIn, 3, true);
    EXPECT_TRUE(valueWithin(real));
    EXPECT_EQ(unit.parameter(SysEx2DataType::MIDIPortInfo, {{SysEx2Arg::midiPort, 5}},
                             MIDIPortInfoParm::featureFlagsIn),
              hex("1F"));
    EXPECT_EQ(unit.parameter(SysEx2DataType::MIDIPortInfo, {{SysEx2Arg::midiPort, 5}},
                             MIDIPortInfoParm::ampAlgorithmIn),
              hex("03"));
}

TEST_F(RequestLayer, CCProcessorReadIsHandedToItsSenderOnce) {
    int calls = 0;
    // Builds the request for port 4, processor 2 and passes it to the sender together with the
    // promise behind the returned future.
    auto config = ccProcessorGet(
        4, 2, MIDIPortInfoParm::ccProcessorOut,
        [&](std::shared_ptr<SysEx2Message> request,
            std::shared_ptr<std::promise<QuorvaneDevice::CCProcessorConfig>> promise) {
            ++calls;
            // The request body must match these bytes exactly.
            EXPECT_EQ(request->serializeBody(), hex("03 06 02  07 04 02 05 04 0A 02  04 01 01 13"));
            promise->set_value({1, 2, 3, 4});
        });
    // The sender ran once, before ccProcessorGet returned, so the value it set is ready at once.
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(config.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(config.get().ccid2, 4);
}

} // namespace
