// Counts the GL calls a piece of code makes, by name, through libepoxy's
// dispatch pointers: so that two ways of drawing the same thing can be
// compared call by call, not only by time. Benchmarks only.
#pragma once

#include <epoxy/gl.h>

#include <map>
#include <string>
#include <type_traits>

namespace qel_bench {

class GlCallCounter {
 public:
  // Every counted name with its calls since the last Reset.
  static std::map<std::string, long>& Counts() {
    static std::map<std::string, long> counts;
    return counts;
  }
  static void Reset() {
    for (auto& [name, count] : Counts()) count = 0;
  }
  // Hooks the GL entry points the draw paths use.
  static void Install();

 private:
  template <auto* Slot>
  struct Hook {
    using Fn = std::remove_reference_t<decltype(*Slot)>;
    static inline Fn real = nullptr;
    static inline long* count = nullptr;

    template <class R, class... A>
    static R Call(A... args) {
      ++*count;
      Fn through = real;
      // libepoxy's first-call resolver writes the real entry into the slot:
      // take it, and put the hook back.
      if constexpr (std::is_void_v<R>) {
        through(args...);
        Rehook();
      } else {
        R r = through(args...);
        Rehook();
        return r;
      }
    }
    template <class R, class... A>
    static Fn Of(R (*)(A...)) {
      return &Call<R, A...>;
    }
    static void Rehook() {
      if (*Slot != Of(real)) {
        real = *Slot;
        *Slot = Of(real);
      }
    }
    static void Install(const char* name) {
      if (count) return;
      count = &Counts()[name];
      real = *Slot;
      *Slot = Of(real);
    }
  };
};

#define QEL_COUNT_GL(fn) Hook<&epoxy_##fn>::Install(#fn)

inline void GlCallCounter::Install() {
  QEL_COUNT_GL(glActiveTexture);
  QEL_COUNT_GL(glBindBuffer);
  QEL_COUNT_GL(glBindFramebuffer);
  QEL_COUNT_GL(glBindSampler);
  QEL_COUNT_GL(glBindTexture);
  QEL_COUNT_GL(glBindVertexArray);
  QEL_COUNT_GL(glBlendColor);
  QEL_COUNT_GL(glBlendEquationSeparate);
  QEL_COUNT_GL(glBlendFuncSeparate);
  QEL_COUNT_GL(glBufferData);
  QEL_COUNT_GL(glBufferSubData);
  QEL_COUNT_GL(glCheckFramebufferStatus);
  QEL_COUNT_GL(glColorMaski);
  QEL_COUNT_GL(glCullFace);
  QEL_COUNT_GL(glDepthFunc);
  QEL_COUNT_GL(glDepthMask);
  QEL_COUNT_GL(glDepthRange);
  QEL_COUNT_GL(glDisable);
  QEL_COUNT_GL(glDisableVertexAttribArray);
  QEL_COUNT_GL(glDrawArrays);
  QEL_COUNT_GL(glDrawBuffers);
  QEL_COUNT_GL(glDrawElements);
  QEL_COUNT_GL(glDrawElementsInstancedBaseVertex);
  QEL_COUNT_GL(glEnable);
  QEL_COUNT_GL(glEnableVertexAttribArray);
  QEL_COUNT_GL(glFinish);
  QEL_COUNT_GL(glFramebufferTexture2D);
  QEL_COUNT_GL(glGetError);
  QEL_COUNT_GL(glGetIntegerv);
  QEL_COUNT_GL(glGetUniformLocation);
  QEL_COUNT_GL(glPointSize);
  QEL_COUNT_GL(glPolygonMode);
  QEL_COUNT_GL(glPolygonOffset);
  QEL_COUNT_GL(glSamplerParameterf);
  QEL_COUNT_GL(glSamplerParameterfv);
  QEL_COUNT_GL(glSamplerParameteri);
  QEL_COUNT_GL(glScissor);
  QEL_COUNT_GL(glStencilFuncSeparate);
  QEL_COUNT_GL(glStencilMask);
  QEL_COUNT_GL(glStencilOpSeparate);
  QEL_COUNT_GL(glUniform1f);
  QEL_COUNT_GL(glUniform1i);
  QEL_COUNT_GL(glUniform1iv);
  QEL_COUNT_GL(glUniform4f);
  QEL_COUNT_GL(glUniform4fv);
  QEL_COUNT_GL(glUniform4iv);
  QEL_COUNT_GL(glUseProgram);
  QEL_COUNT_GL(glVertexAttrib4f);
  QEL_COUNT_GL(glVertexAttribDivisor);
  QEL_COUNT_GL(glVertexAttribPointer);
  QEL_COUNT_GL(glViewport);
}

#undef QEL_COUNT_GL

}  // namespace qel_bench
