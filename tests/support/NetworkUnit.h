#pragma once

// A simulated unit of either generation on the network, as the program meets one: its
// configuration session (a loopback RTP-MIDI responder on a 127.0.0.x address) relays what the
// program sends to the unit and the unit's answers back; a second responder on the same address
// stands for the unit's ordinary MIDI session; a loopback multicast DNS responder announces
// both under the unit's host name once `announce` is called.
//
//   ProgramRtpMidiLibrary library;         // for the responders' whole life
//   SimulatedSysEx2Unit unit;
//   NetworkUnit network(unit);             // declared after the unit: it detaches first
//   settings.configPort = network.configurationPort();
//   settings.mdnsGroup.port = network.mdnsPort();
//   network.announce();

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/MidiBytes.h"
#include "foundation/MidiMessageSender.h"
#include "support/LoopbackMdnsResponder.h"
#include "support/LoopbackRtpMidiResponder.h"

namespace Quorvane::Testing {

struct NetworkUnitOptions {
    std::string address = "127.0.0.2";
    std::string hostName = "unit.local.";
    std::string instance = "Unit";
    // 0: ports no other socket holds (tests run in parallel); a standalone unit takes the real ones.
    std::uint16_t configurationPort = 0;
    std::uint16_t mdnsPort = 0;
};

class NetworkUnit {
public:
    // `Unit`: SimulatedSysEx1Unit or SimulatedSysEx2Unit in their network form.
    template <typename Unit>
    explicit NetworkUnit(Unit& unit, NetworkUnitOptions options = {})
        : NetworkUnit(unit.sender(), [&unit](std::function<void(const MidiBytes&)> deliver) {
              unit.answerTo(std::move(deliver));
          }, std::move(options)) {}
    ~NetworkUnit();

    NetworkUnit(const NetworkUnit&) = delete;
    NetworkUnit& operator=(const NetworkUnit&) = delete;

    const std::string& address() const { return options.address; }
    std::uint16_t configurationPort() const { return configuration.controlPort(); }
    std::uint16_t midiSessionPort() const { return midiSession.controlPort(); }
    std::uint16_t mdnsPort() const { return mdns.port(); }

    // Answers the program's queries with the unit's records from now on and sends them once
    // unsolicited.
    void announce();

    LoopbackRtpMidiResponder& configurationSession() { return configuration; }
    LoopbackRtpMidiResponder& ordinarySession() { return midiSession; }

    // Everything the unit answered over its configuration session, in order.
    std::vector<MidiBytes> answers() const;
    // Sends bytes to the program over the configuration session as if the unit sent them.
    bool sendAsUnit(const MidiBytes& message) { return configuration.send(message); }

private:
    using AnswerInstaller = std::function<void(std::function<void(const MidiBytes&)>)>;
    NetworkUnit(std::shared_ptr<MidiMessageSender> unitInput, AnswerInstaller installAnswers,
                NetworkUnitOptions options);

    const NetworkUnitOptions options;
    const AnswerInstaller installAnswers;
    LoopbackRtpMidiResponder configuration;
    LoopbackRtpMidiResponder midiSession;
    LoopbackMdnsResponder mdns;
    mutable std::mutex mutex;
    std::vector<MidiBytes> answered; // under mutex
};

} // namespace Quorvane::Testing
