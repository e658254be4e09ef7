#pragma once
// The tempo maps in their least form: the engine's and the music's, as the
// class registry builds them. Their named operations do nothing here but
// count, as no music follows a tempo in this game.

#include <cstdint>

#include "core/com/ClassManager.h"

namespace TempoMap {

class TempoMapImplementation final : public com::Object {
public:
    static com::ClassRecord s_record;
    // The game's record of the same class.
    static com::ClassRecord s_gameRecord;
    const com::ClassRecord* GetClassRecord() const override { return &s_record; }
    // After creation and on the engine's re-initialisation.
    void Rebuild() { ++rebuilds; }
    uint32_t rebuilds = 0;
};

} // namespace TempoMap

namespace musictempomap {

class MusicTempoMap final : public com::Object {
public:
    static com::ClassRecord s_record;
    const com::ClassRecord* GetClassRecord() const override { return &s_record; }
    void Bind(com::Object* tempoMap) { bound = tempoMap; }
    // With the tempo map's rebuild.
    void Rebuild() { ++rebuilds; }
    com::Object* bound = nullptr;
    uint32_t rebuilds = 0;
};

} // namespace musictempomap

namespace TolmCore {
// Registers the tempo-map classes when absent.
void RegisterTempoMapClasses();
// An instance of the class by its registered name, or null.
com::Object* CreateRegistered(const char* className);
} // namespace TolmCore
