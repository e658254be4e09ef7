#pragma once

// Diagnostics of the world model; printed to the error output.
void WOR_Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
