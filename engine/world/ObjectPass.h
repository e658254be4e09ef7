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

// The apply pass: OBJ_ActivateModifiers over the apply lists with the
// apply-pass parity (run by the kernel's game update).
void WOR_ApplyPass();
