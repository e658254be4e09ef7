#pragma once
// Assembler from Shader Model 3.0 assembly text (vs_3_0, ps_3_0) to byte
// code, written from the token format's description for tests and the demo
// data. One instruction a line; "//" and ";" start comments.
//
//   ps_3_0
//   def c0, 0.5, 1, 0, -2          defi i0, 3, 0, 1, 0     defb b0, true
//   dcl_texcoord0 v0.xy            dcl_color1_centroid v1   dcl_2d s0
//   dcl vPos.xy                    dcl vFace
//   texld_pp r0, v0, s0            texldp / texldb / texldl / texldd
//   mad_sat r1.xyz, r0, c[a0.x + 2], -r2_abs.yzwx
//   (!p0.x) mov oC0, r1            setp_ge p0, r0, c0     if_lt r0.x, c0.y
//   loop aL, i0 ... add r0, r0, v[aL] ... endloop
//   callnz l1, !p0.x ... ret  label l1 ... ret

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_sm3 {

struct AssembleError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws AssembleError naming the line and the fault.
std::vector<uint32_t> Assemble(const std::string& text);

}  // namespace testing_sm3
