#pragma once

#include "hv/common/CommandLine.h"
#include "hv/common/HybridArray.h"
#include "hv/common/Localization.h"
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
// line only): the log threshold, short options translated, the required
// options checked, every configuration field, the language table and the
// command-line part of the product record filled. False, with the names of
// the options refused and nothing filled, when a required option is
// missing, or the executable path, arguments or working folder is not
// valid Base64 or the path or folder is empty; each refusal is logged.
bool ApplyStartOptions(hv::common::CommandLine& commandLine, const hv::common::String& baseFolder,
                       Configuration& configuration, DebugOverrides& overrides,
                       hv::common::Localization& localization, hv::common::HybridArray<hv::common::String>& refused);

// The language file of a language code under the base folder.
hv::common::String LanguageFile(const hv::common::String& baseFolder, const hv::common::String& language);

// The address with "key=value" added to its query: after "?" when it has
// none yet, else after "&".
hv::common::String WithQueryValue(const hv::common::String& address, const char* key,
                                  const hv::common::String& value);
// RFC 3986: every byte of the UTF-8 text but the unreserved ones as %XX.
hv::common::String PercentEncoded(const hv::common::String& text);

// In the demo environment with -kesto_demo_ca, the TLS connections made
// without credentials of their own trust only that authority. False when
// the option is given but cannot be used: outside the demo environment or
// with a file that holds no usable authority (the trust is then unchanged).
bool ApplyDemoAuthority(hv::common::CommandLine& commandLine, const Configuration& configuration);

} // namespace launcher::controllers
