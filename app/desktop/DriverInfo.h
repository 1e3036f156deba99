#pragma once

// Section three of the diagnostics report: the loaded sound driver modules, the sound cards and
// the USB devices, read from procfs and sysfs below `systemRoot` ("/" on a real system, a
// fixture tree in tests). A folder that is missing means nothing to list; one that cannot be
// read gives a WARN line. Library lines only.

#include <filesystem>
#include <string>

void DumpDriverInfo(const std::filesystem::path& systemRoot);

// "      <label>: <value>", or nothing for an empty value.
void LogDeviceProperty(const std::string& label, const std::string& value);
