/*
 * Assembles a script that changes one parameter of a particle sub-system and logs it before and
 * after. The sub-system is reached in two stages: SubSystem leaves its handle on the stack, and
 * the getter or setter called next takes that handle as its first argument.
 */
#include "testing/ScriptParticleSample.h"

#include "testing/ScriptAssembler.h"

namespace qeltest::script {
namespace {

constexpr uint32_t kParticleType = 10;
// The generic parameter getter (engine-wide) and the sub-system functions.
constexpr uint32_t kMdfGeti = (0x3A9Du << 16) | 0xFFFFu;
constexpr uint32_t kSubSeti = (100u << 16) | kParticleType, kSubGeti = (101u << 16) | kParticleType;
constexpr int32_t kEntryHandle = 51, kMaxParticles = 6;
// The type starts at bit 17 and bit 0 is set, so type 10 gives 0x140001.
constexpr uint32_t FirstOfType(uint32_t type) { return (type << 17) | 1u; }

// Pushes the handle of the component's sub-system 0.
void SubSystem(Code& c, const ParticleChange& p) {
    c.Op1(vt::ObjectRef, p.objectKey).Op(kw::UltraObj).Op1(vt::ComponentRef, FirstOfType(kParticleType)).Op(kw::UltraMdf);
    c.Int(kEntryHandle).Int(0).Raw(kMdfGeti);
}

void LogMaximum(Code& c, const ParticleChange& p, const char* text) {
    // The last 0 is the channel for kTraceInt; it must lie below the handle, which the getter
    // replaces with its result.
    c.Int(0).Text(text).Op(kTraceString).Int(0);
    SubSystem(c, p);
    c.Int(kMaxParticles).Int(0).Raw(kSubGeti).Op(kTraceInt).Int(0).Op(kTraceEOL);
}

}  // namespace

std::vector<ScriptPart> ParticleScript(uint32_t componentKey, uint32_t first, const ParticleChange& p) {
    Code c;
    c.Float(p.delay).Op(kw::Wait);
    LogMaximum(c, p, "par max before ");
    // No variable keeps the handle, so it is fetched anew for each access.
    SubSystem(c, p);
    c.Int(kMaxParticles).Int(0).Int(p.maxParticles).Raw(kSubSeti);
    c.Float(0).Op(kw::Wait);
    LogMaximum(c, p, "par max after ");
    c.Label("idle");
    c.Float(1.0f).Op(kw::Wait).Jump(kw::Jump, "idle");
    Layout vars;
    vars.byteSize = 4;
    vars.init = std::vector<uint32_t>(1, 0);
    return MainScript(componentKey, first, "particles", vars, c);
}

}  // namespace qeltest::script
