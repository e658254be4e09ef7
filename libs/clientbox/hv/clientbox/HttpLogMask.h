#pragma once

#include "hv/clientbox/Url.h"
#include "hv/common/String.h"

namespace hv::clientbox {

// What HTTP code writes to the log passes through these: tokens, cookies,
// authorization values and passwords never reach a log line.

// Names whose values are secret: those the command line masks, and
// authorization and credentials of every kind.
bool IsSecretName(const hv::common::String& name);
// "***" for a secret header, else the value.
hv::common::String MaskHeaderValue(const hv::common::String& name, const hv::common::String& value);
// The address without its password and with the values of secret query
// parameters masked.
hv::common::String MaskUrl(const Url& url);
// A request or header block: the target as MaskUrl does it and every
// secret header's value masked.
hv::common::String MaskHeaderBlock(const hv::common::String& block);
// A body (XML, form or JSON): the value after every secret name, as
// element text, attribute, "name=value" or "name": "value", masked.
hv::common::String MaskBody(const hv::common::String& body);

} // namespace hv::clientbox
