/*
 * Puts a simulated first-generation unit's store into a headphone start state. applyHeadphoneStart
 * makes the rate code's format block current through useRateCode, sets the scene, then applies
 * whichever parts the layout's row holds: the base channel counts, the first twelve entries of
 * patchbay block 3, mixer 3's first two output sources and its inputs 1-10. A part the row leaves
 * out keeps what the store had, so NotBase changes only the current block and the scene.
 */
#include "support/SimulatedSysEx1HeadphoneLayouts.h"

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>
#include <string>

namespace Quorvane::Testing {
namespace {

// One layout: the USB counts and mixer 3's counts of the base (nothing: as preset), how many of
// block 3's twelve first entries come from the scene and how many are cleared after them
// (nothing: as preset), mixer 3's first two outputs' sources, and whether its inputs 1-10 take
// the scene's channels.
struct LayoutRow {
    HeadphoneLayout layout;
    bool base;
    std::optional<std::size_t> fedEntries;
    std::optional<std::array<ByteVector, 2>> outputSources;
    bool inputsFromScene;
};

// applyHeadphoneStart dereferences its search without checking it, so every layout it is given
// needs a row here.
const std::array<LayoutRow, 4> layouts{{
    {HeadphoneLayout::NotBase, false, std::nullopt, std::nullopt, false},
    {HeadphoneLayout::Base, true, std::nullopt, std::nullopt, false},
    {HeadphoneLayout::Outputs, true, 12, std::array<ByteVector, 2>{ByteVector{}, ByteVector{}}, false},
    {HeadphoneLayout::Headphones, true, 10, std::array<ByteVector, 2>{ByteVector{11}, ByteVector{12}}, true},
}};

constexpr int headphoneMixer = 3;
constexpr std::size_t pairEnd = 12;

} // namespace

// Takes the first block whose third byte is the code and makes that block's first byte current:
// with the preset blocks, code 5 matches block 1 before block 5, and code 7 makes block 3 current.
void useRateCode(SimulatedSysEx1Unit::Store& store, int rateCode) {
    const auto& blocks = store.audio.blocks;
    const auto found = std::find_if(blocks.begin(), blocks.end(), [&](const auto& block) { return block[2] == rateCode; });
    if (found == blocks.end()) {
        throw std::invalid_argument("no format block at rate code " + std::to_string(rateCode));
    }
    store.audio.currentBlock = (*found)[0];
}

void applyHeadphoneStart(SimulatedSysEx1Unit::Store& store, const HeadphoneStart& start) {
    // Runs first, so an unknown rate code throws before the scene or any layout part is written.
    useRateCode(store, start.rateCode);
    store.scene = static_cast<std::uint8_t>(start.scene);
    const auto& row = *std::find_if(layouts.begin(), layouts.end(),
                                    [&](const LayoutRow& candidate) { return candidate.layout == start.layout; });
    if (row.base) {
        for (int port : {1, 2}) {
            store.audio.ports[port].inputChannelCount = 14;
            store.audio.ports[port].outputChannelCount = 2;
        }
        for (auto& [mixer, inputs, outputs] : store.mixer.ports) {
            if (mixer == headphoneMixer) {
                inputs = 10;
                outputs = 2;
            }
        }
    }
    if (row.fedEntries) {
        auto& entries = store.audio.patchbays[3];
        for (std::size_t j = 0; j < pairEnd && j < entries.size(); ++j) {
            // Headphones with scene 7 gives entries 0-9 port 7, channels 1-10, and entries 10 and
            // 11 port 0, channel 0; Outputs feeds all twelve from the scene.
            const bool fed = j < *row.fedEntries;
            entries[j].inputAudioPort = static_cast<std::uint16_t>(fed ? start.scene : 0);
            entries[j].inputChannel = static_cast<std::uint8_t>(fed ? j + 1 : 0);
        }
    }
    if (row.outputSources) {
        store.mixer.outputs[{headphoneMixer, 1}].sources = (*row.outputSources)[0];
        store.mixer.outputs[{headphoneMixer, 2}].sources = (*row.outputSources)[1];
    }
    if (row.inputsFromScene) {
        for (int input = 1; input <= 10; ++input) {
            store.mixer.inputs[{headphoneMixer, input}] = {static_cast<std::uint16_t>(start.scene),
                                                          static_cast<std::uint8_t>(input)};
        }
    }
}

} // namespace Quorvane::Testing
