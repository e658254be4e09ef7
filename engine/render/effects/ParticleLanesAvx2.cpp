// The particle builders' eight-lane paths, built with AVX2 (and without
// contraction into fused multiply-adds, which the four-lane paths never
// do): chosen at run time where the processor has AVX2, the bytes those
// paths give.

#include "render/effects/LaneMath8.h"
#include "render/effects/ParticleQuadLanes.h"
#include "render/effects/ParticleTrailLanes.h"

namespace particle_lanes {

template <typename Record>
void BuildSharedAxisQuadsEight(const SharedQuadAxes& axes, const PARticuleElem::DrawState& d,
                               const Record* const* ps, ParticleVertex* const* to) {
    lanes::BuildSharedAxisQuads<lanes::Eight>(axes, d, ps, to);
}
template void BuildSharedAxisQuadsEight<Particle>(const SharedQuadAxes&, const PARticuleElem::DrawState&,
                                                  const Particle* const*, ParticleVertex* const*);
template void BuildSharedAxisQuadsEight<ParticleDrawn>(const SharedQuadAxes&, const PARticuleElem::DrawState&,
                                                       const ParticleDrawn* const*, ParticleVertex* const*);

void BuildEightRuns(Run* const* runs, const PARticuleElem::DrawState& d, ParticleVertex* vertices,
                    uint16_t* indices) {
    lanes::RunLanes<lanes::Eight>(runs, d).All(vertices, indices);
}

}  // namespace particle_lanes
