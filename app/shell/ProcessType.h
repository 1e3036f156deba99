#pragma once

// The role of a process, from its command line. WebKit starts its own helper processes, so
// this executable normally runs as the browser process only; any other role ends at once.

#include <map>
#include <string>

enum class ProcessType { Browser = 0, Renderer = 1, Other = 2 };

// Switches of a command line: "--name=value", "--name" (empty value), "-name" likewise; a lone
// "--" ends the switches; other words are arguments and ignored here. Names are case-sensitive.
class CommandLine {
public:
    static CommandLine FromArgv(int argc, const char* const* argv);

    bool HasSwitch(const std::string& name) const;
    // Empty when absent.
    std::string GetSwitchValue(const std::string& name) const;

private:
    std::map<std::string, std::string> switches;
};

// No "type" switch: Browser; "type" exactly "renderer": Renderer; any other value, empty
// included: Other.
ProcessType GetProcessType(const CommandLine& commandLine);
