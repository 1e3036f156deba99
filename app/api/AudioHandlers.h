#pragma once

// Handlers of the audio table for the format, clock and global mute, the controls of one audio
// channel (level, mute, stereo link, phantom power, high impedance) and the channel snapshots.

#include "api/ApiTables.h"

#include <vector>

std::vector<ApiTableRow> AudioHandlerRows();
