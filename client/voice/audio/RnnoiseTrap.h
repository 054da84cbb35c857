#pragma once

// Forced into the WebAssembly runtime's source: a trap (an out-of-range access the translated code
// checks, an unreachable instruction) is a bug in the module or its glue, never something to
// recover from, so it is logged and the process aborts like any native fault.
#include <wasm-rt.h>

#ifdef __cplusplus
extern "C"
#endif
    WASM_RT_NO_RETURN void
    nivola_rnnoise_trap(wasm_rt_trap_t code);
