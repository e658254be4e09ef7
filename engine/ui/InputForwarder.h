#pragma once
// Input to the movies: the engine's mouse, keys and pads as kit events and
// as calls of the movies' fixed functions ("VeskPadButtonPressed", ...).

#include <cstdint>

#include "ui/Messages.h"

class VSK_Player;

class VSK_InputForwarder final : public VSK_Receiver {
public:
    int32_t MouseInput(VSK_Player* p);
    int32_t KeyInput(VSK_Player* p);
    int32_t PadInput(VSK_Player* p);
    int32_t PadButtons(VSK_Player* p, uint32_t pad);
    int32_t PadAnalog(VSK_Player* p, uint32_t pad);
    int32_t CharInput(VSK_Player* p, const char16_t* text);
    void Deliver(const VSK_Message& m) override;

    int32_t padMode = 1;
    float analog[4][3][3] = {};
};

// A call message for the player: the name and arguments copied into cells
// of 255 characters (254 kept).
int32_t VSK_PostCall(VSK_Player* p, const char16_t* name, uint32_t count, const char16_t* const* args);

// Pad button names by index and their engine masks.
extern const char16_t* const VSK_PadButtonNames[14];
extern const uint32_t VSK_PadButtonMasks[14];
// The virtual-key codes forwarded to movies, in order.
extern const uint8_t VSK_ForwardedKeys[];
extern const uint32_t VSK_ForwardedKeyCount;
// Modifier bits of the modifiers that went down this frame.
uint32_t VSK_ModifierBits();
