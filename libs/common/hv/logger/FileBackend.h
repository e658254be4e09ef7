#pragma once

#include "hv/logger/Backends.h"
