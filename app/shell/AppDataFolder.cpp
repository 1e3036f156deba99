#include "shell/AppDataFolder.h"

#include "manager/ApplicationDataFolder.h"

std::string AppDataFolder() { return Quorvane::applicationDataFolderPath().string(); }

void CreateAppDataFolder() { (void)Quorvane::applicationDataFolder(); }

std::string LogFilePath() { return (Quorvane::applicationDataFolderPath() / "output.log").string(); }

std::string WindowStatePath() { return (Quorvane::applicationDataFolderPath() / "window_state.txt").string(); }

std::string WebCacheFolder() { return (Quorvane::applicationDataFolderPath() / "web-cache").string(); }
