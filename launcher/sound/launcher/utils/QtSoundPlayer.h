#pragma once

// The launcher's sounds on Qt Multimedia: apart from the shell, so that the
// program starts without the audio libraries and loads them after its
// first window.

// Makes the shell's sounds play through Qt Multimedia.
extern "C" void QelRegisterSounds();
