// A firmware upload to the simulated first-generation bootloader through the device manager,
// against its baseline: the bare acknowledgement-paced echo of the same messages with the same
// unit on the same kind of virtual port (send one, wait for its acknowledgement, send the next).
// The two alternate in one run; the upload's target is at least 80% of the echo's rate
// (counter "ratio"). The upload is timed from its first message at the unit, after the
// bootloader's discovery.

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Median.h"
#include "foundation/Log.h"
#include "foundation/SysEx1Message.h"
#include "manager/DeviceManager.h"
#include "support/DeviceManagerTesting.h"
#include "support/FirmwareFilesDouble.h"
#include "support/SimulatedSysEx1Unit.h"
#include "support/TemporaryFolder.h"
#include "support/VirtualMidiPorts.h"

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

constexpr int messageCount = 10000;
const MidiPortInfo unitPort{"Unit 1", "u1"};

FirmwareFilesDouble::Track firmwareTrack() {
    FirmwareFilesDouble::Track track;
    for (int i = 0; i < messageCount; ++i) {
        track.push_back(FirmwareFilesDouble::firmwareMessage(static_cast<std::uint8_t>(i % 128)));
    }
    return track;
}

struct QuietLog {
    QuietLog() { QuorvaneConfig::setLogCallback([](std::int32_t, const char*) {}); }
    ~QuietLog() { QuorvaneConfig::setLogCallback(nullptr); }
};

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Waits for each acknowledgement on the input before the next message leaves.
class AcknowledgementGate {
public:
    void arrived() {
        {
            std::lock_guard lock(mutex);
            ++count;
        }
        changed.notify_one();
    }
    void waitFor(int n) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return count >= n; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
};

// The baseline: the unit's bootloader on a fresh layer, every message sent as soon as the one
// before it is acknowledged. Seconds for the whole track.
double acknowledgedEcho(const FirmwareFilesDouble::Track& track) {
    auto layer = std::make_shared<VirtualMidiPortLayer>();
    SimulatedSysEx1Unit unit(*layer, unitPort, 9, 0x1A);
    {
        SysEx1Message reset; // into the bootloader
        reset.command = 0x4010;
        reset.data = {2};
        layer->openOutput(unitPort.identifier)->send(reset.toMidiMessage());
    }
    unit.bootloader().waitForRestarts(true, 1, std::chrono::minutes(1));
    const auto port = SimulatedBootloader::bootloaderPort(unitPort);
    auto gate = std::make_shared<AcknowledgementGate>();
    auto input = layer->openInput(port.identifier, [gate](MidiInputPort&, const MidiBytes&) { gate->arrived(); });
    auto output = layer->openOutput(port.identifier);
    input->start();

    const auto start = Clock::now();
    int sent = 0;
    for (const auto& message : track) {
        output->send(message);
        gate->waitFor(++sent);
    }
    const double seconds = secondsSince(start);
    input->stop();
    return seconds;
}

// The upload through the manager, timed from its first message at the unit to the restart
// after the last acknowledgement: the upload itself, not the discovery of the bootloader.
// Seconds, or a negative number when the upload did not finish.
double uploadThroughTheManager(const std::shared_ptr<FirmwareFilesDouble>& files, const std::filesystem::path& folder,
                               const std::string& path) {
    auto layer = std::make_shared<VirtualMidiPortLayer>();
    SimulatedSysEx1Unit unit(*layer, unitPort, 9, 0x1A);
    DeviceManagerOptions options;
    options.firmwareFiles = files;
    auto manager = makeTestDeviceManager(layer, folder, std::move(options));
    auto listed = manager->ScanAndListDevices();
    while (listed.find(unit.deviceKey()) == listed.end()) {
        listed = manager->ListDevices();
    }
    manager->LoadLocalFirmware(listed.at(unit.deviceKey()), path).get();
    unit.bootloader().waitForRestarts(true, 1, std::chrono::minutes(1));
    manager->ScanPorts(); // the bootloader answers and its device starts the upload
    unit.bootloader().waitForFirmwareMessages(1, std::chrono::minutes(1));

    const auto start = Clock::now();
    const bool done = unit.bootloader().waitForRestarts(false, 1, std::chrono::minutes(5));
    const double seconds = secondsSince(start);
    if (!done || unit.bootloader().firmwareMessages().size() != static_cast<std::size_t>(messageCount)) {
        return -1;
    }
    return seconds;
}

// Each iteration runs the echo, then the upload, so that the machine's load meets both alike.
// The counters are the medians of each one's rate and the ratio upload / echo of the medians.
void BM_FirmwareUploadAgainstAcknowledgedEcho(benchmark::State& state) {
    QuietLog quiet;
    TemporaryFolder folder;
    auto files = std::make_shared<FirmwareFilesDouble>();
    files->defineContent("firmware", {firmwareTrack()});
    const auto path = (folder.path() / "fw.mid").string();
    FirmwareFilesDouble::writeFile(path, "firmware");
    const auto track = firmwareTrack();
    std::vector<double> echoRates;
    std::vector<double> uploadRates;
    for (auto _ : state) {
        const double echo = acknowledgedEcho(track);
        const double upload = uploadThroughTheManager(files, folder.path(), path);
        if (upload < 0) {
            state.SkipWithError("the upload did not finish");
            break;
        }
        state.SetIterationTime(upload);
        echoRates.push_back(messageCount / echo);
        // The first message is timed from its arrival: the upload's rate counts the rest.
        uploadRates.push_back((messageCount - 1) / upload);
    }
    if (!uploadRates.empty()) {
        state.counters["echo_per_s"] = Median(echoRates);
        state.counters["upload_per_s"] = Median(uploadRates);
        state.counters["ratio"] = Median(uploadRates) / Median(echoRates);
    }
}

BENCHMARK(BM_FirmwareUploadAgainstAcknowledgedEcho)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace

BENCHMARK_MAIN();
