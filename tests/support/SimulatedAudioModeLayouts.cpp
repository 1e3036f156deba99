// The audio-mode start states of the simulated first-generation unit: literal rows, kept apart
// from the device's own tables so that a wrong table there shows up as a failed detection here.

#include "support/SimulatedAudioModeLayouts.h"

#include <stdexcept>

namespace Quorvane::Testing {
namespace {

// The 24-bit block of each rate code in the preset format list.
std::uint8_t blockOfRate(int rateCode) { return static_cast<std::uint8_t>(rateCode - 4); }

void setEntries(std::vector<SimulatedSysEx1Unit::PatchEntry>& entries, const SourcePairs& pairs) {
    for (std::size_t j = 0; j < pairs.size(); ++j) {
        entries.at(j).inputAudioPort = static_cast<std::uint16_t>(pairs[j].first);
        entries.at(j).inputChannel = static_cast<std::uint8_t>(pairs[j].second);
    }
}

void setInputs(SimulatedSysEx1Unit::Mixer& mixer, int id, const SourcePairs& pairs) {
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        mixer.inputs[{id, static_cast<int>(i) + 1}] = {static_cast<std::uint16_t>(pairs[i].first),
                                                       static_cast<std::uint8_t>(pairs[i].second)};
    }
}

const SourcePairs noRouting(8, {0, 0});
const SourcePairs fourPortPattern{{1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 1}, {3, 2}, {3, 3}, {3, 4}};

struct ModeRow {
    AudioModel model;
    int rateCode;
    int mode;
    SourcePairs block1, block2, mixer3Inputs;
};

const std::vector<ModeRow>& modeRows() {
    static const std::vector<ModeRow> rows{
        {AudioModel::TwoPort, 7, 1, {{3, 1}, {3, 2}, {2, 1}, {2, 2}}, {{3, 1}, {3, 2}, {1, 1}, {1, 2}},
         {{1, 1}, {1, 2}, {2, 1}, {2, 2}}},
        {AudioModel::TwoPort, 7, 2, {{3, 1}, {3, 2}, {2, 1}, {2, 2}}, {{3, 1}, {3, 2}, {1, 1}, {1, 2}},
         {{1, 1}, {1, 2}, {1, 3}, {1, 4}}},
        {AudioModel::TwoPort, 7, 3, {{3, 1}, {3, 2}, {2, 1}, {2, 2}}, {{3, 1}, {3, 2}, {1, 1}, {1, 2}},
         {{2, 1}, {2, 2}, {2, 3}, {2, 4}}},
        {AudioModel::FourPort, 7, 1, {{3, 1}, {3, 2}, {3, 3}, {3, 4}, {2, 1}, {2, 2}},
         {{3, 1}, {3, 2}, {3, 3}, {3, 4}, {1, 1}, {1, 2}}, {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {0, 0}, {0, 0}}},
        {AudioModel::FourPort, 7, 2, {{3, 1}, {3, 2}, {3, 3}, {3, 4}, {2, 1}, {2, 2}},
         {{3, 1}, {3, 2}, {3, 3}, {3, 4}, {1, 1}, {1, 2}}, {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}}},
        {AudioModel::FourPort, 7, 3, {{3, 1}, {3, 2}, {3, 3}, {3, 4}, {2, 1}, {2, 2}},
         {{3, 1}, {3, 2}, {3, 3}, {3, 4}, {1, 1}, {1, 2}}, {{2, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5}, {2, 6}}},
        {AudioModel::TwoPort, 6, 1, {{3, 1}, {3, 2}, {2, 1}, {2, 2}, {2, 3}, {2, 4}},
         {{3, 1}, {3, 2}, {1, 1}, {1, 2}, {1, 3}, {1, 4}},
         {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 1}, {3, 2}, {0, 0}, {0, 0}}},
        {AudioModel::TwoPort, 6, 2, {{3, 1}, {3, 2}, {2, 1}, {2, 2}, {2, 3}, {2, 4}},
         {{3, 1}, {3, 2}, {1, 1}, {1, 2}, {1, 3}, {1, 4}},
         {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {2, 1}, {2, 2}}},
        {AudioModel::TwoPort, 6, 3, {{3, 1}, {3, 2}, {2, 1}, {2, 2}, {2, 3}, {2, 4}},
         {{3, 1}, {3, 2}, {1, 1}, {1, 2}, {1, 3}, {1, 4}},
         {{2, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5}, {2, 6}, {1, 1}, {1, 2}}},
        {AudioModel::FourPort, 6, 1, {{3, 1}, {3, 2}, {3, 3}, {3, 4}, {2, 1}, {2, 2}, {2, 3}, {2, 4}},
         {{3, 1}, {3, 2}, {3, 3}, {3, 4}, {1, 1}, {1, 2}, {1, 3}, {1, 4}}, fourPortPattern},
        {AudioModel::FourPort, 6, 2, {{3, 1}, {3, 2}, {3, 3}, {3, 4}, {2, 1}, {2, 2}, {2, 3}, {2, 4}},
         {{3, 1}, {3, 2}, {3, 3}, {3, 4}, {1, 1}, {1, 2}, {1, 3}, {1, 4}},
         {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {2, 1}, {2, 2}}},
        {AudioModel::FourPort, 6, 3, {{3, 1}, {3, 2}, {3, 3}, {3, 4}, {2, 1}, {2, 2}, {2, 3}, {2, 4}},
         {{3, 1}, {3, 2}, {3, 3}, {3, 4}, {1, 1}, {1, 2}, {1, 3}, {1, 4}},
         {{2, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5}, {2, 6}, {1, 1}, {1, 2}}},
        {AudioModel::FourPort, 6, 4, noRouting, noRouting, fourPortPattern},
    };
    return rows;
}

} // namespace

void applyLayout(SimulatedSysEx1Unit::Store& store, const AudioLayoutRow& row) {
    if (row.rateCode != 0) {
        store.audio.currentBlock = blockOfRate(row.rateCode);
    }
    for (auto& [number, port] : store.audio.ports) {
        if (row.usbOutputs >= 0) {
            port.outputChannelCount = static_cast<std::uint8_t>(row.usbOutputs);
        }
        if (row.usbInputs >= 0) {
            port.inputChannelCount = static_cast<std::uint8_t>(row.usbInputs);
        }
    }
    if (!row.mixers.empty()) {
        store.mixer.ports.clear();
        for (std::size_t m = 0; m < row.mixers.size(); ++m) {
            store.mixer.ports.push_back({static_cast<int>(m) + 1, row.mixers[m][0], row.mixers[m][1]});
        }
    }
    if (row.mixerConfig >= 0) {
        store.mixer.config = static_cast<std::uint8_t>(row.mixerConfig);
    }
    setEntries(store.audio.patchbays[1], row.block1);
    setEntries(store.audio.patchbays[2], row.block2);
    setInputs(store.mixer, 1, row.mixer1Inputs);
    setInputs(store.mixer, 2, row.mixer2Inputs);
    setInputs(store.mixer, 3, row.mixer3Inputs);
    for (std::size_t k = 0; k < row.mixer12OutputSources.size(); ++k) {
        for (int id : {1, 2}) {
            store.mixer.outputs[{id, static_cast<int>(k) + 1}].sources = row.mixer12OutputSources[k];
        }
    }
}

AudioLayoutRow rateRow(int rateCode, std::vector<std::array<int, 2>> mixers) {
    AudioLayoutRow row;
    row.name = "rate " + std::to_string(rateCode);
    row.rateCode = rateCode;
    row.mixers = std::move(mixers);
    return row;
}

AudioLayoutRow baseLayoutRow(AudioModel model, int rateCode) {
    const bool two = model == AudioModel::TwoPort;
    AudioLayoutRow row;
    row.rateCode = rateCode;
    if (rateCode > 6) {
        row.name = two ? "two-port base, high rate" : "four-port base, high rate";
        row.usbOutputs = row.usbInputs = 6;
        row.mixers = {{0, 0}, {0, 0}, {two ? 4 : 6, 6}};
        row.mixerConfig = 1;
    } else if (two) {
        row.name = "two-port base (layout A), low rate";
        row.usbOutputs = 6;
        row.usbInputs = 8;
        row.mixers = {{0, 0}, {0, 0}, {8, 6}};
        row.mixerConfig = 2;
    } else {
        row.name = "four-port base, low rate";
        row.usbOutputs = row.usbInputs = 8;
        row.mixers = {{8, 2}, {8, 2}, {8, 6}};
        row.mixerConfig = 1;
    }
    return row;
}

AudioLayoutRow fourPortLowOutputsRow(int mode) {
    AudioLayoutRow row;
    row.name = "four-port low outputs of mixers 1 and 2";
    row.mixer12OutputSources = mode == 4 ? std::vector<ByteVector>{{1}, {2}} : std::vector<ByteVector>{{}, {}};
    return row;
}

AudioLayoutRow modeLayoutRow(AudioModel model, int rateCode, int mode) {
    for (const auto& mode_ : modeRows()) {
        if (mode_.model == model && mode_.rateCode == rateCode && mode_.mode == mode) {
            AudioLayoutRow row = baseLayoutRow(model, rateCode);
            row.name += ", mode " + std::to_string(mode);
            row.block1 = mode_.block1;
            row.block2 = mode_.block2;
            row.mixer3Inputs = mode_.mixer3Inputs;
            if (model == AudioModel::FourPort && rateCode <= 6) {
                row.mixer1Inputs = row.mixer2Inputs = fourPortPattern;
                row.mixer12OutputSources = fourPortLowOutputsRow(mode).mixer12OutputSources;
            }
            return row;
        }
    }
    throw std::invalid_argument("no audio-mode layout row for mode " + std::to_string(mode));
}

AudioLayoutRow layoutBRow(bool withStream) {
    const SourcePairs pattern{{1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 1}, {3, 2}, {0, 0}, {0, 0}};
    AudioLayoutRow row;
    row.name = withStream ? "two-port layout B with stream" : "two-port layout B without stream";
    row.rateCode = 6;
    row.usbOutputs = row.usbInputs = 2; // below layout A's counts: layout B is tried
    row.mixers = {{8, 2}, {8, 2}, {8, 2}};
    row.block1 = row.block2 = SourcePairs(6, {0, 0});
    row.mixer1Inputs = row.mixer2Inputs = row.mixer3Inputs = pattern;
    row.mixer12OutputSources = withStream ? std::vector<ByteVector>{{1}, {2}} : std::vector<ByteVector>{{3}, {3}};
    return row;
}

} // namespace Quorvane::Testing
