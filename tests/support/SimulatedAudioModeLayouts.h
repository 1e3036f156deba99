#pragma once

// Start states of a simulated first-generation audio unit for the audio-mode tests, as rows of
// literal values: the rate in force, the base counts per model and rate, each mode's routing and
// mixer inputs, and the two-port model's layout B with and without stream. Each row changes the
// records it names in a SimulatedSysEx1Unit::Store and leaves the rest as preset.
//
// The unit's format list has 24 bits at rate codes 5 to 8 (blocks 1 to 4); rate code 6 is a low
// rate, 7 a high one. The two-port model is product 8 ("qvsound-02"), the four-port model
// product 7 ("qvsound-04").
//
//   unit.changeStore([](auto& store) { applyLayout(store, baseLayoutRow(AudioModel::FourPort, 6)); });

#include "support/SimulatedSysEx1Unit.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Quorvane::Testing {

enum class AudioModel { TwoPort, FourPort };

constexpr std::uint16_t productOf(AudioModel model) { return model == AudioModel::TwoPort ? 8 : 7; }
constexpr int lowRateCode = 6;
constexpr int highRateCode = 7;

using SourcePairs = std::vector<std::pair<int, int>>; // (port, channel)

// What a row writes; an empty list leaves those records as they are.
struct AudioLayoutRow {
    std::string name;
    int rateCode = 0;                          // 0: the rate stays
    int usbOutputs = -1, usbInputs = -1;       // both USB audio ports; -1: as they are
    std::vector<std::array<int, 2>> mixers;    // (inputs, outputs) of mixers 1, 2, 3...
    int mixerConfig = -1;
    SourcePairs block1, block2;                // entries 0 upward
    SourcePairs mixer1Inputs, mixer2Inputs, mixer3Inputs; // inputs 1 upward
    std::vector<ByteVector> mixer12OutputSources;          // outputs 1, 2 of mixers 1 and 2 alike
};

void applyLayout(SimulatedSysEx1Unit::Store& store, const AudioLayoutRow& row);

// The rate in force and, when given, the mixers' counts; nothing else changes.
AudioLayoutRow rateRow(int rateCode, std::vector<std::array<int, 2>> mixers = {});

// The base counts of a model at a rate code (6 or 7), and the rate itself.
AudioLayoutRow baseLayoutRow(AudioModel model, int rateCode);
// Mode 1 record, 2 play1, 3 play2, 4 stream (four-port model at a low rate only): the routing and
// inputs the detection expects, on top of the base counts. For the four-port model at a low rate
// it also sets mixers 1 and 2's outputs 1 and 2: without sources for modes 1 to 3, source k for 4.
AudioLayoutRow modeLayoutRow(AudioModel model, int rateCode, int mode);
// The two-port model's low-rate layout B: every mixer 8 in / 2 out, empty routing, every mixer's
// inputs in the stream pattern; with stream, mixers 1 and 2 feed outputs 1 and 2 from sources 1
// and 2, without it from source 3.
AudioLayoutRow layoutBRow(bool withStream);
// What a mode set-up of the four-port model at a low rate leaves alone and the detection looks
// at: mixers 1 and 2's outputs 1 and 2, without sources (modes 1 to 3) or from source k (mode 4).
AudioLayoutRow fourPortLowOutputsRow(int mode);

} // namespace Quorvane::Testing
