// A dynamics, event-zone, flexible-chain, joint, global-zone, effect or
// look-at resource body, a control-point path, a sound-area shape, a data
// blob or a localizer target, from outside: the first byte picks the
// reader (bit 6 the effect, look-at, blob or target by bits 0-1, else bit
// 5 the shape, else bit 4 the global zone, else bit 3 the path, else bit 2
// the joint, else bit 1 the chain, else bit 0 the zone), the second is the
// data version and the third the header's format word (the two together
// the blob's stated size); read in both byte orders. No input may crash,
// leak or hang, a body the reader takes leaves its shapes in reach, and an
// effect it takes is cloned (the kind's points made anew) and both freed.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "modifiers/effects/EffectModifier.h"
#include "modifiers/effects/LookAt.h"
#include "modifiers/physics/Constraint.h"
#include "modifiers/physics/CtrlPts.h"
#include "modifiers/physics/Dynamics.h"
#include "modifiers/physics/EventZone.h"
#include "modifiers/physics/Flexi.h"
#include "modifiers/physics/GlobalZone.h"
#include "modifiers/readers/AreaShape.h"
#include "modifiers/readers/DataBlob.h"
#include "render/effects/Lightning.h"
#include "sound/system/LocalizerTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > (1u << 16)) return 0;
    Z3D_RegisterEffectKinds();
    const uint16_t version = data[1];
    const uint32_t format = data[2];
    for (bool swap : {false, true}) {
        MemoryStream stream(data + 3, uint32_t(size - 3));
        StreamReader reader(&stream, swap);
        if (data[0] & 64) {
            switch (data[0] & 3) {
            case 0: {
                EFF_EffectModifier effect;
                if (effect.visual && EFF_ReadBody(effect, reader, version, 0x12000001))
                    if (MDF* copy = effect.Clone(nullptr, 0, nullptr)) copy->Unregister(true);
                break;
            }
            case 1: {
                LOO_LookAt look;
                LOO_ReadBody(look, reader, 0x10000001);
                break;
            }
            case 2: {
                VSK_DataBlob* blob = VSK_DataBlobRead(0x0A000001, reader, version | format << 8);
                if (blob && blob->size != (version | format << 8)) std::abort();
                VSK_DataBlobRelease(blob);
                break;
            }
            default: {
                SND_LocalizerTarget target;
                SND_LocalizerTargetRead(target, reader);
                break;
            }
            }
        } else if (data[0] & 32) {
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
