#pragma once

#include <string>

namespace hv::clientbox {

// Where the pipe of that name lives: a Unix socket of that name in
// $XDG_RUNTIME_DIR, else in /tmp/hv-pipes-<uid>, a 0700 folder of the
// user's own (made when missing). Empty when the name is not a plain
// file name or the folder is missing, foreign or open to others. Both ends
// of a pipe find it here.
std::string GetPipePath(const std::string& name);

} // namespace hv::clientbox
