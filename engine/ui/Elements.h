/*
 * Declares the command numbers and the receiver class that link a posted clip change to its later
 * execution. An element posts with itself as the receiver, gets the message back in Deliver and
 * hands it to VSK_ExecuteElementCommand, which calls the clip. The getters bypass this path, so a
 * read straight after a post can still return the old value.
 */
#pragma once
// Movie elements: a clip of a playing movie addressed by its path. Changes
// are posted as commands and run at the message step; reads are immediate.

#include <cstdint>
#include <string>

#include "ui/Messages.h"
#include "ui/kit/Player.h"

class VSK_Player;

// The values travel as the message kind. Some commands, such as VSK_CmdX and VSK_CmdVariableBool,
// have no Post method in the element.
enum VSK_ElementCommand : uint32_t {
    VSK_CmdPosition = 0, VSK_CmdX = 1, VSK_CmdY = 2, VSK_CmdWorldPosition = 3, VSK_CmdScale = 4,
    VSK_CmdXScale = 5, VSK_CmdYScale = 6, VSK_CmdSize = 7, VSK_CmdWidth = 8, VSK_CmdHeight = 9,
    VSK_CmdAlpha = 10, VSK_CmdVisible = 11, VSK_CmdRotation = 12, VSK_CmdBlendMode = 13,
    VSK_CmdColorTransform = 14, VSK_CmdText = 15, VSK_CmdGotoFrame = 16, VSK_CmdGotoLabel = 17,
    VSK_CmdVariableNumber = 18, VSK_CmdVariableString = 19, VSK_CmdVariableBool = 20,
};

class VSK_Element final : public VSK_Receiver {
public:
    VSK_Element(VSK_Player* player, const char16_t* path);
    ~VSK_Element() override;

    bool IsValid() const { return clip.IsValid(); }
    int32_t GetNumber(const char16_t* name, double& out) { return clip.GetVariableNumber(name, out); }
    int32_t GetString(const char16_t* name, std::u16string& out) { return clip.GetVariableString(name, out); }

    void PostPosition(float x, float y);
    void PostWorldPosition(float x, float y, float z);
    void PostScale(float x, float y);
    void PostSize(float w, float h);
    void PostAlpha(float a);
    void PostVisible(uint32_t visible);
    void PostRotation(float degrees);
    void PostGotoFrame(int32_t frame, bool play);
    void PostText(const char16_t* text);
    void PostGotoLabel(const char* label, bool play);
    void PostVariableNumber(const char16_t* name, float value, int32_t option);
    void PostVariableString(const char16_t* name, const char16_t* value, int32_t option);

    // The result is dropped, so a message of an unknown kind has no effect.
    void Deliver(const VSK_Message& m) override { VSK_ExecuteElementCommand(*this, m); }
    friend uint32_t VSK_ExecuteElementCommand(VSK_Element& e, const VSK_Message& m);

    // A back pointer without ownership: it is the player that deletes its elements.
    VSK_Player* player;
    vesk::ClipHandle clip;
};

uint32_t VSK_ExecuteElementCommand(VSK_Element& e, const VSK_Message& m);
