/*
 * Checks how GetProcessType picks a role from a command line: a table of argument lists with their
 * expected roles, and a type switch given twice.
 */
#include "shell/ProcessType.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

ProcessType RoleOf(std::vector<const char*> args) {
    // Prepends argv[0], so each case lists only the arguments after the program name.
    args.insert(args.begin(), "velmora-x");
    return GetProcessType(CommandLine::FromArgv(static_cast<int>(args.size()), args.data()));
}

TEST(ProcessType, RoleFollowsTheTypeSwitch) {
    struct Case {
        std::vector<const char*> args;
        ProcessType expected;
    };
    // In this table only the exact value renderer gives Renderer, with one dash or two; any other
    // value, including a wrong case, a trailing space, an empty value or a bare --type, gives
    // Other; no switch, or one after -- or without dashes, gives Browser.
    const std::vector<Case> cases{
        {{}, ProcessType::Browser},
        {{"--enable-logging", "page.html"}, ProcessType::Browser},
        {{"--type=renderer"}, ProcessType::Renderer},
        {{"-type=renderer"}, ProcessType::Renderer},
        {{"--lang=en", "--type=renderer", "--other"}, ProcessType::Renderer},
        {{"--type=gpu-process"}, ProcessType::Other},
        {{"--type=utility"}, ProcessType::Other},
        {{"--type=Renderer"}, ProcessType::Other},
        {{"--type=renderer "}, ProcessType::Other},
        {{"--type="}, ProcessType::Other},
        {{"--type"}, ProcessType::Other},
        {{"--", "--type=renderer"}, ProcessType::Browser},
        {{"type=renderer"}, ProcessType::Browser},
    };
    for (const auto& c : cases) {
        std::string shown;
        // Joins the arguments into one line for the failure message, so a failing case shows which
        // list it was.
        for (const char* a : c.args) shown += std::string(a) + " ";
        EXPECT_EQ(RoleOf(c.args), c.expected) << shown;
    }
}

TEST(ProcessType, LastValueOfARepeatedSwitchWins) {
    EXPECT_EQ(RoleOf({"--type=gpu-process", "--type=renderer"}), ProcessType::Renderer);
}

} // namespace
