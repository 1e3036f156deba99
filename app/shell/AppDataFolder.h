#pragma once

// Where the program keeps its files: the device library's application-data folder, so the
// firmware folder, the log and the placement file share one place.

#include <string>

// Computed afresh on every call; no separator at the end.
std::string AppDataFolder();
// Creates the folder (and missing parents); a failure is logged by the device library and the
// start goes on.
void CreateAppDataFolder();

std::string LogFilePath();      // "output.log" in the folder
std::string WindowStatePath();  // "window_state.txt" in the folder
std::string WebCacheFolder();   // the web view's cache and storage, "web-cache" in the folder
