#pragma once
#include "core/EngineObject.h"
