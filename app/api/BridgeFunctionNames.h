#pragma once

// The functions of the page's bridge object, in the order the object defines them: every API
// table's names, table after table (Info, Port, Audio, Ethernet), then the control names.

#include <array>
#include <string>
#include <vector>

inline constexpr std::array<const char*, 8> bridgeControlNames{
    "ScanDevices", "ShowDevTools", "GetDevices", "IsConnected", "GetFilepath", "RunDiagnostics", "LogJSError",
    "LogBreadcrumb"};

std::vector<std::string> BridgeFunctionNames();
