// Needs a function that no library provides, so binding it at load fails.
extern "C" int ContractNowhere();
extern "C" VARDO_EXPORT int ContractCaller() { return ContractNowhere(); }
