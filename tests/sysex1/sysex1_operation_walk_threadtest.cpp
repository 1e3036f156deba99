// Every operation of the device interface called on a first-generation device against a
// simulated audio unit: each answers with a value, a failure or a fixed answer, and none says
// it is not available.

#include "sysex1/SysEx1TestSupport.h"

#include "support/OperationWalk.h"
#include "support/StandardStreamCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

// The four-port audio model ("qvsound-04"), so the audio and mixer operations find records.
constexpr std::uint16_t walkedAudioProduct = 7;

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
    std::vector<WalkedOperation> walked;
    {
        StandardStreamCapture quiet; // the fixed answers' "not implemented" lines and the like
        walked = callEveryOperation(*device);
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
