// Every name of the API tables called through the call worker on a first-generation audio unit
// found by the manager: each is answered (a value, or no value with its failure line, or an
// action done), and none says its operation is not available. Every page argument is an empty
// dictionary: the scalar readers take their defaults, as for a page that left them out, and the
// record and list readers get an empty record, so every handler goes on to its operation. The
// families' own end-to-end tests call them with real arguments.

#include "ApiEndToEndFixture.h"

#include "support/StandardStreamCapture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace Quorvane;
using namespace Quorvane::Testing;

// The four-port audio model ("qvsound-04"), so the audio and mixer names find records.
constexpr std::uint16_t walkedAudioProduct = 7;

// Names that restart or clear the unit: called last, so the others meet the unit as it started.
const std::vector<std::string> namesThatRestartTheUnit{"FactoryReset", "Reboot", "RebootBL"};

// Names whose operation has no result: their reply never carries a value.
const std::vector<std::string> actionNames{"ClearAll",      "FactoryReset", "Reboot",     "RebootBL",
                                           "RestoreGlobal", "RestorePreset", "SaveGlobal", "SavePreset",
                                           "UpdateFirmware"};

// The page arguments of a call: empty dictionaries (see above), or those of a name whose record
// must hold a field to reach the device.
std::vector<Bridge::ValuePtr> WalkArguments(const std::string& name) {
    if (name == "SetRemapChannelInSysEx1" || name == "SetRemapChannelOutSysEx1") {
        return {Int(1), Int(1), Dictionary({{"filters", Dictionary({})}})};
    }
    return {Dictionary({}), Dictionary({}), Dictionary({}), Dictionary({}), Dictionary({})};
}

std::vector<std::string> WalkOrder() {
    std::vector<std::string> names;
    for (const auto& table : ApiTablesInOrder()) {
        for (const auto& [name, handler] : *table.table) {
            if (std::find(namesThatRestartTheUnit.begin(), namesThatRestartTheUnit.end(), name) ==
                namesThatRestartTheUnit.end()) {
                names.push_back(name);
            }
        }
    }
    std::sort(names.begin(), names.end());
    names.insert(names.end(), namesThatRestartTheUnit.begin(), namesThatRestartTheUnit.end());
    return names;
}

class ApiNamesWalkSysEx1 : public ApiEndToEndSysEx1 {
protected:
    ApiNamesWalkSysEx1() : ApiEndToEndSysEx1(walkedAudioProduct, DeviceWaitClock::Steady) {}
};

TEST_F(ApiNamesWalkSysEx1, EveryNameIsAnsweredAndNoneIsNotAvailable) {
    const auto names = WalkOrder();
    ASSERT_EQ(names.size(), 228u);
    std::vector<std::string> unanswered; // no value and no failure line: a late answer
    std::string output;
    int index = 0;
    for (const auto& name : names) {
        StandardStreamCapture capture;
        Call(name, WalkArguments(name), ++index);
        // One at a time: each call has its own patience, and a reply that never comes names
        // its call.
        ASSERT_EQ(replies.WaitForIndices(index).size(), static_cast<std::size_t>(index)) << name;
        const std::string text = capture.text();
        const auto reply = replies.All().back().second;
        EXPECT_EQ(reply->GetArgumentList()->GetInt(0), index) << name;
        if (reply->GetArgumentList()->GetSize() < 2 && text.find("API call " + name + " failed") == std::string::npos &&
            std::find(actionNames.begin(), actionNames.end(), name) == actionNames.end()) {
            unanswered.push_back(name);
        }
        output += text;
    }
    EXPECT_EQ(unanswered, std::vector<std::string>{});
    EXPECT_EQ(output.find("not available yet"), std::string::npos) << output;
    EXPECT_TRUE(log.matching(LogLevel::ERROR, "is not available yet on this device").empty());
}

} // namespace
