// A dynamics, event-zone, flexible-chain, joint or global-zone resource
// body, a control-point path or a sound-area shape, from outside: the
// first byte picks the reader (bit 5 the shape, else bit 4 the global
// zone, else bit 3 the path, else bit 2 the joint, else bit 1 the chain,
// else bit 0 the zone), the second is the data version and the third the
// header's format word; read in both byte orders. No input may crash,
// leak or hang, and a body the reader takes leaves its shapes in reach.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "modifiers/physics/Constraint.h"
#include "modifiers/physics/CtrlPts.h"
#include "modifiers/physics/Dynamics.h"
#include "modifiers/physics/EventZone.h"
#include "modifiers/physics/Flexi.h"
#include "modifiers/physics/GlobalZone.h"
#include "modifiers/readers/AreaShape.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > (1u << 16)) return 0;
    const uint16_t version = data[1];
    const uint32_t format = data[2];
    for (bool swap : {false, true}) {
        MemoryStream stream(data + 3, uint32_t(size - 3));
        StreamReader reader(&stream, swap);
        if (data[0] & 32) {
            snd::AreaShapeBase* shape = snd::SND_CreateAreaShape(2);
            if (shape) shape->Load(nullptr, reader);
            if (snd::AreaShapeBase* copy = shape ? shape->Clone() : nullptr) copy->Release();
            if (shape) shape->Release();
        } else if (data[0] & 16) {
            GZ zone;
            GZ_ReadBody(zone, reader, version, 0x24000001);
        } else if (data[0] & 8) {
            mth::MTH_CtrlPtsDelete(mth::MTH_CtrlPtsRead(reader));
        } else if (data[0] & 4) {
            ConstraintMdf joint;
            CON_ReadBody(joint, reader, version, 0x1A000001);
        } else if (data[0] & 2) {
            FlexiMdf flexi;
            flexi.flags = swap ? 0x80000 : 0;  // the snap's offset both stored and not
            if (FLX_ReadBody(flexi, reader, version, 0x0B000001) && flexi.links.size() > 4096) std::abort();
        } else if (data[0] & 1) {
            ZDE zone;
            ZDE_ReadBody(zone, reader, version, 0x13000001);
        } else {
            DYN_Dynamics dynamics;
            if (DYN_ReadBody(dynamics, reader, version, format, 0x15000001) && dynamics.shapes.size() > 256) std::abort();
        }
    }
    return 0;
}
