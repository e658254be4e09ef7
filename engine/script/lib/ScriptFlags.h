#pragma once
// The 10,000 script flags every script and the dialog entries share: made
// when the script system starts, cleared at each reset, freed when it
// stops. Flag numbers outside 0..9999 are ignored (tests answer 0) and
// logged. Without storage, setting does nothing and testing answers 0.

#include <cstdint>

constexpr int32_t SF_FlagCount = 10000;

void SF_CreateFlags();
void SF_ClearFlags();
void SF_FreeFlags();

void SF_Set(int32_t flag);
void SF_Reset(int32_t flag);
void SF_Swap(int32_t flag);
int32_t SF_Test(int32_t flag);
// 1 for 0 and -1 (dialog entries use -1 for no flag), else 0.
int32_t SF_IsNull(int32_t value);
