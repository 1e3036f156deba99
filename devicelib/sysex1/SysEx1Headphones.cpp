// The headphone feature of first-generation units whose USB ports run 14 in / 2 out: how the
// headphone pair is fed (GetHeadphoneSetupStatus), and the set-ups that put the unit in its base
// (SetupBase), feed the pair from mixer 3 (SetupHeadphones) or straight from the patchbay
// (SetupOutputs). Reads go out in groups and are awaited in a fixed order; writes one at a time.
// Every request waits the device's inner wait (500 ms) and an operation ends at its first late
// answer, except that SetupHeadphones goes on past late mixer-input writes: a unit that stops
// acknowledging them holds the device call worker up to 5 s more (ten input waits) before an
// output read ends it.

#include "sysex1/SysEx1Device.h"
#include "sysex1/SysEx1Waits.h"

#include <sstream>

namespace Quorvane {
namespace {

using AudioPortParm = SysEx1Device::AudioPortParm;
using AudioPatchbayParm = SysEx1Device::AudioPatchbayParm;
using MixerOutputParm = SysEx1Device::MixerOutputParm;
using MixerPortParm = SysEx1Device::MixerPortParm;

// Codes above this are the high rates.
constexpr int highestLowRate = 6;
bool isHighRate(int rateCode) { return rateCode > highestLowRate; }

// The base: both USB ports 14 in / 2 out; mixer 3 (entry 2 of the list) 10 in / 2 out.
constexpr std::uint8_t baseUsbInputs = 14;
constexpr std::uint8_t baseUsbOutputs = 2;
constexpr std::uint8_t baseMixerInputs = 10;
constexpr std::uint8_t baseMixerOutputs = 2;
constexpr std::size_t mixer3Entry = 2;
constexpr int baseMixerConfig = 2;

// The headphone pair: block 3's entries 10 and 11, the scene's channels 11 and 12, and mixer 3's
// sources 11 and 12 on its outputs 1 and 2; the headphones set-up feeds mixer 3's inputs 1-10.
constexpr int headphoneBlock = 3;
constexpr int headphoneMixer = 3;
constexpr std::size_t firstPairEntry = 10;
constexpr std::size_t entriesWritten = 12;
constexpr int headphoneMixerInputs = 10;
constexpr std::uint8_t leftSource = 11;
constexpr std::uint8_t rightSource = 12;

bool entryIs(const AudioPatchbayParm& block, std::size_t entry, int port, int channel) {
    return block.patchBlocks[entry].inputAudioPort == port && block.patchBlocks[entry].inputChannel == channel;
}

bool inBase(const AudioPortParm& usb1, const AudioPortParm& usb2) {
    return usb1.inputChannelCount == baseUsbInputs && usb1.outputChannelCount == baseUsbOutputs &&
           usb2.inputChannelCount == baseUsbInputs && usb2.outputChannelCount == usb1.outputChannelCount;
}

// Entry j from the scene's channel j + 1, for the first `fed` entries; the rest up to twelve cleared.
void feedBlock3(AudioPatchbayParm& block, int scene, std::size_t fed) {
    for (std::size_t j = 0; j < entriesWritten; ++j) {
        auto& entry = block.patchBlocks[j];
        entry.inputAudioPort = static_cast<std::uint16_t>(j < fed ? scene : 0);
        entry.inputChannel = static_cast<std::uint8_t>(j < fed ? j + 1 : 0);
    }
}

// A write sends only the entries the block holds: one that holds fewer than twelve would leave
// the pair unwritten while the set-up answered true.
bool block3HoldsThePair(const AudioPatchbayParm& block, const char* operation) {
    if (block.patchCount >= entriesWritten) {
        return true;
    }
    makeLogLine(LogLevel::ERROR) << operation << ": patchbay block 3 holds " << static_cast<int>(block.patchCount)
                                 << " entries, fewer than the " << entriesWritten << " the set-up writes; nothing written";
    return false;
}

void dumpPorts(std::ostringstream& out, const AudioPortParm& usb1, const AudioPortParm& usb2) {
    out << "\n  audioUSB1.inputChannelCount: " << static_cast<int>(usb1.inputChannelCount)
        << "\n  audioUSB1.outputChannelCount: " << static_cast<int>(usb1.outputChannelCount)
        << "\n  audioUSB2.inputChannelCount: " << static_cast<int>(usb2.inputChannelCount)
        << "\n  audioUSB2.outputChannelCount: " << static_cast<int>(usb2.outputChannelCount);
}

// The record's list of entries (always 16); entries 10 and 11 as read (zero when not held).
void dumpPair(std::ostringstream& out, const AudioPatchbayParm& block) {
    out << "\n  audioPatch.patchBlocks.size(): " << block.patchBlocks.size();
    for (std::size_t entry : {firstPairEntry, firstPairEntry + 1}) {
        out << "\n  audioPatch.patchBlocks[" << entry
            << "].inputChannel: " << static_cast<int>(block.patchBlocks[entry].inputChannel)
            << "\n  audioPatch.patchBlocks[" << entry << "].inputAudioPort: " << block.patchBlocks[entry].inputAudioPort;
    }
}

bool holdsThePair(const AudioPatchbayParm& block, int scene) {
    return block.patchCount >= entriesWritten && entryIs(block, firstPairEntry, scene, leftSource) &&
           entryIs(block, firstPairEntry + 1, scene, rightSource);
}

int highRateStatus(const AudioPortParm& usb1, const AudioPortParm& usb2, const AudioPatchbayParm& block, int scene) {
    std::ostringstream dump;
    dump << "Headphones Gets (High Sample Rate):";
    dumpPorts(dump, usb1, usb2);
    dumpPair(dump, block);
    makeLogLine(LogLevel::INFO) << dump.str();
    if (!inBase(usb1, usb2)) {
        return 1;
    }
    return holdsThePair(block, scene) ? 2 : 0;
}

int lowRateStatus(const AudioPortParm& usb1, const AudioPortParm& usb2, const AudioPatchbayParm& block, int scene,
                  const std::vector<MixerPortParm>& mixers, const MixerOutputParm& out1, const MixerOutputParm& out2) {
    std::ostringstream dump;
    dump << "Headphones Gets (Low Sample Rates):";
    dumpPorts(dump, usb1, usb2);
    dump << "\n  mixerPortsConfig.size(): " << mixers.size();
    // A list without mixer 3 has nothing to show for it.
    if (mixers.size() > mixer3Entry) {
        dump << "\n  mixerPortsConfig[2].mixerInputCount: " << static_cast<int>(mixers[mixer3Entry].mixerInputCount)
             << "\n  mixerPortsConfig[2].mixerOutputCount: " << static_cast<int>(mixers[mixer3Entry].mixerOutputCount);
    }
    dumpPair(dump, block);
    dump << "\n  mixerOut1Patch.mixerOutputs.size(): " << out1.mixerOutputs.size()
         << "\n  mixerOut2Patch.mixerOutputs.size(): " << out2.mixerOutputs.size();
    makeLogLine(LogLevel::INFO) << dump.str();
    if (!out1.mixerOutputs.empty()) {
        makeLogLine(LogLevel::INFO) << "  mixerOut1Patch.mixerOutputs[0]: " << static_cast<int>(out1.mixerOutputs[0]);
    }
    if (!out2.mixerOutputs.empty()) {
        makeLogLine(LogLevel::INFO) << "  mixerOut2Patch.mixerOutputs[0]: " << static_cast<int>(out2.mixerOutputs[0]);
    }
    if (!inBase(usb1, usb2)) {
        return 1;
    }
    // Read from the record's list, which always holds sixteen: entries the unit does not hold
    // read as cleared, so a block of fewer than twelve counts as the set-up's.
    static_assert(SysEx1Device::patchEntryCount >= entriesWritten);
    const bool pairCleared = entryIs(block, firstPairEntry, 0, 0) && entryIs(block, firstPairEntry + 1, 0, 0);
    const bool mixerFeedsPair = out1.mixerOutputs == ByteVector{leftSource} && out2.mixerOutputs == ByteVector{rightSource};
    const bool mixer3InBase = mixers.size() > mixer3Entry && mixers[mixer3Entry].mixerInputCount == baseMixerInputs &&
                              mixers[mixer3Entry].mixerOutputCount == usb1.outputChannelCount;
    if (pairCleared && mixerFeedsPair && mixer3InBase) {
        return 3;
    }
    if (holdsThePair(block, scene) && out1.mixerOutputs.empty() && out2.mixerOutputs.empty()) {
        return 2;
    }
    return 0;
}

} // namespace

std::future<int> SysEx1Device::GetHeadphoneSetupStatus() {
    return operationFrame<int>([this]() -> int {
        auto block = sendInFlight(deviceWait, [this] { return GetAudioPatchbayParm(headphoneBlock); });
        auto usb2 = sendInFlight(deviceWait, [this] { return GetAudioPortParm(2); });
        auto rate = sendInFlight(deviceWait, [this] { return AudioSampleRate(); });
        auto scene = sendInFlight(deviceWait, [this] { return GetScene(); });
        if (!(arrived(deviceWait, block) && arrived(deviceWait, rate) && arrived(deviceWait, scene) &&
              arrived(deviceWait, usb2))) {
            makeLogLine(LogLevel::ERROR) << "Timeout while waiting for Gets1";
            return 0;
        }
        auto usb1 = sendInFlight(deviceWait, [this] { return GetAudioPortParm(1); });
        const int rateCode = rate.future.get();
        const int sceneNumber = scene.future.get();
        if (isHighRate(rateCode)) {
            if (!arrived(deviceWait, usb1)) {
                makeLogLine(LogLevel::ERROR) << "Timeout while waiting for Gets2 - high samples";
                return 0;
            }
            return highRateStatus(usb1.future.get(), usb2.future.get(), block.future.get(), sceneNumber);
        }
        auto out1 = sendInFlight(deviceWait, [this] { return GetMixerOutputParm(headphoneMixer, 1); });
        auto mixers = sendInFlight(deviceWait, [this] { return GetMixerPortsConfig(); });
        auto out2 = sendInFlight(deviceWait, [this] { return GetMixerOutputParm(headphoneMixer, 2); });
        if (!(arrived(deviceWait, out1) && arrived(deviceWait, usb1) && arrived(deviceWait, mixers)) ||
            !arrived(deviceWait, out2)) {
            makeLogLine(LogLevel::ERROR) << "Timeout while waiting for Gets2 - Low samples";
            return 0;
        }
        return lowRateStatus(usb1.future.get(), usb2.future.get(), block.future.get(), sceneNumber,
                             mixers.future.get(), out1.future.get(), out2.future.get());
    });
}

std::future<bool> SysEx1Device::SetupBase() {
    return operationFrame<bool>([this]() -> bool {
        auto usb1Read = sendInFlight(deviceWait, [this] { return GetAudioPortParm(1); });
        auto mixersRead = sendInFlight(deviceWait, [this] { return GetMixerPortsConfig(); });
        if (!(arrived(deviceWait, usb1Read) && arrived(deviceWait, mixersRead))) {
            makeLogLine(LogLevel::ERROR) << "Timeout while waiting for Gets1";
            return false;
        }
        auto usb2Read = sendInFlight(deviceWait, [this] { return GetAudioPortParm(2); });
        auto rate = sendInFlight(deviceWait, [this] { return AudioSampleRate(); });
        if (!(arrived(deviceWait, usb2Read) && arrived(deviceWait, rate))) {
            makeLogLine(LogLevel::ERROR) << "Timeout while waiting for Gets2";
            return false;
        }
        const bool highRate = isHighRate(rate.future.get());
        auto usb1 = usb1Read.future.get();
        auto usb2 = usb2Read.future.get();
        auto mixers = mixersRead.future.get();
        if (mixers.size() <= mixer3Entry) {
            makeLogLine(LogLevel::ERROR) << "SetupBase: the unit reports " << mixers.size()
                                         << " mixers, fewer than three; nothing written";
            return false;
        }
        for (auto* usb : {&usb1, &usb2}) {
            usb->outputChannelCount = baseUsbOutputs;
            usb->inputChannelCount = baseUsbInputs;
        }
        mixers[mixer3Entry].mixerInputCount = baseMixerInputs;
        mixers[mixer3Entry].mixerOutputCount = baseMixerOutputs;

        const auto usb1Written = awaited(deviceWait, [&] { return SetAudioPortParm(usb1); },
                                         "Timeout while waiting for Sets1");
        if (!usb1Written || !*usb1Written) {
            return false;
        }
        const auto usb2Written = awaited(deviceWait, [&] { return SetAudioPortParm(usb2); },
                                         "Timeout while waiting for Sets2");
        if (!usb2Written) {
            return false;
        }
        if (!*usb2Written) {
            // Acknowledged, though refused: what was written so far is stored.
            (void)SaveCurrentScene();
            SaveGlobalAndPreset(0);
            return false;
        }
        if (!highRate) {
            const auto config = awaited(deviceWait, [&] { return SetMixerConfig(baseMixerConfig); },
                                        "Timeout while waiting for Sets3");
            if (!config) {
                return false;
            }
            const auto counts = awaited(deviceWait, [&] { return SetMixerPortsConfig(mixers); },
                                        "Timeout while waiting for Sets4");
            if (!counts || !*config || !*counts) {
                return false;
            }
        }
        const bool outputs = SetupOutputs().get();
        // A failed output set-up leaves a half layout: it is not stored.
        if (outputs) {
            (void)SaveCurrentScene(); // its answer is not waited for
            SaveGlobalAndPreset(0);
        }
        return outputs;
    });
}

std::optional<SysEx1Device::SetupReads> SysEx1Device::setupReads() {
    auto block = sendInFlight(deviceWait, [this] { return GetAudioPatchbayParm(headphoneBlock); });
    auto rate = sendInFlight(deviceWait, [this] { return AudioSampleRate(); });
    auto scene = sendInFlight(deviceWait, [this] { return GetScene(); });
    if (!(arrived(deviceWait, block) && arrived(deviceWait, scene) && arrived(deviceWait, rate))) {
        makeLogLine(LogLevel::ERROR) << "Timeout while waiting for Get1";
        return std::nullopt;
    }
    return SetupReads{block.future.get(), rate.future.get(), scene.future.get()};
}

bool SysEx1Device::writeHeadphoneOutputs(const ByteVector& first, const ByteVector& second, bool store) {
    const std::string lateRead = "Timeout while waiting for GetMixerOutputParm";
    auto out1 = awaited(deviceWait, [this] { return GetMixerOutputParm(headphoneMixer, 1); }, lateRead);
    if (!out1) {
        return false;
    }
    auto out2 = awaited(deviceWait, [this] { return GetMixerOutputParm(headphoneMixer, 2); }, lateRead);
    if (!out2) {
        return false;
    }
    out1->mixerOutputs = first;
    out2->mixerOutputs = second;
    const auto written1 = awaited(deviceWait, [&] { return SetMixerOutputParm(*out1); },
                                  "Timeout while waiting for setOut1Future");
    if (!written1) {
        return false;
    }
    const auto written2 = awaited(deviceWait, [&] { return SetMixerOutputParm(*out2); },
                                  "Timeout while waiting for setOut2Future");
    if (!written2) {
        return false;
    }
    if (!*written1 || !*written2) {
        makeLogLine(LogLevel::ERROR) << "Unable to set mixer outputs";
        return false;
    }
    if (store) {
        (void)SaveCurrentScene(); // its answer is not waited for
        SaveGlobalAndPreset(1);
    }
    return true;
}

std::future<bool> SysEx1Device::SetupHeadphones() {
    return operationFrame<bool>([this]() -> bool {
        auto reads = setupReads();
        if (!reads) {
            return false;
        }
        if (isHighRate(reads->rateCode)) {
            makeLogLine(LogLevel::ERROR) << "SetupHeadphones: mixer 3 feeds the headphones at low rates only; "
                                            "nothing written at rate code "
                                         << reads->rateCode;
            return false;
        }
        if (!block3HoldsThePair(reads->block3, "SetupHeadphones")) {
            return false;
        }
        feedBlock3(reads->block3, reads->scene, firstPairEntry);

        // An input that is not acknowledged does not stop the others, but the set-up fails.
        bool inputsAnswered = true;
        for (int input = 1; input <= headphoneMixerInputs; ++input) {
            MixerInputParm parm;
            parm.mixerId = headphoneMixer;
            parm.mixerInput = static_cast<std::uint8_t>(input);
            parm.sourcePort = static_cast<std::uint16_t>(reads->scene);
            parm.sourceChannel = static_cast<std::uint8_t>(input);
            if (!requestWithin(deviceWait, [&] { return SetMixerInputParm(parm); }).second) {
                makeLogLine(LogLevel::ERROR) << "Unable to set mixer input " << input;
                inputsAnswered = false;
            }
        }
        if (!writeHeadphoneOutputs({leftSource}, {rightSource}, inputsAnswered)) {
            return false;
        }
        const auto written =
            awaited(deviceWait, [&] { return SetAudioPatchbayParm(reads->block3); },
                    "Timeout while waiting for setAudioFuture");
        return inputsAnswered && written.value_or(false);
    });
}

std::future<bool> SysEx1Device::SetupOutputs() {
    return operationFrame<bool>([this]() -> bool {
        auto reads = setupReads();
        if (!reads) {
            return false;
        }
        if (!block3HoldsThePair(reads->block3, "SetupOutputs")) {
            return false;
        }
        feedBlock3(reads->block3, reads->scene, entriesWritten);
        // At a high rate mixer 3 does not feed the pair: only the block is written, nothing stored.
        if (!isHighRate(reads->rateCode) && !writeHeadphoneOutputs({}, {}, true)) {
            return false;
        }
        return awaited(deviceWait, [&] { return SetAudioPatchbayParm(reads->block3); },
                       "Timeout while waiting for setAudioFuture")
            .value_or(false);
    });
}

} // namespace Quorvane
