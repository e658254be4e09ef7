/*
 * Creates, clones, reads and releases one component type. The constructor and Clone each draw
 * fresh random values, while the reader fills the fields according to the version in the common
 * header and extends the flag word of older data. That word holds pairs of requested and active
 * bits, and Reinit derives the active ones from the requested ones.
 */
#include "world/Replication.h"

#include "bigfile/LoaRead.h"
#include "core/Random.h"
#include "world/EngineTypeRead.h"

namespace {

void NoCallback(REP_Replication*) {}

// The draw behind the random byte and phase: the shared seed scaled to 0..1.
float Draw() { return float(ENG_AdvanceRandomSeed()) / 32767.0f; }

}  // namespace

REP_Replication::REP_Replication() {
    typeKey = REP_TypeKey;
    callback = &NoCallback;
    self = this;
    DrawRandoms();
}

void REP_Replication::DrawRandoms() {
    // The byte keeps the low 8 bits of the truncated product (the seed runs
    // up to 0x1FFFF, so the product may pass 255).
    randomJ = uint8_t(int32_t(Draw() * 255.0f));
    phaseK = float(periodH + 1) * Draw();
}

MDF* REP_CreatePrototype() { return new (std::nothrow) REP_Replication; }

void REP_Replication::Unregister(bool deleteSelf) {
    // Nothing more happens unless wor::Release returns true. Listeners are told before the
    // component is unregistered, and the delete comes last because no member may be touched after
    // it.
    if (!wor::Release(this)) return;
    MDF_NotifyListeners(this, REP_ReleaseEvent, 0);
    MDF_Unregister(this);
    if (deleteSelf) delete this;
}

void REP_Replication::Reinit() {
    MDF_ReinitBase(this);
    wordD = 0;
    // Each active bit is overwritten from its requested bit: with pair 0 requested and pair 1 not,
    // 0x20000 is set and 0x80000 is cleared.
    for (uint32_t pair = 0; pair < REP_PairCount; ++pair) {
        if (flags & REP_RequestedBit(pair))
            flags |= REP_ActiveBit(pair);
        else
            flags &= ~REP_ActiveBit(pair);
    }
}

MDF* REP_Replication::NewInstance(void* newOwner, MDF* existing) {
    return MDF_NewInstanceOf<REP_Replication>(newOwner, existing);
}

MDF* REP_Replication::Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) {
    (void)duplicationFlags;
    auto* copy = static_cast<REP_Replication*>(NewInstance(newOwner, existing));
    if (!copy) return nullptr;
    MDF_CopyBase(this, newOwner, copy);
    copy->switchA = switchA;
    copy->switchB = switchB;
    copy->valueV = valueV;
    copy->wordD = wordD;
    copy->wordF = wordF;
    copy->valueL = valueL;
    copy->byteG = byteG;
    copy->periodH = periodH;
    copy->valueM = valueM;
    // Has to follow the copy of periodH, which scales the phase; the clone draws its own byte and
    // phase instead of taking the source's.
    copy->DrawRandoms();
    return copy;
}

void REP_Replication::RequestLoad(void* newOwner, uint32_t key, MDF** destination) {
    MDF_QueueRead(newOwner, key, destination, REP_Read, "REP_Read");
}

void REP_Replication::RegisterScriptLibrary() { REP_RegisterLibrary(typeKey); }

void REP_ReadFields(REP_Replication* c, StreamReader& reader) {
    const uint32_t v = c->version;
    uint32_t word = 0;
    if (v >= 1 && LOA_ReadU32(reader, word)) {
        // Bit 0 turns on both switches, bit 1 only switchA and bit 2 only switchB, so a word of 4
        // gives 0 and 1.
        c->switchA = (word & 3) != 0 ? 1 : 0;
        c->switchB = (word & 5) != 0 ? 1 : 0;
    }
    if (v >= 2 && LOA_ReadU32(reader, word)) c->valueV = int32_t(word);
    if (v >= 3) reader.ReadU8(c->byteG);
    // Version 4 passes over 32 bytes, versions 5 and 6 over 72, and version 7 over none.
    if (v >= 4 && v <= 6) reader.Skip(32);
    if (v >= 5 && v <= 6) reader.Skip(40);
    if (v >= 8 && LOA_ReadU32(reader, word)) c->valueM = int32_t(word);
    if (v >= 9) {
        if (LOA_ReadU32(reader, word)) c->valueL = int32_t(word);
        if (LOA_ReadU32(reader, word)) c->periodH = int32_t(word);
    }
    if (v < 6) c->flags |= 0x3F0000;
    // Depends on the line before: 0x3F0000 sets both bits of pairs 0 to 2, so data below version 6
    // has pair 2 requested and gains pair 4 here too.
    if ((c->flags & REP_RequestedBit(2)) && v < 9) c->flags |= REP_RequestedBit(4) | REP_ActiveBit(4);
}

void* REP_Read(loa::LoadRequest* request) {
    StreamReader reader;
    ResourceHeader header;
    auto* c = MDF_ReadBegin<REP_Replication>(request, reader, header);
    if (!c) return nullptr;
    REP_ReadFields(c, reader);
    MDF_LoadClose(reader);
    return c;
}
