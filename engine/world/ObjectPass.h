#pragma once

// The visiting scheme of the kernel's list passes: every object of the 64
// rank lists is visited once per pass, after its holder's owner and after
// its father, without any per-pass clearing (a parity bit per object is
// compared with the kernel's parity, which flips after the pass).

#include <cstdint>

struct OBJ;
struct WOR_ObjectList;

struct WOR_ListPass {
    WOR_ObjectList* lists;   // 64 rank lists
    uint32_t forceBit;       // status bit forcing a visit (cleared by it)
    uint32_t parityBit;      // status bit holding the object's parity
    uint32_t* kernelParity;  // flipped at the end of the pass
    void (*step)(OBJ* o);    // the per-object step, run when the object is active
};

void WOR_RunListPass(const WOR_ListPass& pass);

// The parity rule of a pass: an object needs a visit while its forcing bit
// is set or its parity bit differs from the kernel's parity.
bool WOR_NeedsVisit(const OBJ* o, const WOR_ListPass& pass);
// Clears the forcing bit and makes the parity bit equal to the kernel's.
void WOR_MarkVisited(OBJ* o, const WOR_ListPass& pass);
// Makes the parity bit differ from the kernel's (the forcing bit stays).
void WOR_MarkNeedsVisit(OBJ* o, const WOR_ListPass& pass);

// The apply pass over the kernel's apply lists (no lists and no step when
// the kernel has no object lists); the initial-placement pass of a world
// start shares its bits and parity.
WOR_ListPass WOR_ApplyPassRecord();

// The apply pass: OBJ_ActivateModifiers over the apply lists with the
// apply-pass parity (run by the kernel's game update).
void WOR_ApplyPass();
