#include "shell/ProcessType.h"

#include <string_view>

CommandLine CommandLine::FromArgv(int argc, const char* const* argv) {
    CommandLine line;
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == nullptr) continue;
        std::string_view word(argv[i]);
        if (word == "--") break;
        if (word.size() < 2 || word[0] != '-') continue;
        word.remove_prefix(word.starts_with("--") ? 2 : 1);
        const auto equals = word.find('=');
        std::string name(word.substr(0, equals));
        std::string value = equals == std::string_view::npos ? std::string() : std::string(word.substr(equals + 1));
        if (!name.empty()) line.switches[std::move(name)] = std::move(value);
    }
    return line;
}

bool CommandLine::HasSwitch(const std::string& name) const { return switches.contains(name); }

std::string CommandLine::GetSwitchValue(const std::string& name) const {
    const auto found = switches.find(name);
    return found == switches.end() ? std::string() : found->second;
}

ProcessType GetProcessType(const CommandLine& commandLine) {
    if (!commandLine.HasSwitch("type")) return ProcessType::Browser;
    return commandLine.GetSwitchValue("type") == "renderer" ? ProcessType::Renderer : ProcessType::Other;
}
