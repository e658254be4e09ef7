#pragma once

#include "launcher/controllers/CredentialStore.h"

// Gives the secret-service store its libsecret backend: called by the program
// once it loaded this module, or by whoever links the backend directly.
extern "C" void QelRegisterSecretStore();
