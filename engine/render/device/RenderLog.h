#pragma once
// The renderer's log lines (standard error), with a sink that tests set to
// see what was reported.

using Z3D_LogSink = void (*)(const char* line);

void Z3D_Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Null restores standard error; answers the previous sink.
Z3D_LogSink Z3D_SetLogSink(Z3D_LogSink sink);
