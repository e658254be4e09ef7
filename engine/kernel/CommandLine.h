#pragma once

// The game program's command line: the data folder (the first argument that
// is not an option) and options written "-name", "-name value" or
// "-name=value" (names compared without regard to case). Unknown options
// and options without their value are ignored with a log line.

#include <cstdint>
#include <string>
#include <vector>

struct ENG_CommandLine {
    std::string dataFolder;  // as given; empty when none
    int32_t limitFrame = -1;  // main-loop turns, -1 until the window closes
    uint32_t worldList = 0;   // "wol": key of the start world list
    uint32_t worldGroup = 0;  // "wog": key of the start world group
    bool offlineTool = false;
    bool noCpp = false;
    bool fullscreen = false;
    bool vsync = false;
    int32_t msaa = 0;
    int32_t resWidth = 0, resHeight = 0, resRate = 0;
    std::string language;
    int32_t projectId = -1;  // -1: not given
    std::string cfgTarget;
    std::vector<std::string> cfgDefines;
    std::vector<std::string> cfgUndefines;
    bool noSound = false, soundMute = false, soundNoData = false, soundNoInit = false;
    bool xaudio2 = false, eax = false;
    bool readOnly = false, openShare = false;
    bool textureCapture = false, noDirectXHardware = false;
    bool noSectorApply = false;
    bool simulationProfiler = false;  // "simprofiler": the simulation profiler over the view
    // "skipmips" (2) or "skipmips:n": every texture's mip skip; -1 without it.
    int32_t skipMips = -1;
    // "tolmsave" and "tolmload": the world the game saves, and loads
    // ("[name]" from the cloud).
    std::string tolmSave, tolmLoad;
    // "tolmrunandsave": two texts and a number, for the game's own use.
    std::string tolmRunAndSave[2];
    int32_t tolmRunAndSaveNumber = 0;
    // "fpsmem" and "checkfpsmem" (the latter wins), "mrdras" and "mrdprt".
    bool fpsMem = false, checkFpsMem = false, mrdras = false, mrdprt = false;

    std::vector<std::string> ignored;  // the options that were ignored, as given
};

// Parses argv[1..argc-1]; log lines go to stderr.
ENG_CommandLine ENG_ParseCommandLine(int argc, const char* const* argv);
