#pragma once
// A script that talks to itself through the message router: at its start
// it subscribes the procedure "onMessage" of its block (through a trigger)
// to message id 900000042; every frame it counts the frame in "frames" and
// sends that message with the count in its stock. The procedure writes
// "message 900000042 received, frame <n>" to the log and the count to
// "received".

#include <cstdint>
#include <vector>

#include "testing/ScriptSamples.h"

namespace qeltest::script {

constexpr int32_t kSampleMessageId = 900000042;

// What the subscribed trigger literal holds besides its block key and name:
// the words where a bound trigger keeps its target, function and native
// flag (a script file's values there), and whether it names the block.
struct StoredTriggerWords {
    uint32_t target = 0, function = 0, nativeFlag = 0;
    bool namesBlock = true;
};

// The component first, then the model, the function and the procedure
// block, at keys first, first + 1, ... (the component at componentKey).
// With uiTitle, each turn also sets the demo menu's title through
// VSK_EventCall_1String (the UI library must be registered then).
std::vector<ScriptPart> MessageScript(uint32_t componentKey, uint32_t first, const StoredTriggerWords& stored = {},
                                      bool uiTitle = false);

}  // namespace qeltest::script
