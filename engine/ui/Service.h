#pragma once
// The UI movie service "VESk::VESk_Interface": the rest of the engine drives
// the movies through it by player index (and element index), and up to
// eight listeners receive the calls movies make to the engine.

#include <cstdint>
#include <string>
#include <vector>

#include "core/com/ClassManager.h"

namespace mth {
struct Vector3;
}

class VSK_Listener {
public:
    virtual ~VSK_Listener() = default;
    virtual void Call(uint32_t player, uint32_t count, const std::u16string* args) = 0;
    int32_t registeredIndex = -1;
};

namespace VESk {

constexpr const char* InterfaceName = "VESk::VESk_Interface";
constexpr const char* ClassName = "VESk::VESk_Implementation";

class VESk_Implementation final : public com::Object {
public:
    VESk_Implementation();
    const com::ClassRecord* GetClassRecord() const override;
    static com::ClassRecord* Record();

    int32_t PostEventCall(uint32_t player, const char16_t* name, uint32_t count, const char16_t* const* args);
    void SetInputDisabled(int32_t flag);
    int32_t UpdatePadAnalog(uint32_t player, uint32_t pad);
    int32_t KeyEvent(uint32_t player, int32_t key, int32_t state, uint32_t modifiers);
    void SetPlayerPersistent(uint32_t player, int32_t flag);
    void ActivatePlayer(uint32_t player, int32_t flag);
    int32_t IsPlayerActive(uint32_t player);
    void ShowPlayer(uint32_t player, int32_t flag);
    int32_t IsPlayerShown(uint32_t player);
    void ActivateTrack(uint32_t player, int32_t flag);
    int32_t IsTrackActivated(uint32_t player);
    int32_t IsMovieLoaded(uint32_t player);
    int32_t GetMovieIndexFromKey(uint32_t key);
    int32_t PlayerSetMovie(uint32_t player, int32_t slot);
    void SetPlayerViewport(uint32_t player, uint16_t filter);
    void EnableTrackInput(uint32_t player, int32_t flag);
    int32_t CreateMovieElement(uint32_t player, const char16_t* path);
    int32_t RemoveMovieElement(uint32_t player, int32_t element);
    int32_t MovieElementSetWorldPos(uint32_t player, int32_t element, const mth::Vector3& point);
    int32_t MovieElementSetPos(uint32_t player, int32_t element, float x, float y);
    int32_t MovieElementSetScale(uint32_t player, int32_t element, float x, float y);
    int32_t MovieElementSetSize(uint32_t player, int32_t element, float w, float h);
    int32_t MovieElementSetRotation(uint32_t player, int32_t element, float radians);
    int32_t MovieElementSetVisible(uint32_t player, int32_t element, uint32_t visible);
    int32_t MovieElementSetAlpha(uint32_t player, int32_t element, float alpha);
    int32_t MovieElementSetText(uint32_t player, int32_t element, const char* text);
    int32_t MovieElementSetWText(uint32_t player, int32_t element, const char16_t* text);
    int32_t MovieElementGotoFrame(uint32_t player, int32_t element, int32_t frame, int32_t play);
    int32_t MovieElementGotoFrameLabel(uint32_t player, int32_t element, const char* label, int32_t play);
    int32_t IsMovieElementValid(uint32_t player, int32_t element);
    int32_t GetMovieStringVariable(uint32_t player, int32_t element, const char16_t* name, std::u16string& out);
    int32_t SetMovieStringVariable(uint32_t player, int32_t element, const char16_t* name, const char16_t* value);
    // The destination always gets a value: 0 when the read fails.
    int32_t GetMovieIntVariable(uint32_t player, int32_t element, const char16_t* name, int32_t& out);
    int32_t SetMovieIntVariable(uint32_t player, int32_t element, const char16_t* name, int32_t value);
    void SetPlayerLocalizer(uint32_t player, void* localizer);
    int32_t AddListener(VSK_Listener* listener);
    int32_t RemoveListener(VSK_Listener* listener);
    // A movie's call to every registered listener, in index order; at most
    // 20 arguments reach them (the rest dropped, logged). Answers 0.
    int32_t NotifyListeners(uint32_t player, uint32_t count, const char16_t* const* args);

private:
    VSK_Listener* listeners_[8] = {};
    std::vector<int32_t> freeIndices_;
};

// The published service, or null.
VESk_Implementation* GetService();
// Creates and publishes it (the kernel's set-up); DestroyService takes it
// back and deletes it (the kernel's teardown).
bool CreateService();
void DestroyService();

}  // namespace VESk
