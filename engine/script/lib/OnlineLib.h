#pragma once
// Natives of the online library with work of their own.

#include <cstdint>

// What every station's lag reads, in milliseconds.
constexpr int32_t ONL_NoStationLag = 250;

// Writes -1 (no station) into the first count entries; answers 0. A
// negative count writes nothing and is logged.
int32_t ONL_ConnectedStationsGet(int32_t* stations, int32_t count);
