#include "juce/JuceMidiPortLayer.h"

#include "foundation/Log.h"
#include "juce/JuceMidiMessages.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <alsa/asoundlib.h>

#include <exception>
#include <mutex>

namespace Quorvane {
namespace {

// Without a sequencer ALSA prints "open /dev/snd/seq failed" on every MIDI call. For us that
// is a machine without MIDI ports, which the callers see as empty lists.
void discardAlsaError(const char*, int, const char*, int, const char*, ...) {}

void silenceAlsaErrors() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(&discardAlsaError); });
}

std::string toStd(const juce::String& text) {
    return text.toStdString();
}

std::vector<MidiPortInfo> toPortInfos(const juce::Array<juce::MidiDeviceInfo>& devices) {
    std::vector<MidiPortInfo> ports;
    for (const auto& device : devices) {
        ports.push_back({toStd(device.name), toStd(device.identifier)});
    }
    return ports;
}

// The JUCE callback of one input; hands each message to the port's gate.
class JuceInputRelay final : public juce::MidiInputCallback {
public:
    explicit JuceInputRelay(std::shared_ptr<MidiInputGate> gate) : gate(std::move(gate)) {}

    void handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message) override {
        try {
            gate->deliver(toMidiBytes(message));
        } catch (const std::exception& e) {
            // An exception reaching JUCE would end its input thread, which serves every input.
            makeLogLine(LogLevel::ERROR) << "Dropped incoming MIDI message: " << escapeForLog(e.what());
        }
    }

private:
    const std::shared_ptr<MidiInputGate> gate;
};

} // namespace

// JUCE's ALSA side keeps one sequencer client for the whole process. Its port bookkeeping is
// not thread-safe, and all outputs encode through one buffer of that client, so ports are
// listed, opened, started and closed under one lock and messages are sent under another.
//
// Its input thread stops when the last started input closes, and a start that comes before
// that thread has ended leaves every input deaf (JUCE 7's Thread::startThread does nothing
// while the old thread still runs). Closing the input of an unplugged device and starting a
// new one in the same scan does exactly that, so the last started input is parked instead of
// closed, with its gate shut, until another input has started.
class JuceMidiSession {
public:
    static std::shared_ptr<JuceMidiSession> get() {
        static std::mutex mutex;
        static std::weak_ptr<JuceMidiSession> current;
        std::lock_guard lock(mutex);
        auto session = current.lock();
        if (!session) {
            session = std::make_shared<JuceMidiSession>();
            current = session;
        }
        return session;
    }

    ~JuceMidiSession() {
        std::lock_guard lock(portsMutex);
        parked.close();
    }

    std::mutex portsMutex;
    std::mutex sendMutex;

    // Starts JUCE's side of an input once; `started` is the port's flag, kept under the lock.
    void startInput(juce::MidiInput& input, bool& started) {
        std::lock_guard lock(portsMutex);
        if (started) {
            return;
        }
        input.start();
        started = true;
        ++startedInputs;
        if (parked.input) {
            parked.close();
            --startedInputs;
        }
    }

    void closeInput(std::unique_ptr<juce::MidiInput> input, std::unique_ptr<JuceInputRelay> relay, bool started) {
        std::lock_guard lock(portsMutex);
        if (started && startedInputs == 1) {
            parked.close();
            parked.input = std::move(input);
            parked.relay = std::move(relay);
            return;
        }
        input.reset(); // JUCE calls the relay until its input is gone
        relay.reset();
        if (started) {
            --startedInputs;
        }
    }

private:
    struct ParkedInput {
        std::unique_ptr<juce::MidiInput> input;
        std::unique_ptr<JuceInputRelay> relay;

        void close() {
            input.reset();
            relay.reset();
        }
    };

    int startedInputs = 0; // including a parked one
    ParkedInput parked;
};

namespace {

class JuceMidiInputPort final : public MidiInputPort {
public:
    JuceMidiInputPort(std::shared_ptr<JuceMidiSession> session, MidiInputCallback callback)
        : session(std::move(session)),
          gate(std::make_shared<MidiInputGate>(*this, std::move(callback))),
          relay(std::make_unique<JuceInputRelay>(gate)) {}

    ~JuceMidiInputPort() override {
        gate->close();
        if (input) {
            session->closeInput(std::move(input), std::move(relay), juceStarted);
        }
    }

    bool open(const std::string& identifier) {
        std::lock_guard lock(session->portsMutex);
        input = juce::MidiInput::openDevice(juce::String(identifier), relay.get());
        if (!input) {
            return false;
        }
        portInfo = {toStd(input->getName()), toStd(input->getIdentifier())};
        return true;
    }

    const MidiPortInfo& info() const override { return portInfo; }

    void start() override {
        gate->open();
        session->startInput(*input, juceStarted);
    }

    // JUCE's input stays started: stopping and restarting it risks the deaf input thread
    // described at JuceMidiSession. The shut gate drops what still arrives.
    void stop() override { gate->close(); }

private:
    const std::shared_ptr<JuceMidiSession> session;
    const std::shared_ptr<MidiInputGate> gate;
    std::unique_ptr<JuceInputRelay> relay;
    std::unique_ptr<juce::MidiInput> input;
    MidiPortInfo portInfo;
    bool juceStarted = false;
};

class JuceMidiOutputPort final : public MidiOutputPort {
public:
    JuceMidiOutputPort(std::shared_ptr<JuceMidiSession> session, std::unique_ptr<juce::MidiOutput> output)
        : session(std::move(session)),
          output(std::move(output)),
          portInfo{toStd(this->output->getName()), toStd(this->output->getIdentifier())} {}

    ~JuceMidiOutputPort() override {
        std::lock_guard lock(session->portsMutex);
        output.reset();
    }

    const MidiPortInfo& info() const override { return portInfo; }

    bool send(const MidiBytes& message) override {
        if (!isCompleteMidiMessage(message)) {
            makeLogLine(LogLevel::ERROR) << "Not sending an incomplete MIDI message of " << message.size()
                                         << " bytes on " << escapeForLog(portInfo.name);
            return false;
        }
        const auto juceMessage = toJuceMidiMessage(message);
        std::lock_guard lock(session->sendMutex);
        output->sendMessageNow(juceMessage);
        return true;
    }

private:
    const std::shared_ptr<JuceMidiSession> session;
    std::unique_ptr<juce::MidiOutput> output;
    const MidiPortInfo portInfo;
};

} // namespace

JuceMidiPortLayer::JuceMidiPortLayer() {
    silenceAlsaErrors();
    session = JuceMidiSession::get();
}

JuceMidiPortLayer::~JuceMidiPortLayer() = default;

std::vector<MidiPortInfo> JuceMidiPortLayer::availableInputs() {
    std::lock_guard lock(session->portsMutex);
    return toPortInfos(juce::MidiInput::getAvailableDevices());
}

std::vector<MidiPortInfo> JuceMidiPortLayer::availableOutputs() {
    std::lock_guard lock(session->portsMutex);
    return toPortInfos(juce::MidiOutput::getAvailableDevices());
}

std::shared_ptr<MidiInputPort> JuceMidiPortLayer::openInput(const std::string& identifier,
                                                            MidiInputCallback callback) {
    auto port = std::make_shared<JuceMidiInputPort>(session, std::move(callback));
    if (!port->open(identifier)) {
        return nullptr;
    }
    return port;
}

std::shared_ptr<MidiOutputPort> JuceMidiPortLayer::openOutput(const std::string& identifier) {
    std::unique_ptr<juce::MidiOutput> output;
    {
        std::lock_guard lock(session->portsMutex);
        output = juce::MidiOutput::openDevice(juce::String(identifier));
    }
    if (!output) {
        return nullptr;
    }
    return std::make_shared<JuceMidiOutputPort>(session, std::move(output));
}

} // namespace Quorvane
