#include "kernel/Shell.h"

int main(int argc, char** argv) { return ENG_Main(argc, argv); }
