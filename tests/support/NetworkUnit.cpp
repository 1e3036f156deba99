// The simulated unit on loopback behind its configuration session and multicast DNS.

#include "support/NetworkUnit.h"

#include "support/DnsResponseWriter.h"

#include <array>
#include <sstream>
#include <stdexcept>

namespace Quorvane::Testing {
namespace {

std::array<std::uint8_t, 4> dottedBytes(const std::string& dotted) {
    std::array<std::uint8_t, 4> bytes{};
    std::istringstream in(dotted);
    for (auto& byte : bytes) {
        int value = 0;
        char dot = 0;
        in >> value;
        byte = static_cast<std::uint8_t>(value);
        in >> dot;
    }
    return bytes;
}

} // namespace

NetworkUnit::NetworkUnit(std::shared_ptr<MidiMessageSender> unitInput, AnswerInstaller installAnswersIn,
                         NetworkUnitOptions optionsIn)
    : options(std::move(optionsIn)), installAnswers(std::move(installAnswersIn)),
      configuration(options.address, options.instance + " configuration", options.configurationPort),
      midiSession(options.address, options.instance),
      mdns(LoopbackMdnsOptions{.source = options.address, .port = options.mdnsPort}) {
    configuration.onMidi([unitInput = std::move(unitInput)](const LoopbackRtpMidiResponder::Bytes& bytes) {
        unitInput->send(bytes);
    });
    installAnswers([this](const MidiBytes& answer) {
        {
            std::lock_guard hold(mutex);
            answered.push_back(answer);
        }
        configuration.send(answer);
    });
}

NetworkUnit::~NetworkUnit() {
    // The unit's thread hands over no more answers once this returns.
    installAnswers(nullptr);
    configuration.onMidi(nullptr);
}

void NetworkUnit::announce() {
    const std::string instance = options.instance + "._apple-midi._udp.local.";
    const auto records = DnsResponseWriter()
                             .ptr("_apple-midi._udp.local.", instance)
                             .srv(instance, midiSession.controlPort(), options.hostName)
                             .txt(instance, {"f=1", "s=2"})
                             .a(options.hostName, dottedBytes(options.address))
                             .bytes();
    mdns.answerWith(records);
    mdns.sendToGroup(records);
}

std::vector<MidiBytes> NetworkUnit::answers() const {
    std::lock_guard hold(mutex);
    return answered;
}

} // namespace Quorvane::Testing
