#pragma once

// The stored form of a particle generator: a resource header, a versioned
// payload (versions 0 to 11; later ones read as 11) and the header's key
// table. Generators are outside data: every count is weighed against the
// payload and a generator that does not fit fails its load.

#include <cstdint>

#include "bigfile/Loader.h"

class ParticleGenerator;
class ResourceHeader;
class StreamReader;

// The bytes a stage record holds at least (version 5 and later).
constexpr uint32_t PAR_StageRecordBytes(uint32_t version) { return 212 + (version >= 4 ? 8 : 0) + (version >= 5 ? 4 : 0); }

// Reads one payload into a reset generator from the reader's position,
// within payloadBytes. The keys it names are requested from the loader when
// one is given (materials, textures, visuals, and curves once a curve
// loader is set). False, logged with the key, when
// the payload is short or a count outgrows it or the engine's limits.
bool PAR_ReadGenerator(ParticleGenerator& generator, StreamReader& reader, uint32_t payloadBytes, uint32_t key,
                       loa::Interface* loader);
// The loader's callback for curve keys, set by the world side (the
// renderer reads no curve resource itself); none: curve keys are read past.
void PAR_SetCurveLoader(loa::LoadCallback callback);
// The loader's callback for generator keys: a new generator or null.
void* PAR_GeneratorLoad(loa::LoadRequest* request);
// A generator from a whole resource in memory (header, payload, table):
// null when damaged.
ParticleGenerator* PAR_GeneratorFromBytes(const void* data, uint32_t size, uint32_t key, loa::Interface* loader);
