#pragma once
// Compiling and linking a GLSL pair, with the driver's log when it fails.
// Header-only: the shader translator's tests link the same way as the device.

#include <epoxy/gl.h>

#include <string>

namespace d3d9gl {

// The compiled shader; 0 with the driver's log.
inline GLuint CompileShader(GLenum stage, const std::string& source, std::string& log) {
  GLuint shader = glCreateShader(stage);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char buffer[4096] = {};
    glGetShaderInfoLog(shader, sizeof(buffer) - 1, nullptr, buffer);
    log = buffer;
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

// The linked program of a vertex and a pixel shader source; 0 with what
// failed and the driver's log.
inline GLuint LinkProgram(const std::string& vertex, const std::string& pixel, std::string& log) {
  std::string driver;
  GLuint v = CompileShader(GL_VERTEX_SHADER, vertex, driver);
  if (!v) {
    log = "vertex shader does not compile: " + driver;
    return 0;
  }
  GLuint f = CompileShader(GL_FRAGMENT_SHADER, pixel, driver);
  if (!f) {
    glDeleteShader(v);
    log = "pixel shader does not compile: " + driver;
    return 0;
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, v);
  glAttachShader(program, f);
  glLinkProgram(program);
  glDeleteShader(v);
  glDeleteShader(f);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    char buffer[4096] = {};
    glGetProgramInfoLog(program, sizeof(buffer) - 1, nullptr, buffer);
    log = std::string("shader pair does not link: ") + buffer;
    glDeleteProgram(program);
    return 0;
  }
  return program;
}

}  // namespace d3d9gl
