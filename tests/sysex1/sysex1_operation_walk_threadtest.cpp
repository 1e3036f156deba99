// Every operation of the device interface called on a first-generation device against a
// simulated audio unit: each answers with a value, a failure or a fixed answer, and none says
// it is not available.

#include "sysex1/SysEx1TestSupport.h"

#include "manager/QuorvaneDeviceOperations.h"
#include "support/StandardStreamCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

// The four-port audio model ("qvsound-04"), so the audio and mixer operations find records.
constexpr std::uint16_t walkedAudioProduct = 7;

// One operation called with default arguments: settles to what it answered once the unit has
// handled every request.
struct FirstGenerationWalkedOperation {
    std::string name;
    std::function<std::optional<std::string>()> notAnswered; // why not, or nothing when it answered
};

template <typename R, typename... Args>
std::optional<FirstGenerationWalkedOperation> callFirstGenerationOperation(QuorvaneDevice& device,
                                                                           R (QuorvaneDevice::*operation)(Args...),
                                                                           std::string name) {
    if constexpr (std::is_void_v<R>) {
        (device.*operation)(std::decay_t<Args>{}...);
        return std::nullopt;
    } else {
        std::shared_ptr<R> future;
        try {
            future = std::make_shared<R>((device.*operation)(std::decay_t<Args>{}...));
        } catch (const OperationNotAvailable& e) {
            return FirstGenerationWalkedOperation{
                name, [text = std::string(e.what())] { return std::optional("thrown: " + text); }};
        } catch (const std::exception&) {
            return std::nullopt; // the operation's own refusal, thrown before anything is sent
        }
        return FirstGenerationWalkedOperation{name, [future]() -> std::optional<std::string> {
                                                  if (future->wait_for(0s) != std::future_status::ready) {
                                                      return "no answer";
                                                  }
                                                  try {
                                                      future->get();
                                                  } catch (const OperationNotAvailable& e) {
                                                      return std::string("not available: ") + e.what();
                                                  } catch (...) {
                                                      // A refusal or a fixed failure of the operation.
                                                  }
                                                  return std::nullopt;
                                              }};
    }
}

// The device on the steady clock: an operation whose request goes unanswered gives up after its
// inner wait instead of waiting for a clock the test would have to move from another thread.
class SysEx1OperationWalk : public ::testing::Test {
protected:
    SysEx1OperationWalk() {
        unit.answerTo([target = device.get()](const MidiBytes& answer) {
            target->handleSysExMessage(SysExMessage{ByteSpan(answer)});
        });
    }
    ~SysEx1OperationWalk() override {
        unit.stop();
        device.reset();
    }

    RecordedLog log; // first: outlives the unit's thread
    SimulatedSysEx1Unit unit{walkedAudioProduct, 0x1A};
    std::shared_ptr<SysEx1Device> device =
        std::make_shared<SysEx1Device>(unit.sender(), "simulated unit", 0x1234, 1);
};

TEST_F(SysEx1OperationWalk, EveryOperationAnswersAndNoneIsNotAvailable) {
    QuorvaneDevice& asInterface = *device;
    std::vector<FirstGenerationWalkedOperation> walked;
    {
        StandardStreamCapture quiet; // the fixed answers' "not implemented" lines and the like
#define VX_CALL_FIRST_GENERATION_OPERATION(number, name, Result, params, args, provider)                      \
    if (auto outcome = callFirstGenerationOperation(                                                          \
            asInterface, static_cast<OperationReturn<Result>(QuorvaneDevice::*) params>(&QuorvaneDevice::name), \
            #name)) {                                                                                         \
        walked.push_back(std::move(*outcome));                                                                \
    }
        QUORVANE_DEVICE_OPERATIONS(VX_CALL_FIRST_GENERATION_OPERATION)
#undef VX_CALL_FIRST_GENERATION_OPERATION
        // The unit answers in order: once this last read is answered, every earlier request has
        // been answered or dropped.
        EXPECT_EQ(device->GetMIDIInfo().wait_for(patience), std::future_status::ready);
    }
    for (const auto& operation : walked) {
        const auto why = operation.notAnswered();
        EXPECT_FALSE(why) << operation.name << ": " << why.value_or("");
    }
    EXPECT_TRUE(log.matching(LogLevel::ERROR, "is not available yet on this device").empty());
}

} // namespace
