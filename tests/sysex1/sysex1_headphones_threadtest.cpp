// The headphone status and the base, headphone and output set-ups of a first-generation unit
// against the simulated unit, started from the layouts of SimulatedSysEx1HeadphoneLayouts.h:
// round trips at a low and a high rate, what the status tells apart, the refusals before the
// first write, and time-outs at chosen steps (what stays written, what is stored).

#include "SysEx1TestSupport.h"

#include "support/SimulatedSysEx1HeadphoneLayouts.h"

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

using Device = SysEx1Device;
using Fault = SimulatedSysEx1Unit::Fault;
using Store = SimulatedSysEx1Unit::Store;

constexpr std::uint16_t getScene = 0x406A;
constexpr std::uint16_t getMixerOutput = 0x4056;

// The unit as a headphone model ("sound-0012") in a start state.
void startAs(SimulatedSysEx1Unit& unit, HeadphoneStart start) {
    unit.changeStore([start](Store& store) {
        store.info[3] = "sound-0012";
        applyHeadphoneStart(store, start);
    });
}

// Block 3's entries as (port, channel).
std::vector<std::pair<int, int>> block3(const Store& store) {
    std::vector<std::pair<int, int>> entries;
    for (const auto& entry : store.audio.patchbays.at(3)) {
        entries.emplace_back(entry.inputAudioPort, entry.inputChannel);
    }
    return entries;
}

// Entries 0-11 fed from the scene's channels 1 to `fed`, the rest up to 11 cleared.
std::vector<std::pair<int, int>> fedFrom(int scene, int fed) {
    std::vector<std::pair<int, int>> entries;
    for (int j = 0; j < 12; ++j) {
        entries.emplace_back(j < fed ? scene : 0, j < fed ? j + 1 : 0);
    }
    return entries;
}

std::vector<std::pair<int, int>> firstTwelve(const Store& store) {
    auto entries = block3(store);
    entries.resize(12);
    return entries;
}

class SysEx1HeadphonesTest : public SysEx1UnitTest {
protected:
    std::size_t sentWith(std::uint16_t command) const { return unit.receivedWith(command).size(); }
};

TEST_F(SysEx1HeadphonesTest, LowRateRoundTripUnderSceneB) {
    startAs(unit, {HeadphoneLayout::NotBase, 6, 2});
    EXPECT_EQ(valueOf(device.GetHeadphoneSetupStatus()), 1);

    EXPECT_TRUE(valueOf(device.SetupBase()));
    auto store = unit.store();
    for (int port : {1, 2}) {
        EXPECT_EQ(store.audio.ports.at(port).inputChannelCount, 14) << port;
        EXPECT_EQ(store.audio.ports.at(port).outputChannelCount, 2) << port;
    }
    EXPECT_EQ(store.mixer.ports.at(2), (std::array<int, 3>{3, 10, 2}));
    EXPECT_EQ(store.mixer.ports.at(0), (std::array<int, 3>{1, 10, 6})); // the others as read
    EXPECT_EQ(store.mixer.config, 2);
    EXPECT_EQ(firstTwelve(store), fedFrom(2, 12));
    EXPECT_EQ(block3(store).at(12), (std::pair{3, 29})); // entries past the pair as read
    EXPECT_TRUE(store.mixer.outputs.at({3, 1}).sources.empty());
    EXPECT_TRUE(store.mixer.outputs.at({3, 2}).sources.empty());
    // Stored twice: by the output set-up and by the base set-up after it.
    EXPECT_EQ(store.savedScenes, (std::vector<int>{2, 2}));
    EXPECT_EQ(store.saves(), 2);
    EXPECT_EQ(valueOf(device.GetHeadphoneSetupStatus()), 2);

    EXPECT_TRUE(valueOf(device.SetupHeadphones()));
    store = unit.store();
    EXPECT_EQ(firstTwelve(store), fedFrom(2, 10));
    for (int input = 1; input <= 10; ++input) {
        EXPECT_EQ(store.mixer.inputs.at({3, input}).sourcePort, 2) << input;
        EXPECT_EQ(store.mixer.inputs.at({3, input}).sourceChannel, input) << input;
    }
    EXPECT_EQ(store.mixer.outputs.at({3, 1}).sources, ByteVector{11});
    EXPECT_EQ(store.mixer.outputs.at({3, 2}).sources, ByteVector{12});
    EXPECT_EQ(store.saves(), 3);
    EXPECT_EQ(valueOf(device.GetHeadphoneSetupStatus()), 3);

    EXPECT_TRUE(valueOf(device.SetupOutputs()));
    EXPECT_EQ(firstTwelve(unit.store()), fedFrom(2, 12));
    EXPECT_EQ(valueOf(device.GetHeadphoneSetupStatus()), 2);
}

TEST_F(SysEx1HeadphonesTest, HighRateFeedsThePairFromThePatchbayOnly) {
    startAs(unit, {HeadphoneLayout::Headphones, 7, 1});
    // Mixer 3 is not looked at: the headphones layout is not told at a high rate.
    EXPECT_EQ(valueOf(device.GetHeadphoneSetupStatus()), 0);
    EXPECT_EQ(sentWith(getMixerOutput), 0u);

    EXPECT_FALSE(valueOf(device.SetupHeadphones()));
    EXPECT_EQ(sentWith(setMixerInput) + sentWith(setMixerOutput) + sentWith(setPatchbay), 0u);
    EXPECT_EQ(log.matching(LogLevel::ERROR, "SetupHeadphones: mixer 3 feeds the headphones at low rates only").size(),
              1u);

    EXPECT_TRUE(valueOf(device.SetupOutputs()));
    EXPECT_EQ(sentWith(setPatchbay), 1u);
    EXPECT_EQ(sentWith(setMixerOutput), 0u);
    const auto store = unit.store();
    EXPECT_EQ(firstTwelve(store), fedFrom(1, 12));
    EXPECT_EQ(store.mixer.outputs.at({3, 1}).sources, ByteVector{11}); // left as it was
    EXPECT_TRUE(store.savedScenes.empty());
    EXPECT_EQ(store.saves(), 0);
    EXPECT_EQ(valueOf(device.GetHeadphoneSetupStatus()), 2);
}

TEST_F(SysEx1HeadphonesTest, HighRateBaseSkipsTheMixer) {
    startAs(unit, {HeadphoneLayout::NotBase, 7, 1});
    EXPECT_TRUE(valueOf(device.SetupBase()));
    EXPECT_EQ(sentWith(setAudioPort), 2u);
    EXPECT_EQ(sentWith(setMixerConfig) + sentWith(setMixerPorts) + sentWith(setMixerOutput), 0u);
    EXPECT_EQ(sentWith(setPatchbay), 1u);
    // The output set-up stores nothing at a high rate; the base set-up stores once after it.
    EXPECT_EQ(unit.store().saves(), 1);
    EXPECT_EQ(valueOf(device.GetHeadphoneSetupStatus()), 2);
}

TEST_F(SysEx1HeadphonesTest, StatusTellsTheLayouts) {
    struct Case {
        const char* name;
        HeadphoneStart start;
        std::function<void(Store&)> change;
        int status;
    };
    const auto noChange = [](Store&) {};
    const std::vector<Case> cases{
        {"headphones, low", {HeadphoneLayout::Headphones, 6, 1}, noChange, 3},
        {"outputs under scene 3, low", {HeadphoneLayout::Outputs, 6, 3}, noChange, 2},
        {"outputs under scene 3, high", {HeadphoneLayout::Outputs, 7, 3}, noChange, 2},
        {"base only", {HeadphoneLayout::Base, 6, 1}, noChange, 0},
        // Block 3 as preset: entries 11 and 12 from port 3, not from the scene.
        {"base only, high", {HeadphoneLayout::Base, 7, 1}, noChange, 0},
        {"outputs, but entry 11 from channel 5", {HeadphoneLayout::Outputs, 6, 1},
         [](Store& s) { s.audio.patchbays[3][10].inputChannel = 5; }, 0},
        {"not in the base", {HeadphoneLayout::NotBase, 6, 1}, noChange, 1},
        {"port 2 at 14 in / 4 out", {HeadphoneLayout::Outputs, 6, 1},
         [](Store& s) { s.audio.ports[2].outputChannelCount = 4; }, 1},
        {"outputs, but a source on mixer 3 output 2", {HeadphoneLayout::Outputs, 6, 1},
         [](Store& s) { s.mixer.outputs[{3, 2}].sources = {5}; }, 0},
        {"outputs under another scene", {HeadphoneLayout::Outputs, 6, 1}, [](Store& s) { s.scene = 2; }, 0},
        {"headphones, but output 1 has two sources", {HeadphoneLayout::Headphones, 6, 1},
         [](Store& s) { s.mixer.outputs[{3, 1}].sources = {11, 5}; }, 0},
        {"headphones, but only two mixers", {HeadphoneLayout::Headphones, 6, 1},
         [](Store& s) { s.mixer.ports.resize(2); }, 0},
        {"headphones, but mixer 3 has 8 inputs", {HeadphoneLayout::Headphones, 6, 1},
         [](Store& s) { s.mixer.ports[2][1] = 8; }, 0},
        {"outputs, but block 3 holds 11 entries", {HeadphoneLayout::Outputs, 6, 1},
         [](Store& s) { s.audio.patchbays[3].resize(11); }, 0},
        // Entries past the ten the unit holds read as cleared: the record's list holds sixteen.
        {"headphones, low, block 3 holds 10 entries", {HeadphoneLayout::Headphones, 6, 1},
         [](Store& s) { s.audio.patchbays[3].resize(10); }, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SysEx1DeviceAndUnit fresh;
        startAs(fresh.unit, c.start);
        fresh.unit.changeStore(c.change);
        EXPECT_EQ(valueOf(fresh.device->GetHeadphoneSetupStatus()), c.status);
    }
}

TEST_F(SysEx1HeadphonesTest, StatusDumpsWhatItRead) {
    startAs(unit, {HeadphoneLayout::Headphones, 6, 1});
    unit.changeStore([](Store& s) {
        s.mixer.ports.resize(2);
        s.audio.patchbays[3].resize(10); // the list the dump counts still holds sixteen
    });
    EXPECT_EQ(valueOf(device.GetHeadphoneSetupStatus()), 0);
    const auto dumps = log.matching(LogLevel::INFO, "Headphones Gets (Low Sample Rates):");
    ASSERT_EQ(dumps.size(), 1u);
    // Mixer 3's lines are left out when the unit lists no mixer 3.
    EXPECT_EQ(dumps[0], "Headphones Gets (Low Sample Rates):\n"
                        "  audioUSB1.inputChannelCount: 14\n"
                        "  audioUSB1.outputChannelCount: 2\n"
                        "  audioUSB2.inputChannelCount: 14\n"
                        "  audioUSB2.outputChannelCount: 2\n"
                        "  mixerPortsConfig.size(): 2\n"
                        "  audioPatch.patchBlocks.size(): 16\n"
                        "  audioPatch.patchBlocks[10].inputChannel: 0\n"
                        "  audioPatch.patchBlocks[10].inputAudioPort: 0\n"
                        "  audioPatch.patchBlocks[11].inputChannel: 0\n"
                        "  audioPatch.patchBlocks[11].inputAudioPort: 0\n"
                        "  mixerOut1Patch.mixerOutputs.size(): 1\n"
                        "  mixerOut2Patch.mixerOutputs.size(): 1");
    EXPECT_TRUE(log.contains(LogLevel::INFO, "  mixerOut1Patch.mixerOutputs[0]: 11"));
    EXPECT_TRUE(log.contains(LogLevel::INFO, "  mixerOut2Patch.mixerOutputs[0]: 12"));
}

// Every field of the records the set-ups may write, and what the unit stored, as plain values.
struct SetupRecords {
    std::map<int, std::tuple<int, int, int>> audioPorts; // (setting, outputs, inputs)
    std::map<int, std::vector<std::tuple<int, int, int>>> patchbays; // (entry id, channel, port)
    int mixerConfig = 0;
    std::vector<std::array<int, 3>> mixerPorts;
    std::map<std::pair<int, int>, std::pair<int, int>> mixerInputs; // (port, channel)
    std::map<std::pair<int, int>, std::pair<ByteVector, ByteVector>> mixerOutputs; // (sources, name)
    std::vector<int> savedScenes, saveRestoreCodes;
};

SetupRecords setupRecordsOf(const Store& s) {
    SetupRecords r;
    for (const auto& [port, p] : s.audio.ports) {
        r.audioPorts[port] = {p.portSetting, p.outputChannelCount, p.inputChannelCount};
    }
    for (const auto& [block, entries] : s.audio.patchbays) {
        for (const auto& e : entries) {
            r.patchbays[block].emplace_back(e.entryId, e.inputChannel, e.inputAudioPort);
        }
    }
    r.mixerConfig = s.mixer.config;
    r.mixerPorts = s.mixer.ports;
    for (const auto& [key, input] : s.mixer.inputs) {
        r.mixerInputs[key] = {input.sourcePort, input.sourceChannel};
    }
    for (const auto& [key, output] : s.mixer.outputs) {
        r.mixerOutputs[key] = {output.sources, output.name};
    }
    r.savedScenes = s.savedScenes;
    r.saveRestoreCodes = s.saveRestoreCodes;
    return r;
}

// Mixer 3's outputs 1 and 2 fed by these sources; a write names every output "Mix".
void feedOutputs(SetupRecords& r, const ByteVector& left, const ByteVector& right) {
    r.mixerOutputs.at({3, 1}) = {left, ByteVector{77, 105, 120}};
    r.mixerOutputs.at({3, 2}) = {right, ByteVector{77, 105, 120}};
}

// Block 3's entries 1 to 12: entry j from (port, j + 1) for the first `fed`, then (0, 0).
void feedPair(SetupRecords& r, int port, int fed) {
    for (int j = 0; j < 12; ++j) {
        std::get<1>(r.patchbays.at(3).at(j)) = j < fed ? j + 1 : 0;
        std::get<2>(r.patchbays.at(3).at(j)) = j < fed ? port : 0;
    }
}

// After each set-up the records equal the ones before with exactly its own fields changed: the
// rest of block 3, the other mixers, inputs and outputs and the ports' settings stay as read.
TEST_F(SysEx1HeadphonesTest, EachSetUpChangesOnlyItsOwnRecords) {
    struct Case {
        const char* name;
        HeadphoneStart start;
        std::function<void(Store&)> prepare;
        std::function<bool(Device&)> run;
        std::function<void(SetupRecords&)> change;
    };
    const auto noChange = [](Store&) {};
    const auto sceneThree = [](Store& s) { s.scene = 3; };
    const auto base = [](Device& d) { return d.SetupBase().get(); };
    const auto headphones = [](Device& d) { return d.SetupHeadphones().get(); };
    const auto outputs = [](Device& d) { return d.SetupOutputs().get(); };
    const std::vector<Case> cases{
        // Mixer 3 starts with neither of its base counts, so each count the base writes shows.
        {"base at a low rate under scene 2", {HeadphoneLayout::NotBase, 6, 2},
         [](Store& s) { s.mixer.ports.at(2) = {3, 7, 4}; }, base,
         [](SetupRecords& r) {
             for (int port : {1, 2}) {
                 std::get<1>(r.audioPorts.at(port)) = 2;
                 std::get<2>(r.audioPorts.at(port)) = 14;
             }
             r.mixerConfig = 2;
             r.mixerPorts.at(2) = {3, 10, 2};
             feedPair(r, 2, 12);
             feedOutputs(r, {}, {});
             r.savedScenes.insert(r.savedScenes.end(), {2, 2});
             r.saveRestoreCodes.insert(r.saveRestoreCodes.end(), {1, 1});
         }},
        {"headphones at a low rate under scene 2", {HeadphoneLayout::Base, 6, 2}, noChange, headphones,
         [](SetupRecords& r) {
             feedPair(r, 2, 10);
             for (int input = 1; input <= 10; ++input) {
                 r.mixerInputs.at({3, input}) = {2, input};
             }
             feedOutputs(r, {11}, {12});
             r.savedScenes.push_back(2);
             r.saveRestoreCodes.push_back(1);
         }},
        {"outputs at a low rate under scene 3", {HeadphoneLayout::Headphones, 6, 1}, sceneThree, outputs,
         [](SetupRecords& r) {
             feedPair(r, 3, 12);
             feedOutputs(r, {}, {});
             r.savedScenes.push_back(3);
             r.saveRestoreCodes.push_back(1);
         }},
        {"outputs at a high rate under scene 3", {HeadphoneLayout::Headphones, 7, 1}, sceneThree, outputs,
         [](SetupRecords& r) { feedPair(r, 3, 12); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SysEx1DeviceAndUnit fresh;
        startAs(fresh.unit, c.start);
        fresh.unit.changeStore(c.prepare);
        auto expected = setupRecordsOf(fresh.unit.store());
        c.change(expected);
        EXPECT_TRUE(c.run(*fresh.device));
        const auto after = setupRecordsOf(fresh.unit.store());
        EXPECT_EQ(after.audioPorts, expected.audioPorts);
        EXPECT_EQ(after.patchbays, expected.patchbays);
        EXPECT_EQ(after.mixerConfig, expected.mixerConfig);
        EXPECT_EQ(after.mixerPorts, expected.mixerPorts);
        EXPECT_EQ(after.mixerInputs, expected.mixerInputs);
        EXPECT_EQ(after.mixerOutputs, expected.mixerOutputs);
        EXPECT_EQ(after.savedScenes, expected.savedScenes);
        EXPECT_EQ(after.saveRestoreCodes, expected.saveRestoreCodes);
    }
}

TEST_F(SysEx1HeadphonesTest, RefusedBeforeTheFirstWrite) {
    // A block 3 that cannot hold the pair: writing its 11 entries would answer true for a pair never written.
    startAs(unit, {HeadphoneLayout::Base, 6, 1});
    unit.changeStore([](Store& s) { s.audio.patchbays[3].resize(11); });
    EXPECT_FALSE(valueOf(device.SetupOutputs()));
    EXPECT_FALSE(valueOf(device.SetupHeadphones()));
    EXPECT_EQ(sentWith(setMixerInput) + sentWith(setMixerOutput) + sentWith(setPatchbay), 0u);
    EXPECT_EQ(log.matching(LogLevel::ERROR, "patchbay block 3 holds 11 entries, fewer than the 12").size(), 2u);

    // The base set-up's own check: a unit without mixer 3.
    unit.changeStore([](Store& s) { s.mixer.ports.resize(2); });
    EXPECT_FALSE(valueOf(device.SetupBase()));
    EXPECT_EQ(sentWith(setAudioPort), 0u);
    EXPECT_EQ(log.matching(LogLevel::ERROR, "SetupBase: the unit reports 2 mixers").size(), 1u);
    EXPECT_TRUE(unit.store().saveRestoreCodes.empty());
}

TEST_F(SysEx1HeadphonesTest, BaseWhoseOutputSetUpFailsStoresNothing) {
    startAs(unit, {HeadphoneLayout::NotBase, 6, 1});
    unit.changeStore([](Store& s) { s.audio.patchbays[3].resize(11); });
    EXPECT_FALSE(valueOf(device.SetupBase()));
    const auto store = unit.store();
    // The base's writes stay (running it again completes the set-up); nothing is stored.
    EXPECT_EQ(store.audio.ports.at(1).inputChannelCount, 14);
    EXPECT_EQ(store.mixer.ports.at(2), (std::array<int, 3>{3, 10, 2}));
    EXPECT_TRUE(store.savedScenes.empty());
    EXPECT_TRUE(store.saveRestoreCodes.empty());
}

TEST_F(SysEx1HeadphonesTest, AMixerInputNotAcknowledgedLetsTheOthersGoButFails) {
    startAs(unit, {HeadphoneLayout::Base, 6, 2});
    unit.injectFault(Fault::holdAnswer({setMixerInput}).passingFirst(3));
    Running<bool> running([&] { return device.SetupHeadphones().get(); });
    ASSERT_TRUE(unit.waitForHeldAnswers(1, patience));
    both.clock.advance(Device::innerWait);
    EXPECT_FALSE(running.get());
    unit.releaseHeldAnswers();

    EXPECT_EQ(log.textsAt(LogLevel::ERROR), std::vector<std::string>{"Unable to set mixer input 4"});
    const auto store = unit.store();
    EXPECT_EQ(sentWith(setMixerInput), 10u);
    for (int input = 5; input <= 10; ++input) {
        EXPECT_EQ(store.mixer.inputs.at({3, input}).sourcePort, 2) << input;
    }
    EXPECT_EQ(store.mixer.outputs.at({3, 1}).sources, ByteVector{11});
    EXPECT_EQ(firstTwelve(store), fedFrom(2, 10));
    EXPECT_TRUE(store.savedScenes.empty());
    EXPECT_EQ(store.saves(), 0);
}

TEST_F(SysEx1HeadphonesTest, LateAnswersEndWithTheirLine) {
    struct Case {
        const char* name;
        HeadphoneStart start;
        std::uint16_t held;
        int passing; // matching requests answered before the held one
        std::function<int(Device&)> call;
        int answer;
        const char* line;
        int saves; // stores made before the late answer
        // Reads in flight beside the held one that the moved clock may also catch under load.
        std::vector<std::string> alsoLate = {};
    };
    const auto status = [](Device& d) { return d.GetHeadphoneSetupStatus().get(); };
    const auto base = [](Device& d) { return d.SetupBase().get() ? 1 : 0; };
    const auto outputs = [](Device& d) { return d.SetupOutputs().get() ? 1 : 0; };
    const auto headphones = [](Device& d) { return d.SetupHeadphones().get() ? 1 : 0; };
    const HeadphoneStart low{HeadphoneLayout::Base, 6, 1};
    const HeadphoneStart high{HeadphoneLayout::Base, 7, 1};
    const std::vector<Case> cases{
        {"status: the scene", low, getScene, 0, status, 0, "Timeout while waiting for Gets1", 0},
        {"status: port 1 at a high rate", high, 0x4042, 1, status, 0, "Timeout while waiting for Gets2 - high samples", 0},
        {"status: mixer 3 output 2 at a low rate", low, getMixerOutput, 1, status, 0,
         "Timeout while waiting for Gets2 - Low samples", 0},
        {"base: port 1", low, 0x4042, 0, base, 0, "Timeout while waiting for Gets1", 0},
        {"base: port 2", low, 0x4042, 1, base, 0, "Timeout while waiting for Gets2", 0,
         {"Timeout while waiting for ModelNumber", "Timeout while waiting for GetAudioGlobalParm or GetAudioConfigInfo"}},
        {"base: port 1's write", low, setAudioPort, 0, base, 0, "Timeout while waiting for Sets1", 0},
        {"base: port 2's write", low, setAudioPort, 1, base, 0, "Timeout while waiting for Sets2", 0},
        {"base: mixer configuration", low, setMixerConfig, 0, base, 0, "Timeout while waiting for Sets3", 0},
        {"base: mixer counts", low, setMixerPorts, 0, base, 0, "Timeout while waiting for Sets4", 0},
        {"outputs: the scene", low, getScene, 0, outputs, 0, "Timeout while waiting for Get1", 0},
        {"outputs: output 1's read", low, getMixerOutput, 0, outputs, 0,
         "Timeout while waiting for GetMixerOutputParm", 0},
        {"outputs: output 2's write", low, setMixerOutput, 1, outputs, 0, "Timeout while waiting for setOut2Future", 0},
        {"outputs: block 3's write", low, setPatchbay, 0, outputs, 0, "Timeout while waiting for setAudioFuture", 1},
        {"headphones: output 1's write", low, setMixerOutput, 0, headphones, 0,
         "Timeout while waiting for setOut1Future", 0},
    };
    // The held answer is the last request sent before the wait that fails, so every answer
    // awaited before it has come when the clock moves; only the sample rate's reads (the model
    // code, then the rate) beside port 2's read may still be on their way.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedLog caseLog;
        SysEx1DeviceAndUnit fresh;
        startAs(fresh.unit, c.start);
        fresh.unit.injectFault(Fault::holdAnswer({c.held}).passingFirst(c.passing));
        Running<int> running([&] { return c.call(*fresh.device); });
        ASSERT_TRUE(fresh.unit.waitForHeldAnswers(1, patience));
        fresh.clock.advance(Device::innerWait);
        EXPECT_EQ(running.get(), c.answer);
        fresh.unit.releaseHeldAnswers();
        auto lines = caseLog.textsAt(LogLevel::ERROR);
        if (lines.size() == 2 && std::find(c.alsoLate.begin(), c.alsoLate.end(), lines.front()) != c.alsoLate.end()) {
            lines.erase(lines.begin());
        }
        EXPECT_EQ(lines, std::vector<std::string>{c.line});
        EXPECT_EQ(fresh.unit.store().saves(), c.saves);
    }
}

} // namespace
