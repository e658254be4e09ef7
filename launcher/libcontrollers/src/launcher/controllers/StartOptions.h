#pragma once

#include "hv/common/CommandLine.h"
#include "hv/common/HybridArray.h"
#include "hv/common/String.h"
#include "launcher/controllers/Configuration.h"

namespace launcher::controllers {

class DebugOverrides;

// The folder of the running program, with "/" and a closing "/": the base
// of the launcher's own files. Never the current folder, which whoever
// starts the launcher chooses.
hv::common::String GetProgramFolder();

// Fills the environment-dependent addresses. demoService is the local
// online service's "host:port", used by the demo environment only. Does
// not set the environment itself.
void SetEnvironmentAddresses(Configuration& configuration, Configuration::Environment environment,
                             const hv::common::String& demoService);

// The start-up's reading of the launcher's options (given on the command
// line only): the log threshold, short options rewritten, the required
// options checked, the debug overrides enabled, every configuration field
// and the command-line part of the product record filled, the environment
// set last. False, with the names of the missing required options and
// nothing filled, when one is missing.
bool ApplyStartOptions(hv::common::CommandLine& commandLine, const hv::common::String& baseFolder,
                       Configuration& configuration, DebugOverrides& overrides,
                       hv::common::HybridArray<hv::common::String>& missing);

// In the demo environment with -kesto_demo_ca, the TLS connections made
// without credentials of their own trust only that authority. False when
// the option is given but cannot be used: outside the demo environment or
// with a file that holds no usable authority (the trust is then unchanged).
bool ApplyDemoAuthority(hv::common::CommandLine& commandLine, const Configuration& configuration);

} // namespace launcher::controllers
