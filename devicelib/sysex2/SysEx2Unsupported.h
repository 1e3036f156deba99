#pragma once

// What a second-generation unit answers for each operation it has no form of, one row per
// operation name (the mechanism: manager/NoFormOperations.h). Nothing is sent for any of them.

#include <vector>

#include "manager/NoFormOperations.h"

// The first generation's audio modes and set-ups and its mixer meter value and scene store:
// "Quorvane::SysEx2Device::<operation> not implemented" on standard output, then a fixed answer.
#define QUORVANE_SYSEX2_NOT_IMPLEMENTED(value) \
    QUORVANE_NO_FORM(Quorvane::noForm::ready(value, Quorvane::noForm::printingItsName("Quorvane::SysEx2Device::")))

// clang-format off
#define QUORVANE_SYSEX2_NO_FORM_Tonra4Mode QUORVANE_SYSEX2_NOT_IMPLEMENTED(0)
#define QUORVANE_SYSEX2_NO_FORM_Tonra2Mode QUORVANE_SYSEX2_NOT_IMPLEMENTED(0)
#define QUORVANE_SYSEX2_NO_FORM_SetupTonra4Base QUORVANE_SYSEX2_NOT_IMPLEMENTED(false)
#define QUORVANE_SYSEX2_NO_FORM_SetupTonra4Mode QUORVANE_SYSEX2_NOT_IMPLEMENTED(false)
#define QUORVANE_SYSEX2_NO_FORM_SetupTonra2Base QUORVANE_SYSEX2_NOT_IMPLEMENTED(false)
#define QUORVANE_SYSEX2_NO_FORM_SetupTonra2Mode QUORVANE_SYSEX2_NOT_IMPLEMENTED(false)
#define QUORVANE_SYSEX2_NO_FORM_GetMixerMeterValue QUORVANE_SYSEX2_NOT_IMPLEMENTED(std::vector<double>{})
#define QUORVANE_SYSEX2_NO_FORM_SaveCurrentScene QUORVANE_SYSEX2_NOT_IMPLEMENTED(false)

// The Ethernet port record: a broken promise, nothing said.
#define QUORVANE_SYSEX2_NO_FORM_EthPortConfiguration QUORVANE_NO_FORM(Quorvane::noForm::broken())
#define QUORVANE_SYSEX2_NO_FORM_SetEthPortConfiguration QUORVANE_NO_FORM(Quorvane::noForm::broken())

// Fixed answers, nothing said: the bit depth, the base audio set-up, and the recovery settings
// this generation does not keep.
#define QUORVANE_SYSEX2_NO_FORM_GetAudioBitDepth QUORVANE_NO_FORM(Quorvane::noForm::ready(5))
#define QUORVANE_SYSEX2_NO_FORM_SetAudioBitDepth QUORVANE_NO_FORM(Quorvane::noForm::ready(true))
#define QUORVANE_SYSEX2_NO_FORM_SetupBase QUORVANE_NO_FORM(Quorvane::noForm::ready(true))
#define QUORVANE_SYSEX2_NO_FORM_GetMidiRecoveryMode QUORVANE_NO_FORM(Quorvane::noForm::ready(false))
#define QUORVANE_SYSEX2_NO_FORM_SetMidiRecoveryMode QUORVANE_NO_FORM(Quorvane::noForm::ready(true))
#define QUORVANE_SYSEX2_NO_FORM_GetRecoveryFlags QUORVANE_NO_FORM(Quorvane::noForm::ready(0))
#define QUORVANE_SYSEX2_NO_FORM_SetRecoveryFlags QUORVANE_NO_FORM(Quorvane::noForm::ready(true))
#define QUORVANE_SYSEX2_NO_FORM_GetRecoveryChannels QUORVANE_NO_FORM(Quorvane::noForm::ready(0))
#define QUORVANE_SYSEX2_NO_FORM_SetRecoveryChannels QUORVANE_NO_FORM(Quorvane::noForm::ready(true))
#define QUORVANE_SYSEX2_NO_FORM_GetRecoveryPorts QUORVANE_NO_FORM(Quorvane::noForm::ready(std::vector<int>(17, 0)))
#define QUORVANE_SYSEX2_NO_FORM_SetRecoveryPorts QUORVANE_NO_FORM(Quorvane::noForm::ready(true))
#define QUORVANE_SYSEX2_NO_FORM_AutoRoute QUORVANE_NO_FORM(Quorvane::noForm::ready(true))
// clang-format on
