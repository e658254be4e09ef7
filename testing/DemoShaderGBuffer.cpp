// The G-buffer as the deferred lights read it back (s15, s13, s14):
// target 0 the view-space normal (xyz) and view depth (w); target 1 the
// light parameters (specular strength, specular power / 128, Fresnel,
// environment intensity: the light-parameter target may have 8-bit
// channels); target 2 the albedo; a fourth target zero.

#include <string>

#include "testing/DemoShaderEffects.h"

namespace qeltest {

std::string DemoViewNormalAndDepth(const char* normal, const char* position, const char* out) {
    const std::string o = out;
    std::string s;
    for (int k = 0; k < 3; ++k) {
        // Appended piece by piece: GCC 12 warns falsely on literal + std::to_string.
        s += "dp3 " + o + ".";
        s += "xyz"[k];
        s += ", ";
        s += normal;
        s += ", c";
        s += std::to_string(6 + k);
        s += '\n';
    }
    s += "dp4 " + o + ".w, ";
    s += position;
    s += ", c8\n";
    return s;
}

int DemoGBufferTargetCount(uint32_t mask) {
    if (mask & 8) return 4;
    if (mask & 4) return 3;
    if (mask & 2) return 2;
    return (mask & 1) ? 1 : 3;
}

std::string DemoGBufferDefines() { return "def c28, 0, 1, 0.0078125, 0\n"; }

std::string DemoGBufferOutputs(int targets, const char* normal, const char* depth, const char* albedo) {
    std::string s = "nrm r20.xyz, ";
    s += normal;
    s += "\nmov r20.w, ";
    s += depth;
    s += "\nmov oC0, r20\n";
    if (targets >= 2) s += "mov r21.x, c3.x\nmul r21.y, c5.x, c28.z\nmov r21.z, c5.z\nmov r21.w, c5.w\nmov oC1, r21\n";
    if (targets >= 3) {
        s += "mov r22.xyz, ";
        s += albedo;
        s += "\nmov r22.w, c28.y\nmov oC2, r22\n";
    }
    if (targets >= 4) s += "mov oC3, c28.x\n";
    return s;
}

}  // namespace qeltest
