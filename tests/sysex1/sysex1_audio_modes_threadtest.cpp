// Audio-mode detection and the audio set-ups of a first-generation audio unit against the
// simulated unit: detection over start states written as literal rows
// (support/SimulatedAudioModeLayouts.h), round trips set-up -> detection for both models at rate
// codes 6 and 7, the refusals that must come before any write, and late answers at chosen steps
// on the manual clock.

#include "SysEx1TestSupport.h"
#include "support/SimulatedAudioModeLayouts.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

using namespace Quorvane;
using namespace Quorvane::Testing;

namespace {

using Fault = SimulatedSysEx1Unit::Fault;

// Read command words: the faults below hold answers to them, and the checks look for them. The set
// words come from SysEx1TestSupport.h.
constexpr std::uint16_t getPatchbay = 0x404E;
constexpr std::uint16_t getMixerInput = 0x4054;
constexpr std::uint16_t getMixerPorts = 0x4052;

// A device and a simulated audio unit of one model, the device waiting on the test's clock.
class AudioUnit {
public:
    // Members are built in declaration order: the clock and the read counter come before the unit,
    // and the unit comes before the device, which takes the unit's sender.
    explicit AudioUnit(AudioModel model)
        : model(model), unit(productOf(model), 0x1A),
          device(std::make_shared<TestedSysEx1Device>(unit.sender(), "audio unit", 0x1234, 1)) {
        // Counts the device's clock reads: a wait reads it once for its deadline, then once a
        // millisecond while its answer is missing.
        device->setWaitClock([this, source = clock.source()] {
            {
                // The count changes under the mutex, and waiters are woken once the mutex is
                // released.
                std::lock_guard lock(readsMutex);
                ++clockReads;
            }
            readsChanged.notify_all();
            // Counting does not move time: the value returned is still the manual clock's.
            return source();
        });
        // The unit calls the device through a raw pointer, which is why the destructor stops the
        // unit before it releases the device.
        unit.answerTo([target = device.get()](const MidiBytes& answer) {
            target->handleSysExMessage(SysExMessage{ByteSpan(answer)});
        });
    }
    ~AudioUnit() {
        unit.stop();
        device.reset();
    }

    // Rows change the store before any request is made; when a case has several rows, they apply
    // in the order given.
    void apply(const AudioLayoutRow& row) {
        unit.changeStore([&](SimulatedSysEx1Unit::Store& store) { applyLayout(store, row); });
    }
    // The two-port model is read with the Tonra2 calls and the other model with the Tonra4 calls.
    // valueOf fails the test instead of hanging if no value comes within the patience.
    int detect() { return valueOf(model == AudioModel::TwoPort ? device->Tonra2Mode() : device->Tonra4Mode()); }
    bool setupBase() {
        return valueOf(model == AudioModel::TwoPort ? device->SetupTonra2Base() : device->SetupTonra4Base());
    }
    bool setupMode(int mode) {
        return valueOf(model == AudioModel::TwoPort ? device->SetupTonra2Mode(mode) : device->SetupTonra4Mode(mode));
    }
    // Every set request the unit was sent.
    std::size_t writesReceived() const {
        // Only the six set command words are counted, so reads leave this at zero.
        std::size_t writes = 0;
        for (auto command : {setPatchbay, setMixerInput, setMixerOutput, setMixerConfig, setMixerPorts, setAudioPort}) {
            writes += unit.receivedWith(command).size();
        }
        return writes;
    }

    // Once the unit holds an answer: lets the device reach the wait for it (a few more clock
    // reads than the waits before it in its group, which find their answers in), then runs that
    // wait out. Waits before it must be for answers sent before the held one.
    void timeOutTheHeldAnswersWait() {
        ASSERT_TRUE(unit.waitForHeldAnswers(1, patience));
        std::unique_lock lock(readsMutex);
        // The mark is taken after the held answer exists, so only the reads made since then count.
        const int mark = clockReads;
        // Four reads past the mark mean the device is polling a wait that the held answer leaves
        // open. The manual clock has not moved, so no wait has expired yet.
        ASSERT_TRUE(readsChanged.wait_for(lock, patience, [&] { return clockReads >= mark + 4; }));
        // Released before advancing, because every clock read by the device takes this mutex.
        lock.unlock();
        // One inner wait expires the open wait; the earlier waits already have their answers.
        clock.advance(SysEx1Device::innerWait);
    }

    const AudioModel model;
    ManualClock clock;
    std::mutex readsMutex;
    std::condition_variable readsChanged;
    // Guarded by readsMutex; only the device's clock hook increments it.
    int clockReads = 0;
    SimulatedSysEx1Unit unit;
    std::shared_ptr<TestedSysEx1Device> device;
};

const char* nameOf(AudioModel model) { return model == AudioModel::TwoPort ? "two-port" : "four-port"; }

// The detection's own INFO lines: exits, dumps and the flag clearings.
std::vector<std::string> findingLines(const RecordedLog& log) {
    std::vector<std::string> lines;
    for (const auto& text : log.textsAt(LogLevel::INFO)) {
        // rfind at position 0 is a prefix test: a "Not Base" line counts only when it starts with
        // those words, and a "Finding Mode" line counts wherever the words stand.
        if (text.find("Finding Mode") != std::string::npos || text.rfind("Not Base", 0) == 0) {
            lines.push_back(text);
        }
    }
    return lines;
}

// The row is taken by value, so the shared layout it came from is left as it was.
AudioLayoutRow with(AudioLayoutRow row, const std::function<void(AudioLayoutRow&)>& change) {
    change(row);
    return row;
}

// Each case applies its rows to a fresh unit and compares the result with -1, 0 or a mode from 1
// to 4. Where lines are given, the detection's own INFO lines must match them exactly, and an
// empty list means there are none.
TEST(SysEx1AudioModes, DetectionOverStartStates) {
    struct Case {
        std::string name;
        AudioModel model;
        std::vector<AudioLayoutRow> rows;
        int expected;
        std::optional<std::vector<std::string>> lines; // nothing: not compared
    };
    // The dump printed when the counts read are not the base's: each USB count, the mixer list
    // size and each mixer's two counts, one per line.
    const std::string highTwoPortDump = "Not Base (High Sample Rates):\n"
                                        "  audioUSB1.inputChannelCount: 8\n"
                                        "  audioUSB1.outputChannelCount: 6\n"
                                        "  audioUSB2.inputChannelCount: 4\n"
                                        "  audioUSB2.outputChannelCount: 2\n"
                                        "  mixerPortsConfig.size(): 3\n"
                                        "  mixerPortsConfig[0].mixerInputCount: 10\n"
                                        "  mixerPortsConfig[0].mixerOutputCount: 6\n"
                                        "  mixerPortsConfig[1].mixerInputCount: 10\n"
                                        "  mixerPortsConfig[1].mixerOutputCount: 6\n"
                                        "  mixerPortsConfig[2].mixerInputCount: 10\n"
                                        "  mixerPortsConfig[2].mixerOutputCount: 6";
    const std::string twoMixerDump = "Not Base (Low Sample Rates):\n"
                                     "  audioUSB1.inputChannelCount: 8\n"
                                     "  audioUSB1.outputChannelCount: 8\n"
                                     "  audioUSB2.inputChannelCount: 8\n"
                                     "  audioUSB2.outputChannelCount: 8\n"
                                     "  mixerPortsConfig.size(): 2\n"
                                     "  mixerPortsConfig[0].mixerInputCount: 8\n"
                                     "  mixerPortsConfig[0].mixerOutputCount: 2\n"
                                     "  mixerPortsConfig[1].mixerInputCount: 8\n"
                                     "  mixerPortsConfig[1].mixerOutputCount: 2";
    // The same dump with a list size of 4; it still lists only the first three mixers.
    std::string fourMixerDump = highTwoPortDump;
    // Nine characters are replaced, the length of "size(): 3".
    fourMixerDump.replace(fourMixerDump.find("size(): 3"), 9, "size(): 4");
    // Each lambda gives the literal layout of one mode for one model and rate code.
    const auto twoPortHigh = [](int mode) { return modeLayoutRow(AudioModel::TwoPort, highRateCode, mode); };
    const auto fourPortHigh = [](int mode) { return modeLayoutRow(AudioModel::FourPort, highRateCode, mode); };
    const auto twoPortLow = [](int mode) { return modeLayoutRow(AudioModel::TwoPort, lowRateCode, mode); };
    const auto fourPortLow = [](int mode) { return modeLayoutRow(AudioModel::FourPort, lowRateCode, mode); };
    const std::vector<Case> cases{
        {"preset counts at a high rate", AudioModel::TwoPort, {rateRow(highRateCode)}, -1,
         std::vector<std::string>{highTwoPortDump}},
        {"four mixers: the dump stops at the third", AudioModel::TwoPort,
         {rateRow(highRateCode, {{10, 6}, {10, 6}, {10, 6}, {5, 7}})}, -1, std::vector<std::string>{fourMixerDump}},
        // Each USB count must reach the base's on its own.
        {"two-port high base, USB inputs one short", AudioModel::TwoPort,
         {with(baseLayoutRow(AudioModel::TwoPort, highRateCode), [](auto& row) { row.usbInputs = 5; })}, -1, std::nullopt},
        {"two-port high base, USB outputs one short", AudioModel::TwoPort,
         {with(baseLayoutRow(AudioModel::TwoPort, highRateCode), [](auto& row) { row.usbOutputs = 5; })}, -1, std::nullopt},
        {"two mixers: the dump leaves out the third", AudioModel::FourPort,
         {with(baseLayoutRow(AudioModel::FourPort, lowRateCode), [](auto& row) { row.mixers = {{8, 2}, {8, 2}}; })},
         -1, std::vector<std::string>{twoMixerDump}},
        // Mixer 3 at 4/6 is the two-port base only, 6/6 the four-port base only.
        {"two-port base, four-port finder", AudioModel::FourPort, {baseLayoutRow(AudioModel::TwoPort, highRateCode)},
         -1, std::nullopt},
        {"four-port base, two-port finder", AudioModel::TwoPort, {baseLayoutRow(AudioModel::FourPort, highRateCode)},
         -1, std::nullopt},
        // USB outputs of 6 at a low rate: layout A of the two-port model, not the four-port base.
        {"two-port low base, four-port finder", AudioModel::FourPort,
         {baseLayoutRow(AudioModel::TwoPort, lowRateCode)}, -1, std::nullopt},
        {"base with the preset routing", AudioModel::TwoPort, {baseLayoutRow(AudioModel::TwoPort, highRateCode)}, 0,
         std::vector<std::string>{}},
        {"two-port high record", AudioModel::TwoPort, {twoPortHigh(1)}, 1, std::nullopt},
        {"two-port high play1", AudioModel::TwoPort, {twoPortHigh(2)}, 2,
         std::vector<std::string>{"Set false play2: Finding Mode (High Sample Rates), 0",
                                  "Set false record: Finding Mode (High Sample Rates), 2"}},
        {"two-port high play2", AudioModel::TwoPort, {twoPortHigh(3)}, 3, std::nullopt},
        {"four-port high record", AudioModel::FourPort, {fourPortHigh(1)}, 1, std::nullopt},
        {"four-port high play1", AudioModel::FourPort, {fourPortHigh(2)}, 2, std::nullopt},
        {"four-port high play2", AudioModel::FourPort, {fourPortHigh(3)}, 3, std::nullopt},
        {"two-port low record", AudioModel::TwoPort, {twoPortLow(1)}, 1, std::nullopt},
        {"two-port low play1", AudioModel::TwoPort, {twoPortLow(2)}, 2, std::nullopt},
        {"two-port low play2", AudioModel::TwoPort, {twoPortLow(3)}, 3, std::nullopt},
        {"four-port low record", AudioModel::FourPort, {fourPortLow(1)}, 1, std::nullopt},
        // A mixer-3 input off the stream pattern ends stream for good: no stream line follows.
        {"four-port low play1", AudioModel::FourPort, {fourPortLow(2)}, 2,
         std::vector<std::string>{"Set false play2: Finding Mode (Low Sample Rates), 0",
                                  "Set false record and stream: Finding Mode (Low Sample Rates), 2"}},
        {"four-port low play2", AudioModel::FourPort, {fourPortLow(3)}, 3, std::nullopt},
        {"four-port low stream", AudioModel::FourPort, {fourPortLow(4)}, 4, std::vector<std::string>{}},
        {"four-port low record, a source on mixer 2 output 2", AudioModel::FourPort,
         {with(fourPortLow(1), [](auto& row) { row.mixer12OutputSources = {{}, {5}}; })}, 0,
         std::vector<std::string>{"Set false play2: Finding Mode (Low Sample Rates), 0",
                                  "Set false play1 and play2: Finding Mode (Low Sample Rates), 2",
                                  "Set false record, play1, and play2: Finding Mode (Low Sample Rates), 1"}},
        {"four-port low play1, a source on mixer 1 and 2 output 2", AudioModel::FourPort,
         {with(fourPortLow(2), [](auto& row) { row.mixer12OutputSources = {{}, {5}}; })}, 0,
         std::vector<std::string>{"Set false play2: Finding Mode (Low Sample Rates), 0",
                                  "Set false record and stream: Finding Mode (Low Sample Rates), 2",
                                  "Set false record, play1, and play2: Finding Mode (Low Sample Rates), 1"}},
        // Only the first four entries and inputs count at a high rate on the two-port model: the
        // fourth must match, the fifth may hold anything.
        {"two-port high record, entry 4 of block 1 wrong", AudioModel::TwoPort,
         {with(twoPortHigh(1), [](auto& row) { row.block1.at(3) = {2, 3}; })}, 0, std::vector<std::string>{}},
        {"two-port high record, entry 5 of block 1 anything", AudioModel::TwoPort,
         {with(twoPortHigh(1), [](auto& row) { row.block1.push_back({3, 7}); })}, 1, std::nullopt},
        {"two-port high record, entry 1 of block 2 wrong", AudioModel::TwoPort,
         {with(twoPortHigh(1), [](auto& row) { row.block2.at(0) = {2, 3}; })}, 0, std::vector<std::string>{}},
        {"two-port layout B with stream", AudioModel::TwoPort, {layoutBRow(true)}, 4, std::vector<std::string>{}},
        {"two-port layout B without stream", AudioModel::TwoPort, {layoutBRow(false)}, -1,
         std::vector<std::string>{"Set false stream2: Finding Mode (Low Sample Rates), 0"}},
        // Stream wants both blocks empty: routing in block 2 alone, at its last entry looked at, is no stream.
        {"two-port layout B with stream, entry 6 of block 2 routed", AudioModel::TwoPort,
         {with(layoutBRow(true), [](auto& row) { row.block2.at(5) = {2, 5}; })}, -1, std::vector<std::string>{}},
        {"two-port layout B with stream, entry 1 of block 1 routed", AudioModel::TwoPort,
         {with(layoutBRow(true), [](auto& row) { row.block1.at(0) = {2, 5}; })}, -1, std::vector<std::string>{}},
        // Each mixer's inputs must hold the pattern on their own.
        {"two-port layout B with stream, input 8 of mixer 1 off the pattern", AudioModel::TwoPort,
         {with(layoutBRow(true), [](auto& row) { row.mixer1Inputs.at(7) = {3, 3}; })}, -1, std::vector<std::string>{}},
        {"two-port layout B with stream, input 1 of mixer 2 off the pattern", AudioModel::TwoPort,
         {with(layoutBRow(true), [](auto& row) { row.mixer2Inputs.at(0) = {2, 1}; })}, -1, std::vector<std::string>{}},
        {"two-port layout B with stream, input 5 of mixer 3 off the pattern", AudioModel::TwoPort,
         {with(layoutBRow(true), [](auto& row) { row.mixer3Inputs.at(4) = {3, 4}; })}, -1, std::vector<std::string>{}},
        {"four-port low stream, entry 8 of block 2 routed", AudioModel::FourPort,
         {with(fourPortLow(4), [](auto& row) { row.block2.at(7) = {2, 5}; })}, 0, std::vector<std::string>{}},
    };
    // A fresh log and unit for each case, so no lines or requests carry over.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedLog log;
        AudioUnit audio(c.model);
        for (const auto& row : c.rows) {
            audio.apply(row);
        }
        EXPECT_EQ(audio.detect(), c.expected);
        if (c.lines) {
            EXPECT_EQ(findingLines(log), *c.lines);
        }
        // Detection only reads, so no case may send a set request.
        EXPECT_EQ(audio.writesReceived(), 0u);
    }
}

// In the record layout, mixer 3 output 4 with sources 4 then 7 is still record (1); with no source
// at all it is no mode (0). So the first source alone decides.
TEST(SysEx1AudioModes, OnlyTheFirstSourceOfAMixer3OutputCounts) {
    for (const auto model : {AudioModel::TwoPort, AudioModel::FourPort}) {
        SCOPED_TRACE(nameOf(model));
        AudioUnit audio(model);
        audio.apply(modeLayoutRow(model, highRateCode, 1));
        audio.unit.changeStore([](auto& store) { store.mixer.outputs[{3, 4}].sources = {4, 7}; });
        EXPECT_EQ(audio.detect(), 1);
        audio.unit.changeStore([](auto& store) { store.mixer.outputs[{3, 4}].sources = {}; });
        EXPECT_EQ(audio.detect(), 0);
    }
}

// One mixer output changed from a mode's layout: each output the detection reads is looked at
// on its own, mixers 1 and 2 apart and mixer 3 up to its last output.
TEST(SysEx1AudioModes, EachOutputReadIsChecked) {
    // `outputs` replaces the sources of the named mixer outputs once the row is applied; here the
    // lines are always compared, even when they are empty.
    struct Case {
        std::string name;
        AudioModel model;
        AudioLayoutRow row;
        std::vector<std::tuple<int, int, ByteVector>> outputs; // (mixer, output, sources)
        int expected;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases{
        {"four-port low record, a source on mixer 1 output 1 only", AudioModel::FourPort,
         modeLayoutRow(AudioModel::FourPort, lowRateCode, 1), {{1, 1, {5}}}, 0,
         {"Set false play2: Finding Mode (Low Sample Rates), 0",
          "Set false play1 and play2: Finding Mode (Low Sample Rates), 2",
          "Set false record, play1, and play2: Finding Mode (Low Sample Rates), 0"}},
        {"four-port low stream, mixer 2 output 1 without a source", AudioModel::FourPort,
         modeLayoutRow(AudioModel::FourPort, lowRateCode, 4), {{2, 1, {}}}, 0,
         {"Set false stream1: Finding Mode (Low Sample Rates), 0"}},
        {"two-port high record, mixer 3 output 1 from source 5", AudioModel::TwoPort,
         modeLayoutRow(AudioModel::TwoPort, highRateCode, 1), {{3, 1, {5}}}, 0, {}},
        {"four-port low record, mixer 3 output 6 from source 5", AudioModel::FourPort,
         modeLayoutRow(AudioModel::FourPort, lowRateCode, 1), {{3, 6, {5}}}, 0, {}},
        {"layout B, mixer 2 output 1 without a source", AudioModel::TwoPort, layoutBRow(true), {{2, 1, {}}}, -1,
         {"Set false stream1: Finding Mode (Low Sample Rates), 0"}},
        {"layout B, mixer 1 output 2 without a source", AudioModel::TwoPort, layoutBRow(true), {{1, 2, {}}}, -1,
         {"Set false stream1: Finding Mode (Low Sample Rates), 1"}},
        {"layout B, mixer 3 output 1 from source 5", AudioModel::TwoPort, layoutBRow(true), {{3, 1, {5}}}, -1, {}},
        {"layout B, mixer 3 output 2 from source 5", AudioModel::TwoPort, layoutBRow(true), {{3, 2, {5}}}, -1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedLog log;
        AudioUnit audio(c.model);
        audio.apply(c.row);
        // Applied after the row, so these sources override the layout's for the named outputs
        // only.
        audio.unit.changeStore([&](auto& store) {
            for (const auto& [mixer, output, sources] : c.outputs) {
                store.mixer.outputs[{mixer, output}].sources = sources;
            }
        });
        EXPECT_EQ(audio.detect(), c.expected);
        EXPECT_EQ(findingLines(log), c.lines);
    }
}

// Base set-up, then each mode's set-up, each read back by the detection.
TEST(SysEx1AudioModes, SetupsRoundTripThroughTheDetection) {
    for (const auto model : {AudioModel::TwoPort, AudioModel::FourPort}) {
        for (const int rate : {lowRateCode, highRateCode}) {
            SCOPED_TRACE(std::string(nameOf(model)) + " at rate " + std::to_string(rate));
            AudioUnit audio(model);
            audio.apply(rateRow(rate));
            EXPECT_EQ(audio.detect(), -1);

            EXPECT_TRUE(audio.setupBase());
            const auto base = baseLayoutRow(model, rate);
            const auto store = audio.unit.store();
            // Every audio port must carry the base's USB counts.
            for (const auto& [number, port] : store.audio.ports) {
                EXPECT_EQ(port.outputChannelCount, base.usbOutputs) << "port " << number;
                EXPECT_EQ(port.inputChannelCount, base.usbInputs) << "port " << number;
            }
            ASSERT_EQ(store.mixer.ports.size(), 3u);
            for (std::size_t m = 0; m < 3; ++m) {
                // Element 0 of each mixer-ports entry is not compared; elements 1 and 2 must hold
                // the base row's two counts for that mixer.
                EXPECT_EQ(store.mixer.ports[m][1], base.mixers[m][0]) << "mixer " << m + 1;
                EXPECT_EQ(store.mixer.ports[m][2], base.mixers[m][1]) << "mixer " << m + 1;
            }
            EXPECT_EQ(store.mixer.config, base.mixerConfig);
            EXPECT_EQ(audio.detect(), 0); // in the base layout, the preset routing is no mode

            // Only the four-port model at the low rate has a fourth mode; the others stop at 3.
            const bool fourPortLow = model == AudioModel::FourPort && rate == lowRateCode;
            for (int mode = 1; mode <= (fourPortLow ? 4 : 3); ++mode) {
                SCOPED_TRACE("mode " + std::to_string(mode));
                if (fourPortLow) {
                    audio.apply(fourPortLowOutputsRow(mode)); // left alone by the set-up
                }
                EXPECT_TRUE(audio.setupMode(mode));
                // Modes are set one after another on the same unit, so each set-up starts from the
                // previous mode's layout.
                EXPECT_EQ(audio.detect(), mode);
            }
        }
    }
}

TEST(SysEx1AudioModes, ModeFourWithoutAStreamLayout) {
    // Two-port, low rate: mode 4 writes mode 1's inputs. High rates leave mixer 3's inputs as read.
    struct Case {
        AudioModel model;
        int rate;
        int modeBefore;
        int detected;
    };
    // At the low rate, the two-port model goes from mode 3 to mode 1. At high rates, the mode
    // found is the one the layout had before (2 and 3).
    for (const auto& c : {Case{AudioModel::TwoPort, lowRateCode, 3, 1}, Case{AudioModel::TwoPort, highRateCode, 2, 2},
                          Case{AudioModel::FourPort, highRateCode, 3, 3}}) {
        SCOPED_TRACE(std::string(nameOf(c.model)) + " at rate " + std::to_string(c.rate));
        AudioUnit audio(c.model);
        audio.apply(modeLayoutRow(c.model, c.rate, c.modeBefore));
        EXPECT_TRUE(audio.setupMode(4));
        EXPECT_EQ(audio.detect(), c.detected);
    }
}

// The range is checked before any request is made, and one error line names it.
TEST(SysEx1AudioModes, ModesOutsideOneToFourAreRefusedBeforeAnythingIsSent) {
    for (const auto model : {AudioModel::TwoPort, AudioModel::FourPort}) {
        for (const int mode : {0, 5, -1}) {
            SCOPED_TRACE(std::string(nameOf(model)) + " mode " + std::to_string(mode));
            RecordedLog log;
            AudioUnit audio(model);
            audio.apply(baseLayoutRow(model, lowRateCode));
            EXPECT_FALSE(audio.setupMode(mode));
            EXPECT_EQ(log.textsAt(LogLevel::ERROR), std::vector<std::string>{"Input not within range."});
            // The unit received nothing, not even a read.
            EXPECT_TRUE(audio.unit.received().empty());
        }
    }
}

TEST(SysEx1AudioModes, APatchbayBlockTooSmallForTheRoutingRefusesBeforeTheFirstWrite) {
    struct Case {
        AudioModel model;
        int rate;
        int block;
        int entries;
        std::string error;
    };
    // The first case is one entry short of the eight its mode writes; the second is two short of
    // six.
    const std::vector<Case> cases{
        {AudioModel::FourPort, lowRateCode, 1, 7,
         "SetupTonra4Mode: patchbay block 1 holds 7 entries, fewer than the 8 the mode writes; nothing written"},
        {AudioModel::TwoPort, highRateCode, 2, 4,
         "SetupTonra2Mode: patchbay block 2 holds 4 entries, fewer than the 6 the mode writes; nothing written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        RecordedLog log;
        AudioUnit audio(c.model);
        audio.apply(baseLayoutRow(c.model, c.rate));
        // Shrinks only the named block, after the base layout is applied.
        audio.unit.changeStore([&](auto& store) { store.audio.patchbays[c.block].resize(c.entries); });
        EXPECT_FALSE(audio.setupMode(1));
        EXPECT_EQ(log.textsAt(LogLevel::ERROR), std::vector<std::string>{c.error});
        EXPECT_EQ(audio.writesReceived(), 0u);
        // The refusal comes after the patchbay reads and before the first write.
        EXPECT_FALSE(audio.unit.receivedWith(getPatchbay).empty()); // the reads ran
    }
    // A block of exactly the routing's 8 entries is enough.
    RecordedLog log;
    AudioUnit audio(AudioModel::FourPort);
    audio.apply(baseLayoutRow(AudioModel::FourPort, lowRateCode));
    // Exactly 8 entries: the mode's routing fits, no error is logged, and the block keeps its
    // size.
    audio.unit.changeStore([](auto& store) { store.audio.patchbays[1].resize(8); });
    EXPECT_TRUE(audio.setupMode(1));
    EXPECT_TRUE(log.textsAt(LogLevel::ERROR).empty());
    EXPECT_EQ(audio.unit.store().audio.patchbays.at(1).size(), 8u);
}

TEST(SysEx1AudioModes, BaseSetupMixerListsOtherThanThree) {
    {
        RecordedLog log;
        AudioUnit audio(AudioModel::FourPort);
        // Only two mixers at the low rate: the set-up is refused with an exit line and writes
        // nothing.
        audio.apply(rateRow(lowRateCode, {{8, 2}, {8, 2}}));
        EXPECT_FALSE(audio.setupBase());
        EXPECT_TRUE(log.contains(LogLevel::INFO, "Exit: Mixer count is all messed up (Low Sample Rate)"));
        EXPECT_EQ(audio.writesReceived(), 0u);
    }
    {
        // A fourth mixer is sent back as read.
        AudioUnit audio(AudioModel::TwoPort);
        audio.apply(rateRow(highRateCode, {{1, 1}, {2, 2}, {3, 3}, {5, 7}}));
        EXPECT_TRUE(audio.setupBase());
        const auto ports = audio.unit.store().mixer.ports;
        // Element 0 numbers the mixers from 1 to 4. Mixers 1 to 3 take the two-port high base's
        // counts (0/0, 0/0, 4/6), and mixer 4 keeps the 5/7 it was read with.
        EXPECT_EQ(ports, (std::vector<std::array<int, 3>>{{1, 0, 0}, {2, 0, 0}, {3, 4, 6}, {4, 5, 7}}));
    }
}

// ---- late answers on the manual clock -------------------------------------------------------------
// Every answer waited before the held one was sent before it, and so is in by the time the unit
// holds it: one inner wait of the clock, once the device waits for the held answer, times out
// exactly that wait.

TEST(SysEx1AudioModes, ALateStartGroupEndsTheDetection) {
    // Holding the mixer-list answer ends the detection at its first group, with 0 and one exit
    // line.
    RecordedLog log;
    AudioUnit audio(AudioModel::FourPort);
    // The answer is held until releaseHeldAnswers; the device gives up after one inner wait.
    audio.unit.injectFault(Fault::holdAnswer({getMixerPorts}));
    Running<int> running([&] { return audio.device->Tonra4Mode().get(); });
    // The sample rate is read in between; the mixer list is waited for once it is in.
    ASSERT_TRUE(log.waitFor(LogLevel::TRACE, "Returning"));
    audio.timeOutTheHeldAnswersWait();
    EXPECT_EQ(running.get(), 0);
    // Released only after the result is in, so the late answer arrives when no wait is open for
    // it.
    audio.unit.releaseHeldAnswers();
    EXPECT_EQ(findingLines(log), std::vector<std::string>{"Exit: Finding Mode (Before Sample Rate)"});
}

TEST(SysEx1AudioModes, ALateReadEndsWithItsGroupsExitLineAndNothingWritten) {
    struct Case {
        std::string name;
        AudioModel model;
        int rate;
        bool setup;
        Fault fault;
        std::string exitLine;
    };
    // passingFirst(n) lets n answers of the held kind through and holds the next one: 7 holds
    // input 8, 4 holds input 5 and 2 holds input 3. Detection and set-up alike end with 0 and
    // their group's one exit line.
    const std::vector<Case> cases{
        // Mixer 1's inputs 7 and 8 are a group of their own, with the exit number of inputs 4 to 6.
        {"mixer 1 input 8", AudioModel::FourPort, lowRateCode, false,
         Fault::holdAnswer({getMixerInput, 1}).passingFirst(7), "Exit 3: Finding Mode (Low Sample Rates)"},
        {"mixer 1 input 5", AudioModel::FourPort, lowRateCode, false,
         Fault::holdAnswer({getMixerInput, 1}).passingFirst(4), "Exit 3: Finding Mode (Low Sample Rates)"},
        // Mixer 3's inputs 1 to 3 are waited 3 first.
        {"mixer 3 input 3 in the set-up", AudioModel::TwoPort, highRateCode, true,
         Fault::holdAnswer({getMixerInput, 3}).passingFirst(2), "Exit 4: Finding Mode (High Sample Rates)"},
        {"patchbay block 1", AudioModel::TwoPort, lowRateCode, true, Fault::holdAnswer({getPatchbay, 1}),
         "Exit 1: Finding Mode (Low Sample Rates)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedLog log;
        AudioUnit audio(c.model);
        // Every case starts from mode 1's layout, and the set-up cases ask for mode 2.
        audio.apply(modeLayoutRow(c.model, c.rate, 1));
        audio.unit.injectFault(c.fault);
        Running<int> running([&] {
            // setupMode's bool becomes an int, so both kinds of case report failure as 0.
            return c.setup ? static_cast<int>(audio.setupMode(2)) : audio.detect();
        });
        audio.timeOutTheHeldAnswersWait();
        EXPECT_EQ(running.get(), 0);
        audio.unit.releaseHeldAnswers();
        EXPECT_EQ(findingLines(log), std::vector<std::string>{c.exitLine});
        // Even the set-up cases write nothing, because the late read comes before any write.
        EXPECT_EQ(audio.writesReceived(), 0u);
    }
}

// A mode 1 set-up on the four-port model at the low rate, starting from the base layout. Mixer 3's
// outputs 1 to 3 are acknowledged and output 4's acknowledgement is held, so the writes stop at
// group 10 with false.
TEST(SysEx1AudioModes, ALateAcknowledgementStopsTheModeSetupAtItsGroup) {
    RecordedLog log;
    AudioUnit audio(AudioModel::FourPort);
    audio.apply(baseLayoutRow(AudioModel::FourPort, lowRateCode));
    const auto before = audio.unit.store().mixer;
    // Mixer 3's outputs 1 to 3 pass; output 4 is held.
    audio.unit.injectFault(Fault::holdAnswer({setMixerOutput, 3}).passingFirst(3));
    Running<bool> running([&] { return audio.setupMode(1); });
    audio.timeOutTheHeldAnswersWait();
    EXPECT_FALSE(running.get());
    audio.unit.releaseHeldAnswers();
    EXPECT_TRUE(log.contains(LogLevel::INFO, "Setting 10: Setting Mode (Low Sample Rates)"));

    // Groups 1 to 9 written, group 10 sent, nothing later.
    EXPECT_EQ(audio.unit.receivedWith(setPatchbay).size(), 3u);
    // Nine output writes and sixteen input writes went out, eight for each of mixers 1 and 2;
    // nothing was sent after the held write.
    EXPECT_EQ(audio.unit.receivedWith(setMixerOutput).size(), 9u);
    EXPECT_EQ(audio.unit.receivedWith(setMixerInput).size(), 16u);
    const auto after = audio.unit.store();
    // Inputs 1 to 8 of mixers 1 and 2 each take the (port, channel) at their own position in this
    // pattern.
    const std::vector<std::pair<int, int>> pattern{{1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 1}, {3, 2}, {3, 3}, {3, 4}};
    for (int mixer : {1, 2}) {
        for (int input = 1; input <= 8; ++input) {
            const auto& written = after.mixer.inputs.at({mixer, input});
            EXPECT_EQ(std::pair(static_cast<int>(written.sourcePort), static_cast<int>(written.sourceChannel)),
                      pattern[static_cast<std::size_t>(input - 1)])
                << "mixer " << mixer << " input " << input;
        }
    }
    // Mixer 3's inputs keep what the base layout gave them.
    for (int input = 1; input <= 8; ++input) {
        EXPECT_EQ(after.mixer.inputs.at({3, input}).sourceChannel, before.inputs.at({3, input}).sourceChannel);
        EXPECT_EQ(after.mixer.inputs.at({3, input}).sourcePort, before.inputs.at({3, input}).sourcePort);
    }
    EXPECT_EQ(after.audio.patchbays.at(1).at(7).inputAudioPort, 2); // block 1, group 1
    EXPECT_EQ(after.audio.patchbays.at(2).at(7).inputAudioPort, 1); // block 2, group 5
}

// A held acknowledgement fails the base set-up with its exit line and names the writes
// acknowledged before the time-out: none when the mixer config's is held, SetMixerConfig when the
// mixer ports' is held.
TEST(SysEx1AudioModes, ALateBaseAcknowledgementNamesWhatWasConfirmed) {
    struct Case {
        std::uint16_t held;
        std::string confirmed;
    };
    for (const auto& c : {Case{setMixerConfig, "none"}, Case{setMixerPorts, "SetMixerConfig"}}) {
        SCOPED_TRACE(c.confirmed);
        RecordedLog log;
        AudioUnit audio(AudioModel::TwoPort);
        audio.apply(rateRow(lowRateCode));
        audio.unit.injectFault(Fault::holdAnswer({c.held}));
        Running<bool> running([&] { return audio.setupBase(); });
        audio.timeOutTheHeldAnswersWait();
        EXPECT_FALSE(running.get());
        audio.unit.releaseHeldAnswers();
        EXPECT_TRUE(log.contains(LogLevel::INFO, "Exit: Setting base failed (Low Sample Rate)"));
        EXPECT_TRUE(log.contains(LogLevel::INFO, "Base writes acknowledged before the time-out: " + c.confirmed +
                                                     "; the others were sent"));
        // The four writes were in flight together: all went out, after the five reads (mixer
        // list, both ports, model and format).
        EXPECT_TRUE(audio.unit.waitForReceived(9, patience));
        // One set-audio-port write went out for each port.
        EXPECT_EQ(audio.unit.receivedWith(setAudioPort).size(), 2u);
    }
}

} // namespace
