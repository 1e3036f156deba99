#pragma once

// Shows a file in the user's file manager, without waiting: the file manager's D-Bus service
// ("ShowItems") when a session bus is configured, else (or when that fails) the folder opened
// with its default application. A failure writes one WARN "DIAG" line. Never runs a shell.

#include <string>

void RevealInFileManager(const std::string& path);
