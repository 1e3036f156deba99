#pragma once

// The audio-mode layouts of the first-generation audio interfaces as data: which records the
// detection and the mode set-up read, in which groups and wait order; the counts of the base
// layout; the routing and mixer-input layouts of each mode; the set-ups' write groups. The
// procedures in SysEx1AudioModes.cpp walk these rows; nothing here sends or logs.
//
// Two models: the two-port model ("qvsound-02", Tonra2) and the four-port models (every other
// audio model, Tonra4). Two rate ranges: a sample-rate code above 6 is high, any other low.
// A patchbay entry and a mixer input are both written (port, channel).

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace Quorvane::AudioModes {

enum class Model { TwoPort, FourPort };
enum class Rate { High, Low };

constexpr int highestMode = 4;
constexpr int highRateAbove = 6; // a rate code above this is a high rate

inline Rate rateOf(int rateCode) { return rateCode > highRateAbove ? Rate::High : Rate::Low; }
// The text the log lines carry for the range: "(High Sample Rates)" and the like.
inline const char* rateWord(Rate rate) { return rate == Rate::High ? "High" : "Low"; }

// A patchbay entry's (inputAudioPort, inputChannel) or a mixer input's (sourcePort, sourceChannel).
struct Source {
    std::uint16_t port = 0;
    std::uint8_t channel = 0;
    bool operator==(const Source&) const = default;
};
using Sources = std::vector<Source>;

// One record of a procedure: a patchbay block, a mixer output or a mixer input. Numbers count
// from 1; `mixer` is 0 for a patchbay block.
enum class RecordKind { Block, Output, Input };
struct RecordRef {
    RecordKind kind;
    int mixer;
    int number;
};
inline RecordRef block(int number) { return {RecordKind::Block, 0, number}; }
inline RecordRef output(int mixer, int number) { return {RecordKind::Output, mixer, number}; }
inline RecordRef input(int mixer, int number) { return {RecordKind::Input, mixer, number}; }

// Reads sent together, then waited in `waitOrder` (positions in `requests`; empty: as sent). A
// wait that runs out writes "Exit <exitNumber>: Finding Mode (<rate> Sample Rates)".
struct ReadGroup {
    std::vector<RecordRef> requests;
    std::vector<int> waitOrder;
    int exitNumber;
};
// Writes sent together, then their acknowledgements waited as sent. One that runs out writes
// "Setting <settingNumber>: Setting Mode (<rate> Sample Rates)".
struct WriteGroup {
    int settingNumber;
    std::vector<RecordRef> writes;
};

struct MixerCounts {
    int inputs;
    int outputs;
};
// The counts the base test compares: both USB audio ports' counts at least these (0: not
// tested), mixers 1 to 3 exactly these.
struct BaseCounts {
    int usbInputsAtLeast;
    int usbOutputsAtLeast;
    std::array<MixerCounts, 3> mixers;
};

// ---- reads ----------------------------------------------------------------------------------

inline std::vector<ReadGroup> highReads(Model model) {
    std::vector<ReadGroup> groups{
        {{block(1), block(2), block(3)}, {}, 1},
        {{output(3, 1), output(3, 2), output(3, 3)}, {}, 2},
        {{output(3, 4), output(3, 5), output(3, 6)}, {2, 0, 1}, 3},
        {{input(3, 1), input(3, 2), input(3, 3)}, {2, 0, 1}, 4},
    };
    if (model == Model::TwoPort) {
        groups.push_back({{input(3, 4)}, {}, 5});
    } else {
        groups.push_back({{input(3, 4), input(3, 5), input(3, 6)}, {2, 0, 1}, 5});
    }
    return groups;
}

// The two-port model's low-rate layout A: mixer 3 alone carries the routing.
inline std::vector<ReadGroup> layoutAReads() {
    return {
        {{block(1), block(2)}, {}, 1},
        {{block(3), output(3, 1), output(3, 2)}, {}, 8},
        {{output(3, 3), output(3, 4), output(3, 5)}, {}, 9},
        {{output(3, 6), input(3, 1), input(3, 2)}, {}, 10},
        {{input(3, 3), input(3, 4), input(3, 5)}, {}, 11},
        {{input(3, 6), input(3, 7), input(3, 8)}, {}, 12},
    };
}

// The low-rate reads over all three mixers: the four-port model's, and the two-port model's
// layout B, which reads only mixer 3's outputs 1 and 2.
inline std::vector<ReadGroup> threeMixerReads(Model model) {
    std::vector<ReadGroup> groups{
        {{block(1), output(1, 1), output(1, 2)}, {}, 1},
        {{input(1, 1), input(1, 2), input(1, 3)}, {}, 2},
        {{input(1, 4), input(1, 5), input(1, 6)}, {}, 3},
        {{input(1, 7), input(1, 8)}, {}, 3},
        {{block(2), output(2, 1), output(2, 2)}, {}, 4},
        {{input(2, 1), input(2, 2), input(2, 3)}, {}, 5},
        {{input(2, 4), input(2, 5), input(2, 6)}, {}, 6},
        {{input(2, 7), input(2, 8)}, {}, 7},
        {{block(3), output(3, 1), output(3, 2)}, {}, 8},
    };
    if (model == Model::FourPort) {
        groups.push_back({{output(3, 3), output(3, 4), output(3, 5)}, {}, 9});
        groups.push_back({{output(3, 6), input(3, 1), input(3, 2)}, {}, 10});
    } else {
        groups.push_back({{input(3, 1), input(3, 2)}, {}, 10});
    }
    groups.push_back({{input(3, 3), input(3, 4), input(3, 5)}, {}, 11});
    groups.push_back({{input(3, 6), input(3, 7), input(3, 8)}, {}, 12});
    return groups;
}

// ---- layouts ----------------------------------------------------------------------------------

// Patchbay routing of blocks 1 and 2, entries 0 upward.
struct Routing {
    Sources block1;
    Sources block2;
};

inline const Routing& twoPortRouting() { // both rates
    static const Routing routing{{{3, 1}, {3, 2}, {2, 1}, {2, 2}, {2, 3}, {2, 4}},
                                 {{3, 1}, {3, 2}, {1, 1}, {1, 2}, {1, 3}, {1, 4}}};
    return routing;
}
inline const Routing& fourPortHighRouting() {
    static const Routing routing{{{3, 1}, {3, 2}, {3, 3}, {3, 4}, {2, 1}, {2, 2}},
                                 {{3, 1}, {3, 2}, {3, 3}, {3, 4}, {1, 1}, {1, 2}}};
    return routing;
}
inline const Routing& fourPortLowRouting() {
    static const Routing routing{{{3, 1}, {3, 2}, {3, 3}, {3, 4}, {2, 1}, {2, 2}, {2, 3}, {2, 4}},
                                 {{3, 1}, {3, 2}, {3, 3}, {3, 4}, {1, 1}, {1, 2}, {1, 3}, {1, 4}}};
    return routing;
}
// The routing the detection tests at a high rate: the set-up's, cut to the ports' entries.
inline Routing firstEntries(const Routing& routing, std::size_t count) {
    return {Sources(routing.block1.begin(), routing.block1.begin() + static_cast<std::ptrdiff_t>(count)),
            Sources(routing.block2.begin(), routing.block2.begin() + static_cast<std::ptrdiff_t>(count))};
}

// Mixer 3's inputs for record, play1 and play2, inputs 1 upward.
struct ModeInputs {
    Sources record;
    Sources play1;
    Sources play2;
};

inline const ModeInputs& highInputs() { // the two-port model uses inputs 1 to 4
    static const ModeInputs inputs{{{1, 1}, {1, 2}, {2, 1}, {2, 2}, {0, 0}, {0, 0}},
                                   {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}},
                                   {{2, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5}, {2, 6}}};
    return inputs;
}
inline const ModeInputs& lowInputs() { // record as the two-port model's layout A has it
    static const ModeInputs inputs{{{1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 1}, {3, 2}, {0, 0}, {0, 0}},
                                   {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {2, 1}, {2, 2}},
                                   {{2, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5}, {2, 6}, {1, 1}, {1, 2}}};
    return inputs;
}
inline ModeInputs firstInputs(const ModeInputs& inputs, std::size_t count) {
    const auto cut = [count](const Sources& all) {
        return Sources(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(count));
    };
    return {cut(inputs.record), cut(inputs.play1), cut(inputs.play2)};
}
// The inputs of all three mixers in the two-port model's stream layout (layout B).
inline const Sources& layoutBInputs() {
    static const Sources inputs{{1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 1}, {3, 2}, {0, 0}, {0, 0}};
    return inputs;
}
// The four-port model's low-rate input pattern: mixers 1 and 2 always, mixer 3 for record and stream.
inline const Sources& fourPortLowPattern() {
    static const Sources inputs{{1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 1}, {3, 2}, {3, 3}, {3, 4}};
    return inputs;
}

// ---- the base layout and its set-up ------------------------------------------------------------

// What the base set-up writes for one model and range; the detection's base test expects it.
struct BaseLayout {
    std::uint8_t usbOutputs;
    std::uint8_t usbInputs;
    std::array<MixerCounts, 3> mixers;
    int mixerConfig;
};

inline BaseLayout baseLayout(Model model, Rate rate) {
    if (rate == Rate::High) {
        return {6, 6, {{{0, 0}, {0, 0}, {model == Model::TwoPort ? 4 : 6, 6}}}, 1};
    }
    if (model == Model::TwoPort) {
        return {6, 8, {{{0, 0}, {0, 0}, {8, 6}}}, 2};
    }
    return {8, 8, {{{8, 2}, {8, 2}, {8, 6}}}, 1};
}

// The base tests of the detection, in the order they are tried.
inline BaseCounts baseTestOf(const BaseLayout& layout) {
    return {layout.usbInputs, layout.usbOutputs, layout.mixers};
}
inline const BaseCounts& layoutBBase() { // the two-port model's stream layout: USB counts not tested
    static const BaseCounts counts{0, 0, {{{8, 2}, {8, 2}, {8, 2}}}};
    return counts;
}

// ---- the mode set-up ---------------------------------------------------------------------------

// One model and range of the mode set-up.
struct ModeSetup {
    std::vector<ReadGroup> reads;
    Routing routing;
    bool zeroRoutingForStream;                        // mode 4 empties blocks 1 and 2 instead
    std::array<std::optional<Sources>, highestMode> mixer3Inputs; // per mode; nothing: as read
    std::optional<Sources> mixer12Inputs;             // inputs of mixers 1 and 2, every mode
    std::vector<WriteGroup> writes;
};

inline std::vector<WriteGroup> lowMixer3Writes() {
    return {
        {9, {block(3), output(3, 1), output(3, 2)}},
        {10, {output(3, 3), output(3, 4), output(3, 5)}},
        {11, {output(3, 6), input(3, 1), input(3, 2)}},
        {12, {input(3, 3), input(3, 4), input(3, 5)}},
        {13, {input(3, 6), input(3, 7), input(3, 8)}},
    };
}

inline ModeSetup modeSetup(Model model, Rate rate) {
    if (rate == Rate::High) {
        const bool two = model == Model::TwoPort;
        const auto inputs = firstInputs(highInputs(), two ? 4 : 6);
        ModeSetup setup{highReads(model),
                        two ? twoPortRouting() : fourPortHighRouting(),
                        false,
                        {inputs.record, inputs.play1, inputs.play2, std::nullopt},
                        std::nullopt,
                        {}};
        if (two) {
            setup.writes = {
                {1, {block(1), block(2), block(3)}},
                {2, {output(3, 1), output(3, 2)}},
                {3, {output(3, 3), output(3, 4), output(3, 5)}},
                {4, {output(3, 6), input(3, 1), input(3, 2)}},
                {5, {input(3, 3), input(3, 4)}},
            };
        } else {
            setup.writes = {
                {1, {block(1), block(2), input(3, 6)}},
                {2, {block(3), output(3, 1), output(3, 2)}},
                {3, {output(3, 3), output(3, 4), output(3, 5)}},
                {4, {output(3, 6), input(3, 1), input(3, 2)}},
                {5, {input(3, 3), input(3, 4), input(3, 5)}},
            };
        }
        return setup;
    }
    if (model == Model::TwoPort) {
        const auto& inputs = lowInputs();
        ModeSetup setup{layoutAReads(), twoPortRouting(), false,
                        {inputs.record, inputs.play1, inputs.play2, inputs.record}, std::nullopt, {}};
        setup.writes = {{1, {block(1), block(2)}}};
        for (auto& group : lowMixer3Writes()) {
            setup.writes.push_back(group);
        }
        return setup;
    }
    const auto& inputs = lowInputs();
    const auto& pattern = fourPortLowPattern();
    ModeSetup setup{threeMixerReads(Model::FourPort), fourPortLowRouting(), true,
                    {pattern, inputs.play1, inputs.play2, pattern}, pattern, {}};
    setup.writes = {
        {1, {block(1), output(1, 1), output(1, 2)}},
        {2, {input(1, 1), input(1, 2), input(1, 3)}},
        {3, {input(1, 4), input(1, 5), input(1, 6)}},
        {4, {input(1, 7), input(1, 8)}},
        {5, {block(2), output(2, 1), output(2, 2)}},
        {6, {input(2, 1), input(2, 2), input(2, 3)}},
        {7, {input(2, 4), input(2, 5), input(2, 6)}},
        {8, {input(2, 7), input(2, 8)}},
    };
    for (auto& group : lowMixer3Writes()) {
        setup.writes.push_back(group);
    }
    return setup;
}

} // namespace Quorvane::AudioModes
