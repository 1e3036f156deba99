#pragma once

// Handlers of the audio table for the mixer (input level, pan, mute, solo and stereo link,
// output level and mute, mixer meters), the audio ports' meters and the meter-notification
// switch, the headphone and output set-ups and the audio modes of the audio models.

#include "api/ApiTables.h"

#include <vector>

std::vector<ApiTableRow> MixerHandlerRows();
