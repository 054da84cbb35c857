#pragma once

// RNNoise's own C interface, served by the WebAssembly build translated to C (RnnoiseNative.cpp).
// The names and signatures are the library's, so a native build could replace it unchanged.
// Samples are 32-bit floats scaled to the 16-bit range, 48 kHz mono, in frames of
// rnnoise_get_frame_size() samples.

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DenoiseState DenoiseState;
typedef struct RNNModel RNNModel;

int rnnoise_get_frame_size(void);
// Only the built-in model: `model` must be null. Null when the instance cannot be made.
DenoiseState* rnnoise_create(RNNModel* model);
void rnnoise_destroy(DenoiseState* state);
// Denoises one frame of `in` into `out` (they may be the same buffer); answers the probability
// that the frame holds voice.
float rnnoise_process_frame(DenoiseState* state, float* out, const float* in);

#ifdef __cplusplus
}
#endif
