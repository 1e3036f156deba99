// A second-generation simulated unit on the network as a program of its own, for tests that run
// the real program beside it (in a network namespace of theirs): the unit's configuration
// session and multicast DNS on the given address and ports. It prints "ready <device key>" once
// it answers and runs until its standard input closes.
//
//   vx_network_unit [--address 127.0.0.1] [--configuration-port 5002] [--mdns-port 5353]

#include "foundation/StandardStreams.h"
#include "support/NetworkUnit.h"
#include "support/RtpMidiSessionTesting.h"
#include "support/SimulatedSysEx2Unit.h"

#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

std::uint16_t portArgument(const char* text) {
    const long value = std::strtol(text, nullptr, 10);
    if (value <= 0 || value > 65535) {
        throw std::invalid_argument(std::string("not a port: ") + text);
    }
    return static_cast<std::uint16_t>(value);
}

NetworkUnitOptions optionsFrom(int argc, char** argv) {
    NetworkUnitOptions options;
    options.address = "127.0.0.1";
    options.configurationPort = 5002;
    options.mdnsPort = 5353;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view name = argv[i];
        if (name == "--address") {
            options.address = argv[i + 1];
        } else if (name == "--configuration-port") {
            options.configurationPort = portArgument(argv[i + 1]);
        } else if (name == "--mdns-port") {
            options.mdnsPort = portArgument(argv[i + 1]);
        } else {
            throw std::invalid_argument("unknown option: " + std::string(name));
        }
    }
    return options;
}

void waitForInputToClose() {
    char buffer[64];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
}

} // namespace

int main(int argc, char** argv) {
    try {
        const NetworkUnitOptions options = optionsFrom(argc, argv);
        ProgramRtpMidiLibrary library;
        SimulatedSysEx2Unit unit;
        NetworkUnit network(unit, options);
        network.announce();
        printStandardOutputLine("ready " + std::to_string(unit.deviceKey()));
        waitForInputToClose();
        printStandardOutputLine("answered " + std::to_string(network.answers().size()));
        return 0;
    } catch (const std::exception& error) {
        printStandardErrorLine(std::string("network unit: ") + error.what());
        return 1;
    }
}
