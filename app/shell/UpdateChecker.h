#pragma once

// The update check: configured and started at start-up and cleaned up at shut-down. This
// platform has no update service, so the check itself only logs, once, that it checks nothing.

#include <string>

class UpdateChecker {
public:
    void SetAppcastUrl(std::string url);
    void SetAppBuildVersion(std::string version);
    void Init();
    void CheckUpdateWithoutUi();
    void Cleanup();

private:
    std::string appcastUrl;
    std::string buildVersion;
    bool initialised = false;
    bool reported = false;
};
