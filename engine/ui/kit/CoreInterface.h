#pragma once
// The player core's flat functions as the kit calls them: the real core's
// by default; tests put a scripted double in its place to reach what the
// core does not produce on demand (errors in guarded calls, its states 6
// to 8, re-entered calls).

#include "swfcore/SwfCore.h"

namespace vesk {

struct CoreInterface {
    SwfPlayer* (*create)(void* context, void* cookie, uint32_t flags);
    void (*destroy)(SwfPlayer* p);
    int (*load)(SwfPlayer* p, const char* baseUrl, const uint8_t* bytes, uint32_t length, uint32_t flags);
    int (*frameSize)(SwfPlayer* p, uint16_t* width, uint16_t* height);
    int (*headerRect)(const uint8_t* bytes, uint32_t length, int32_t* maxX, int32_t* maxY);
    int (*setDisplaySize)(SwfPlayer* p, uint32_t width, uint32_t height, uint32_t vertexLimit);
    void (*setQuality)(SwfPlayer* p, int32_t quality);
    int (*setRunFlag)(SwfPlayer* p, int run);
    int32_t (*tick)(SwfPlayer* p, int flag, int32_t steps);
    int32_t (*render)(SwfPlayer* p, int32_t zero);
    void (*play)(SwfPlayer* p);
    void (*stop)(SwfPlayer* p);
    int (*insideCall)(SwfPlayer* p);
    int (*key)(SwfPlayer* p, const SwfKeyRecord* key, int32_t kind);
    int (*mouse)(SwfPlayer* p, int32_t pointer, int32_t button, int32_t x, int32_t y, int32_t kind, int32_t delta);
    int (*callFunction)(SwfPlayer* p, int32_t count, const SwfText* texts);
    int (*backgroundColor)(SwfPlayer* p, uint8_t rgb[3]);
    SwfClip* (*findClip)(SwfPlayer* p, const uint16_t* path, int32_t length);
    int32_t (*getVariableText)(SwfPlayer* p, SwfClip* clip, const uint16_t* name, SwfTextReceiver receiver, void* user);
    int32_t (*getVariableNumber)(SwfPlayer* p, SwfClip* clip, const uint16_t* name, double* out);
    int (*setVariableText)(SwfPlayer* p, const uint16_t* name, const uint16_t* value, int32_t option, SwfClip* clip);
    int (*setVariableNumber)(SwfPlayer* p, const uint16_t* name, double value, int32_t option, SwfClip* clip);
    int (*setVariableBool)(SwfPlayer* p, const uint16_t* name, int value, int32_t option, SwfClip* clip);
    int (*isHtmlField)(SwfPlayer* p, SwfClip* clip);
    int (*setTextField)(SwfPlayer* p, SwfClip* clip, const char* field, const uint16_t* text);
    int (*setClipProperty)(SwfPlayer* p, SwfClip* clip, int32_t index, double value);
    int (*gotoFrame)(SwfPlayer* p, SwfClip* clip, int32_t frame, int play);
    int (*gotoLabel)(SwfPlayer* p, SwfClip* clip, const char* label, int play);
    int (*urlData)(SwfPlayer* p, uint16_t id, uint32_t offset, const uint8_t* data, uint32_t size);
    void (*urlEnd)(SwfPlayer* p, uint16_t id);
    int (*buildImageMovie)(uint32_t width, uint32_t height, const char* name,
                           void (*sink)(void* user, const uint8_t* bytes, uint32_t size), void* user);
    int (*renderGradient)(const SwfGradient* gradient, uint32_t* pixels, uint32_t width, uint32_t height,
                          int32_t layout);
    int (*setClipPropertyText)(SwfPlayer* p, SwfClip* clip, int32_t index, const uint16_t* text);
};

// The real core's table.
const CoreInterface& RealCore();
const CoreInterface& Core();
// Null puts the real core back. Only while no player has a movie.
void SetCoreInterface(const CoreInterface* core);

}  // namespace vesk
