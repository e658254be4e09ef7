/* A shared library that loads but is no native script library: it exports
 * a function, but not the boot entry. */

__attribute__((visibility("default"))) int NoBoot_Answer(void) { return 42; }
