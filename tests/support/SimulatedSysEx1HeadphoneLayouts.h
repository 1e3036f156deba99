#pragma once

// Start states of a first-generation unit with the headphone feature, as rows applied to a
// simulated unit's store: the layout (how the headphone pair is fed), the rate code in force and
// the scene. The layouts are those the headphone set-ups write:
//
//   layout      USB 1 and 2   mixer 3   block 3 entries 1-12          mixer 3 outputs 1, 2
//   NotBase     as preset (8/8 and 2/2 in / out; mixer 3 at 10 / 6; the preset's routing)
//   Base        14 / 2        10 / 2    as preset                     [1], [2] (as preset)
//   Outputs     14 / 2        10 / 2    (scene, 1) ... (scene, 12)    [], []
//   Headphones  14 / 2        10 / 2    (scene, 1) ... (scene, 10),   [11], [12]; inputs 1-10
//                                       (0, 0) twice                  from (scene, 1) ... (scene, 10)
//
//   SimulatedSysEx1Unit unit(11, 0x1A);  // "sound-0012"
//   unit.changeStore([](auto& store) { applyHeadphoneStart(store, {HeadphoneLayout::Outputs, 7, 2}); });

#include "support/SimulatedSysEx1Unit.h"

namespace Quorvane::Testing {

enum class HeadphoneLayout { NotBase, Base, Outputs, Headphones };

struct HeadphoneStart {
    HeadphoneLayout layout = HeadphoneLayout::NotBase;
    int rateCode = 6; // above 6: a high rate
    int scene = 1;
};

// Puts the format block of that rate code in force (the preset holds codes 5 to 8).
void useRateCode(SimulatedSysEx1Unit::Store& store, int rateCode);

void applyHeadphoneStart(SimulatedSysEx1Unit::Store& store, const HeadphoneStart& start);

} // namespace Quorvane::Testing
