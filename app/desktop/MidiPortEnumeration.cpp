#include "desktop/MidiPortEnumeration.h"

#include "desktop/SystemFiles.h"
#include "foundation/Log.h"
#include "manager/DeviceManager.h"

#include <cstdio>
#include <cstdlib>

namespace {

using Quorvane::escapeForLog;
using Quorvane::LogLevel;
using Quorvane::makeLogLine;

// What section one shows of a port's card: its USB vendor, product and release, or zeros.
struct CardIdentity {
    unsigned vendor = 0;
    unsigned product = 0;
    unsigned release = 0; // bcdDevice: major in bits 8 to 15, minor in bits 0 to 7
};

unsigned HexNumber(const std::string& text) {
    if (text.empty()) return 0;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 16);
    return end != nullptr && *end == '\0' && value <= 0xFFFF ? static_cast<unsigned>(value) : 0;
}

// The card's device is a USB interface; its parent, the USB device, holds the ids.
CardIdentity IdentityOfCard(const std::filesystem::path& root, int card) {
    if (card < 0) return {};
    const auto device = CardDevice(root, card);
    if (device.empty()) return {};
    for (const auto& folder : {device, device.parent_path()}) {
        if (std::filesystem::exists(folder / "idVendor")) {
            return {HexNumber(ReadSystemFileLine(folder / "idVendor")),
                    HexNumber(ReadSystemFileLine(folder / "idProduct")),
                    HexNumber(ReadSystemFileLine(folder / "bcdDevice"))};
        }
    }
    return {};
}

std::string FourHex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

void ListPorts(const char* heading, const char* word, const std::vector<const SequencerPort*>& ports,
               const std::filesystem::path& root, std::vector<NativeMidiPort>& listed) {
    makeLogLine(LogLevel::INFO) << heading << static_cast<std::uint64_t>(ports.size());
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const auto identity = IdentityOfCard(root, ports[i]->card);
        makeLogLine(LogLevel::INFO) << "  [" << static_cast<std::uint64_t>(i) << "] " << word << ": \""
                                    << escapeForLog(ports[i]->name) << "\" (mfgId=0x" << FourHex(identity.vendor)
                                    << ", prodId=0x" << FourHex(identity.product)
                                    << ", driverVer=" << ((identity.release >> 8) & 0xFF) << "."
                                    << (identity.release & 0xFF) << ")";
        listed.push_back({ports[i]->name, std::to_string(i)});
    }
}

void ListLayerPorts(const char* heading, const char* word, const std::vector<Quorvane::MidiPortInfo>& ports,
                    std::set<std::string>& names) {
    makeLogLine(LogLevel::INFO) << heading << static_cast<std::uint64_t>(ports.size());
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const bool filtered = FilteredMidiPortNames().contains(ports[i].name);
        makeLogLine(LogLevel::INFO) << "  [" << static_cast<std::uint64_t>(i) << "] " << word << ": \""
                                    << escapeForLog(ports[i].name) << "\" (id=\"" << escapeForLog(ports[i].identifier)
                                    << "\")" << (filtered ? " [FILTERED by DeviceManager]" : "");
        names.insert(ports[i].name);
    }
}

int ReportMissing(const char* text, const std::vector<NativeMidiPort>& native, const std::set<std::string>& layer) {
    int discrepancies = 0;
    for (const auto& port : native) {
        if (layer.contains(port.name)) continue;
        makeLogLine(LogLevel::WARN) << text << "\"" << escapeForLog(port.name) << "\" (native uniqueId=" << port.uniqueId
                                    << ")";
        ++discrepancies;
    }
    return discrepancies;
}

int ReportExtra(const char* text, const std::set<std::string>& layer, const std::vector<NativeMidiPort>& native) {
    std::set<std::string> nativeNames;
    for (const auto& port : native) nativeNames.insert(port.name);
    int discrepancies = 0;
    for (const auto& name : layer) {
        if (nativeNames.contains(name)) continue;
        makeLogLine(LogLevel::WARN) << text << "\"" << escapeForLog(name) << "\"";
        ++discrepancies;
    }
    return discrepancies;
}

} // namespace

const std::set<std::string>& FilteredMidiPortNames() {
    static const std::set<std::string> names{Quorvane::DeviceManager::gsSynthName,
                                             Quorvane::DeviceManager::paletteDeviceName};
    return names;
}

NativeMidiPorts EnumerateNativeMidi(SequencerPortSource& source, const std::filesystem::path& systemRoot) {
    NativeMidiPorts listed;
    const auto ports = source.Ports();
    if (!ports) makeLogLine(LogLevel::WARN) << "  ALSA sequencer not available: no system MIDI ports to list";
    std::vector<const SequencerPort*> inputs;
    std::vector<const SequencerPort*> outputs;
    if (ports) {
        for (const auto& port : *ports) {
            if (port.readable) inputs.push_back(&port);
            if (port.writable) outputs.push_back(&port);
        }
    }
    ListPorts("ALSA MIDI inputs: ", "INPUT", inputs, systemRoot, listed.inputs);
    ListPorts("ALSA MIDI outputs: ", "OUTPUT", outputs, systemRoot, listed.outputs);
    return listed;
}

void CompareJuceMidi(const NativeMidiPorts& native, const std::vector<Quorvane::MidiPortInfo>& inputs,
                     const std::vector<Quorvane::MidiPortInfo>& outputs) {
    std::set<std::string> inputNames;
    std::set<std::string> outputNames;
    ListLayerPorts("JUCE MIDI inputs: ", "INPUT", inputs, inputNames);
    ListLayerPorts("JUCE MIDI outputs: ", "OUTPUT", outputs, outputNames);
    makeLogLine(LogLevel::INFO) << "--- Comparison: Native vs JUCE ---";
    int discrepancies = ReportMissing("INPUT missing from JUCE: ", native.inputs, inputNames);
    discrepancies += ReportMissing("OUTPUT missing from JUCE: ", native.outputs, outputNames);
    discrepancies += ReportExtra("INPUT in JUCE but not in native: ", inputNames, native.inputs);
    discrepancies += ReportExtra("OUTPUT in JUCE but not in native: ", outputNames, native.outputs);
    if (discrepancies == 0) makeLogLine(LogLevel::INFO) << "No discrepancies between native and JUCE enumeration.";
}
