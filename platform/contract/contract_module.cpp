// Loaded by the library tests through the real loader.
extern "C" VARDO_EXPORT int ContractAnswer() { return 42; }
