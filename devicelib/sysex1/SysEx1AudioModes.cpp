// Audio-mode detection and the audio set-ups of a first-generation audio interface: Tonra2Mode
// and Tonra4Mode tell which fixed mode the unit's routing is in, SetupTonra2Base and
// SetupTonra4Base write the base layout, SetupTonra2Mode and SetupTonra4Mode write a mode. Each
// walks the rows of SysEx1AudioModeTables.h: reads in groups (sent together, waited in the row's
// order), checks, then writes in groups. Everything runs on the caller's thread; every wait is
// the device's inner wait. A failed read leaves the unit untouched; every check that can refuse
// runs before the first write. Nothing is rolled back: a set-up writes absolute values, so running
// it again completes it.
// Wait budget: a unit that answers each request just within 500 ms could hold the device call
// worker for the whole count (75 waits for the four-port mode set-up at a low rate, about 38 s),
// but each procedure stops at its first late wait, so a silent unit holds it about 1 s (the
// sample rate's one late inner wait and one more).

#include "sysex1/SysEx1Device.h"
#include "sysex1/SysEx1Waits.h"

#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "sysex1/SysEx1AudioModeTables.h"
#include "sysex1/SysEx1Wire.h"

namespace Quorvane {

using namespace AudioModes;

namespace {

std::string findingLine(const char* what, Rate rate) {
    return std::string(what) + ": Finding Mode (" + rateWord(rate) + " Sample Rates)";
}

// The unit's mixers as the base test and the base set-up see them: at least three, or none usable.
constexpr std::size_t mixersOfTheBase = 3;

} // namespace

// What one procedure has asked of the unit and what came back.
class SysEx1Device::AudioModeRun {
public:
    explicit AudioModeRun(SysEx1Device& device) : device(device) {}

    // The start group: mixer list, both USB audio ports, the sample rate, waited in that order
    // but the rate second. Nothing when any is late.
    struct Basics {
        int rateCode = 0;
        std::array<AudioPortParm, 2> ports{};
        std::vector<MixerPortParm> mixers;
    };
    std::optional<Basics> readBasics() {
        auto mixers = device.GetMixerPortsConfig();
        auto port1 = device.GetAudioPortParm(1);
        auto port2 = device.GetAudioPortParm(2);
        auto rate = device.AudioSampleRate();
        if (!readyWithin(device.deviceWait, mixers) || !readyWithin(device.deviceWait, rate) ||
            !readyWithin(device.deviceWait, port1) || !readyWithin(device.deviceWait, port2)) {
            return std::nullopt;
        }
        return Basics{rate.get(), {port1.get(), port2.get()}, mixers.get()};
    }

    // The read groups in turn; false after the exit line of the first group with a late record.
    bool read(const std::vector<ReadGroup>& groups, Rate rate) {
        for (const auto& group : groups) {
            for (const auto& record : group.requests) {
                send(record);
            }
            for (std::size_t i = 0; i < group.requests.size(); ++i) {
                const auto position = group.waitOrder.empty() ? i : static_cast<std::size_t>(group.waitOrder[i]);
                if (!arrived(group.requests.at(position))) {
                    makeLogLine(LogLevel::INFO)
                        << findingLine(("Exit " + std::to_string(group.exitNumber)).c_str(), rate) << "\n";
                    return false;
                }
            }
        }
        return true;
    }

    // Every record read, once all groups have passed. A failed reply throws to the caller.
    void takeRecords() {
        for (auto& [number, future] : pendingBlocks) {
            blocks[number] = future.get();
        }
        for (auto& [key, future] : pendingOutputs) {
            outputs[key] = future.get();
        }
        for (auto& [key, future] : pendingInputs) {
            inputs[key] = future.get();
        }
    }

    // The write groups in turn, each record as edited; false after the setting line of the
    // first group with an acknowledgement that did not come. Answers do not change the result.
    bool write(const std::vector<WriteGroup>& groups, Rate rate) {
        for (const auto& group : groups) {
            std::vector<std::future<bool>> acknowledgements;
            for (const auto& record : group.writes) {
                acknowledgements.push_back(sendWrite(record));
            }
            for (auto& acknowledgement : acknowledgements) {
                if (!readyWithin(device.deviceWait, acknowledgement)) {
                    makeLogLine(LogLevel::INFO) << "Setting " << group.settingNumber << ": Setting Mode ("
                                                << rateWord(rate) << " Sample Rates)\n";
                    return false;
                }
            }
            for (auto& acknowledgement : acknowledgements) {
                (void)acknowledgement.get();
            }
        }
        return true;
    }

    std::map<int, AudioPatchbayParm> blocks;
    std::map<std::pair<int, int>, MixerOutputParm> outputs;
    std::map<std::pair<int, int>, MixerInputParm> inputs;

    Source inputOf(int mixer, int number) const {
        const auto& parm = inputs.at({mixer, number});
        return {parm.sourcePort, parm.sourceChannel};
    }
    Source entryOf(int blockNumber, std::size_t entry) const {
        const auto& parm = blocks.at(blockNumber).patchBlocks.at(entry);
        return {parm.inputAudioPort, parm.inputChannel};
    }
    // The output's first source, when it has one.
    std::optional<int> firstSource(int mixer, int number) const {
        const auto& sources = outputs.at({mixer, number}).mixerOutputs;
        return sources.empty() ? std::nullopt : std::optional<int>(sources.front());
    }
    // Output k of the mixer carries the output number k and the first source k.
    bool outputCarriesItsNumber(int mixer, int number) const {
        return outputs.at({mixer, number}).mixerOutput == number && firstSource(mixer, number) == number;
    }

private:
    void send(const RecordRef& record) {
        switch (record.kind) {
        case RecordKind::Block:
            pendingBlocks[record.number] = device.GetAudioPatchbayParm(record.number);
            break;
        case RecordKind::Output:
            pendingOutputs[{record.mixer, record.number}] = device.GetMixerOutputParm(record.mixer, record.number);
            break;
        case RecordKind::Input:
            pendingInputs[{record.mixer, record.number}] = device.GetMixerInputParm(record.mixer, record.number);
            break;
        }
    }
    bool arrived(const RecordRef& record) {
        switch (record.kind) {
        case RecordKind::Block:
            return readyWithin(device.deviceWait, pendingBlocks.at(record.number));
        case RecordKind::Output:
            return readyWithin(device.deviceWait, pendingOutputs.at({record.mixer, record.number}));
        case RecordKind::Input:
            return readyWithin(device.deviceWait, pendingInputs.at({record.mixer, record.number}));
        }
        return false;
    }
    std::future<bool> sendWrite(const RecordRef& record) {
        switch (record.kind) {
        case RecordKind::Block:
            return device.SetAudioPatchbayParm(blocks.at(record.number));
        case RecordKind::Output:
            return device.SetMixerOutputParm(outputs.at({record.mixer, record.number}));
        case RecordKind::Input:
            return device.SetMixerInputParm(inputs.at({record.mixer, record.number}));
        }
        return {};
    }

    SysEx1Device& device;
    std::map<int, std::future<AudioPatchbayParm>> pendingBlocks;
    std::map<std::pair<int, int>, std::future<MixerOutputParm>> pendingOutputs;
    std::map<std::pair<int, int>, std::future<MixerInputParm>> pendingInputs;
};

namespace {

using Run = SysEx1Device::AudioModeRun;

bool passesBase(const BaseCounts& counts, const Run::Basics& basics) {
    if (basics.mixers.size() < mixersOfTheBase) {
        return false;
    }
    for (const auto& port : basics.ports) {
        if (port.inputChannelCount < counts.usbInputsAtLeast || port.outputChannelCount < counts.usbOutputsAtLeast) {
            return false;
        }
    }
    for (std::size_t m = 0; m < mixersOfTheBase; ++m) {
        if (basics.mixers[m].mixerInputCount != counts.mixers[m].inputs ||
            basics.mixers[m].mixerOutputCount != counts.mixers[m].outputs) {
            return false;
        }
    }
    return true;
}

// One INFO record: the counts the base test looked at. Mixer entries the list lacks are left out.
void logNotBase(const Run::Basics& basics, Rate rate) {
    std::ostringstream dump;
    dump << "Not Base (" << rateWord(rate) << " Sample Rates):\n";
    for (int port = 0; port < 2; ++port) {
        const auto& parm = basics.ports[static_cast<std::size_t>(port)];
        dump << "  audioUSB" << port + 1 << ".inputChannelCount: " << static_cast<int>(parm.inputChannelCount) << "\n";
        dump << "  audioUSB" << port + 1 << ".outputChannelCount: " << static_cast<int>(parm.outputChannelCount) << "\n";
    }
    dump << "  mixerPortsConfig.size(): " << basics.mixers.size() << "\n";
    for (std::size_t m = 0; m < mixersOfTheBase && m < basics.mixers.size(); ++m) {
        dump << "  mixerPortsConfig[" << m << "].mixerInputCount: " << static_cast<int>(basics.mixers[m].mixerInputCount)
             << "\n";
        dump << "  mixerPortsConfig[" << m << "].mixerOutputCount: "
             << static_cast<int>(basics.mixers[m].mixerOutputCount) << "\n";
    }
    makeLogLine(LogLevel::INFO) << dump.str();
}

bool routingMatches(const Run& run, const Routing& routing) {
    for (std::size_t j = 0; j < routing.block1.size(); ++j) {
        if (run.entryOf(1, j) != routing.block1[j] || run.entryOf(2, j) != routing.block2[j]) {
            return false;
        }
    }
    return true;
}

bool blocksEmpty(const Run& run, std::size_t entries) {
    for (std::size_t j = 0; j < entries; ++j) {
        if (run.entryOf(1, j) != Source{} || run.entryOf(2, j) != Source{}) {
            return false;
        }
    }
    return true;
}

bool mixerInputsAre(const Run& run, int mixer, const Sources& expected) {
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (run.inputOf(mixer, static_cast<int>(i) + 1) != expected[i]) {
            return false;
        }
    }
    return true;
}

bool mixer3OutputsCarryTheirNumbers(const Run& run, int count) {
    for (int k = 1; k <= count; ++k) {
        if (!run.outputCarriesItsNumber(3, k)) {
            return false;
        }
    }
    return true;
}

// The record, play1 and play2 flags of the mode test; each clearing writes its line with the
// input's position.
class ModeFlags {
public:
    explicit ModeFlags(Rate rate) : rate(rate) {}

    bool record = true;
    bool play1 = true;
    bool play2 = true;

    void clear(bool& flag, const char* line, std::size_t position) {
        flag = false;
        makeLogLine(LogLevel::INFO) << findingLine(line, rate) << ", " << position << "\n";
    }
    void testRecord(Source input, Source expected, std::size_t position) {
        if (record && input != expected) {
            clear(record, "Set false record", position);
        }
    }
    void testPlay(Source input, const ModeInputs& expected, std::size_t position) {
        if (!play1 && !play2) {
            return;
        }
        if (input.channel != expected.play1.at(position).channel) {
            play1 = false;
            clear(play2, "Set false play1 and play2", position);
            return;
        }
        if (play1 && input.port != expected.play1.at(position).port) {
            clear(play1, "Set false play1", position);
        }
        if (play2 && input.port != expected.play2.at(position).port) {
            clear(play2, "Set false play2", position);
        }
    }
    int result() const { return record ? 1 : play1 ? 2 : play2 ? 3 : 0; }

    const Rate rate;
};

// High rates and the two-port model's low layout A: routing and mixer 3's outputs must match,
// then mixer 3's inputs tell the mode.
int routedMode(const Run& run, const Routing& routing, const ModeInputs& inputs, Rate rate) {
    if (!routingMatches(run, routing) || !mixer3OutputsCarryTheirNumbers(run, 6)) {
        return 0;
    }
    ModeFlags flags(rate);
    for (std::size_t i = 0; i < inputs.record.size(); ++i) {
        const auto input = run.inputOf(3, static_cast<int>(i) + 1);
        flags.testRecord(input, inputs.record[i], i);
        flags.testPlay(input, inputs, i);
    }
    return flags.result();
}

// Mixers 1 and 2 feed output k from source k, for k = 1 and 2; false after the line that says why.
bool streamOutputsHold(const Run& run) {
    for (int k = 1; k <= 2; ++k) {
        const auto position = static_cast<std::size_t>(k - 1);
        const auto first1 = run.firstSource(1, k);
        const auto first2 = run.firstSource(2, k);
        if (!first1 || !first2) {
            makeLogLine(LogLevel::INFO) << findingLine("Set false stream1", Rate::Low) << ", " << position << "\n";
            return false;
        }
        if (*first1 != k || *first2 != k) {
            makeLogLine(LogLevel::INFO) << findingLine("Set false stream2", Rate::Low) << ", " << position << "\n";
            return false;
        }
    }
    return true;
}

// The two-port model's low layout B: stream (4) or not in the base layout (-1). Mixer 3's two
// read outputs must carry their own numbers and first sources, like every other mixer-3 output test.
int layoutBMode(const Run& run) {
    constexpr std::size_t zeroEntries = 6;
    const bool stream = mixerInputsAre(run, 1, layoutBInputs()) && mixerInputsAre(run, 2, layoutBInputs()) &&
                        mixerInputsAre(run, 3, layoutBInputs()) && blocksEmpty(run, zeroEntries) &&
                        run.outputCarriesItsNumber(3, 1) && run.outputCarriesItsNumber(3, 2);
    return stream && streamOutputsHold(run) ? 4 : -1;
}

// The four-port model at a low rate: record, play1 and play2 by routing and mixer inputs, stream
// by empty routing and mixers 1 and 2 feeding outputs 1 and 2.
int fourPortLowMode(const Run& run) {
    const auto& pattern = fourPortLowPattern();
    const auto& routing = fourPortLowRouting();
    const bool mixers12 = mixerInputsAre(run, 1, pattern) && mixerInputsAre(run, 2, pattern);
    ModeFlags flags(Rate::Low);
    flags.record = mixers12 && routingMatches(run, routing);
    bool stream = mixers12 && blocksEmpty(run, routing.block1.size());
    if (!flags.record && !stream) {
        return 0;
    }
    if (!mixer3OutputsCarryTheirNumbers(run, 6)) {
        flags.record = false;
        stream = false;
    }
    flags.play1 = flags.play2 = flags.record;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const auto input = run.inputOf(3, static_cast<int>(i) + 1);
        if ((flags.record || stream) && input != pattern[i]) {
            flags.record = false;
            stream = false;
            makeLogLine(LogLevel::INFO) << findingLine("Set false record and stream", Rate::Low) << ", " << i << "\n";
        }
        flags.testPlay(input, lowInputs(), i);
    }
    for (int k = 1; k <= 2; ++k) {
        const auto position = static_cast<std::size_t>(k - 1);
        if (stream) {
            const auto first1 = run.firstSource(1, k);
            const auto first2 = run.firstSource(2, k);
            if (!first1 || !first2) {
                stream = false;
                makeLogLine(LogLevel::INFO) << findingLine("Set false stream1", Rate::Low) << ", " << position << "\n";
            } else if (*first1 != k || *first2 != k) {
                stream = false;
                makeLogLine(LogLevel::INFO) << findingLine("Set false stream2", Rate::Low) << ", " << position << "\n";
            }
        }
        if ((flags.record || flags.play1 || flags.play2) && (run.firstSource(1, k) || run.firstSource(2, k))) {
            flags.record = flags.play1 = flags.play2 = false;
            makeLogLine(LogLevel::INFO) << findingLine("Set false record, play1, and play2", Rate::Low) << ", "
                                        << position << "\n";
        }
    }
    const int played = flags.result();
    return played != 0 ? played : stream ? 4 : 0;
}

// How a layout's records are judged once its reads are in.
enum class Judge { Routed, LayoutB, FourPortLow };

struct FinderLayout {
    BaseCounts base;
    std::vector<ReadGroup> reads;
    Judge judge;
    Routing routing;   // Routed only
    ModeInputs inputs; // Routed only
};

// The layouts a finder tries, in order, for one model and range.
std::vector<FinderLayout> finderLayouts(Model model, Rate rate) {
    const auto base = baseTestOf(baseLayout(model, rate));
    if (rate == Rate::High) {
        const std::size_t ports = model == Model::TwoPort ? 4 : 6;
        const auto& routing = model == Model::TwoPort ? twoPortRouting() : fourPortHighRouting();
        return {{base, highReads(model), Judge::Routed, firstEntries(routing, ports), firstInputs(highInputs(), ports)}};
    }
    if (model == Model::TwoPort) {
        return {{base, layoutAReads(), Judge::Routed, twoPortRouting(), lowInputs()},
                {layoutBBase(), threeMixerReads(Model::TwoPort), Judge::LayoutB, {}, {}}};
    }
    return {{base, threeMixerReads(Model::FourPort), Judge::FourPortLow, {}, {}}};
}

int judge(const FinderLayout& layout, const Run& run, Rate rate) {
    switch (layout.judge) {
    case Judge::Routed:
        return routedMode(run, layout.routing, layout.inputs, rate);
    case Judge::LayoutB:
        return layoutBMode(run);
    case Judge::FourPortLow:
        return fourPortLowMode(run);
    }
    return 0;
}

void setEntries(SysEx1Device::AudioPatchbayParm& parm, const Sources& entries) {
    for (std::size_t j = 0; j < entries.size(); ++j) {
        parm.patchBlocks.at(j).inputAudioPort = entries[j].port;
        parm.patchBlocks.at(j).inputChannel = entries[j].channel;
    }
}

void setInputs(Run& run, int mixer, const Sources& sources) {
    for (std::size_t i = 0; i < sources.size(); ++i) {
        auto& parm = run.inputs.at({mixer, static_cast<int>(i) + 1});
        parm.sourcePort = sources[i].port;
        parm.sourceChannel = sources[i].channel;
    }
}

} // namespace

std::future<int> SysEx1Device::modeOf(bool twoPort) {
    return operationFrame<int>([this, twoPort]() -> int {
        const Model model = twoPort ? Model::TwoPort : Model::FourPort;
        AudioModeRun run(*this);
        const auto basics = run.readBasics();
        if (!basics) {
            makeLogLine(LogLevel::INFO) << "Exit: Finding Mode (Before Sample Rate)\n";
            return 0;
        }
        const Rate rate = rateOf(basics->rateCode);
        for (const auto& layout : finderLayouts(model, rate)) {
            if (!passesBase(layout.base, *basics)) {
                continue;
            }
            if (!run.read(layout.reads, rate)) {
                return 0;
            }
            run.takeRecords();
            return judge(layout, run, rate);
        }
        logNotBase(*basics, rate);
        return -1;
    });
}

std::future<bool> SysEx1Device::setupBase(bool twoPort) {
    return operationFrame<bool>([this, twoPort]() -> bool {
        AudioModeRun run(*this);
        auto basics = run.readBasics();
        if (!basics) {
            makeLogLine(LogLevel::INFO) << "Exit: Couldn't get basic information\n";
            return false;
        }
        const Rate rate = rateOf(basics->rateCode);
        if (basics->mixers.size() < mixersOfTheBase) {
            makeLogLine(LogLevel::INFO) << "Exit: Mixer count is all messed up (" << rateWord(rate) << " Sample Rate)\n";
            return false;
        }
        const auto layout = baseLayout(twoPort ? Model::TwoPort : Model::FourPort, rate);
        for (auto& port : basics->ports) {
            port.outputChannelCount = layout.usbOutputs;
            port.inputChannelCount = layout.usbInputs;
        }
        for (std::size_t m = 0; m < mixersOfTheBase; ++m) {
            basics->mixers[m].mixerInputCount = static_cast<std::uint8_t>(layout.mixers[m].inputs);
            basics->mixers[m].mixerOutputCount = static_cast<std::uint8_t>(layout.mixers[m].outputs);
        }
        // In flight together; acknowledged in the order sent.
        const std::array<const char*, 4> names{"SetMixerConfig", "SetMixerPortsConfig", "SetAudioPortParm (port 1)",
                                               "SetAudioPortParm (port 2)"};
        std::array<std::future<bool>, 4> acknowledgements{
            SetMixerConfig(layout.mixerConfig), SetMixerPortsConfig(basics->mixers),
            SetAudioPortParm(basics->ports[0]), SetAudioPortParm(basics->ports[1])};
        for (std::size_t i = 0; i < acknowledgements.size(); ++i) {
            if (!readyWithin(deviceWait, acknowledgements[i])) {
                makeLogLine(LogLevel::INFO) << "Exit: Setting base failed (" << rateWord(rate) << " Sample Rate)\n";
                // The unit may be left half set: say which writes it confirmed.
                std::string confirmed;
                for (std::size_t j = 0; j < i; ++j) {
                    confirmed += (j == 0 ? "" : ", ") + std::string(names[j]);
                }
                makeLogLine(LogLevel::INFO) << "Base writes acknowledged before the time-out: "
                                            << (confirmed.empty() ? "none" : confirmed) << "; the others were sent\n";
                return false;
            }
        }
        for (auto& acknowledgement : acknowledgements) {
            if (!acknowledgement.get()) {
                return false;
            }
        }
        return true;
    });
}

std::future<bool> SysEx1Device::setupMode(bool twoPort, int mode) {
    return operationFrame<bool>([this, twoPort, mode]() -> bool {
        // A mode the unit has no layout for would rewrite the routing all the same.
        if (mode < 1 || mode > highestMode) {
            makeLogLine(LogLevel::ERROR) << outOfRange;
            return false;
        }
        auto rateFuture = AudioSampleRate();
        if (!readyWithin(deviceWait, rateFuture)) {
            return false;
        }
        const Rate rate = rateOf(rateFuture.get());
        const auto setup = modeSetup(twoPort ? Model::TwoPort : Model::FourPort, rate);
        AudioModeRun run(*this);
        if (!run.read(setup.reads, rate)) {
            return false;
        }
        run.takeRecords();

        const bool emptyRouting = setup.zeroRoutingForStream && mode == highestMode;
        const Sources routing1 = emptyRouting ? Sources(setup.routing.block1.size()) : setup.routing.block1;
        const Sources routing2 = emptyRouting ? Sources(setup.routing.block2.size()) : setup.routing.block2;
        // A block that holds fewer entries than the routing would send a cut routing and
        // report it whole: refuse before anything is written.
        for (const auto& [number, entries] : {std::pair{1, &routing1}, std::pair{2, &routing2}}) {
            const auto count = run.blocks.at(number).patchCount;
            if (count < entries->size()) {
                makeLogLine(LogLevel::ERROR) << (twoPort ? "SetupTonra2Mode" : "SetupTonra4Mode") << ": patchbay block "
                                             << number << " holds " << static_cast<int>(count) << " entries, fewer than the "
                                             << entries->size() << " the mode writes; nothing written";
                return false;
            }
        }
        setEntries(run.blocks.at(1), routing1);
        setEntries(run.blocks.at(2), routing2);
        for (int k = 1; k <= 6; ++k) {
            auto& parm = run.outputs.at({3, k});
            parm.mixerOutput = static_cast<std::uint8_t>(k);
            parm.mixerOutputs = {static_cast<std::uint8_t>(k)};
        }
        if (const auto& inputs = setup.mixer3Inputs.at(static_cast<std::size_t>(mode - 1))) {
            setInputs(run, 3, *inputs);
        }
        if (setup.mixer12Inputs) {
            setInputs(run, 1, *setup.mixer12Inputs);
            setInputs(run, 2, *setup.mixer12Inputs);
        }
        return run.write(setup.writes, rate);
    });
}

std::future<int> SysEx1Device::Tonra2Mode() { return modeOf(true); }
std::future<int> SysEx1Device::Tonra4Mode() { return modeOf(false); }
std::future<bool> SysEx1Device::SetupTonra2Base() { return setupBase(true); }
std::future<bool> SysEx1Device::SetupTonra4Base() { return setupBase(false); }
std::future<bool> SysEx1Device::SetupTonra2Mode(int mode) { return setupMode(true, mode); }
std::future<bool> SysEx1Device::SetupTonra4Mode(int mode) { return setupMode(false, mode); }

} // namespace Quorvane
