// The scene handlers end to end against a simulated first-generation audio unit (product 11,
// model code "sound-0012"; see ApiEndToEndSysEx1 in ApiEndToEndFixture.h), which starts in
// scene 1.

#include "ApiEndToEndFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

using namespace Quorvane;
using namespace Quorvane::Testing;

namespace {

class SysEx1SceneEndToEnd : public ApiEndToEndSysEx1 {
protected:
    SysEx1SceneEndToEnd() : ApiEndToEndSysEx1(11) {}
};

TEST_F(SysEx1SceneEndToEnd, ReadSaveAndSwitch) {
    const std::vector<std::tuple<std::string, std::vector<Bridge::ValuePtr>, Bridge::ValuePtr>> calls{
        {"GetScene", {}, Int(1)},
        {"SaveCurrentScene", {}, Bool(true)},
        {"SetScene", {Int(2)}, Bool(true)},
        {"GetScene", {}, Int(2)},
        {"SetScene", {Int(3)}, Bool(false)},
    };
    // One call at a time, so the unit sees them in this order.
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(std::get<0>(calls[i]) + " #" + std::to_string(i + 1));
        Call(std::get<0>(calls[i]), std::get<1>(calls[i]), static_cast<int>(i + 1));
        ASSERT_EQ(replies.WaitForIndices(i + 1).size(), i + 1);
        const auto arguments = replies.All().at(i).second->GetArgumentList();
        ASSERT_EQ(arguments->GetSize(), 2u);
        EXPECT_TRUE(arguments->GetValue(1)->IsEqual(*std::get<2>(calls[i])));
    }
    const auto store = unit.store();
    EXPECT_EQ(store.scene, 2);
    EXPECT_EQ(store.savedScenes, (std::vector<int>{1, 1})); // SaveCurrentScene, then SetScene's own save
    EXPECT_TRUE(log.contains(LogLevel::ERROR, "Input not within range."));
}

} // namespace
