// Runs the original RNNoise WebAssembly with the npm package's own loader under Node.js: reads
// 32-bit float frames (480 samples, 16-bit range) and writes the denoised frames, then one float
// per frame with its voice probability. The native build must match it bit for bit.
// Usage: node rnnoise_reference.mjs <rnnoise-sync.js> <in.f32> <out.f32> <vad.f32>
import { readFileSync, writeFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';

const [, , bundle, inPath, outPath, vadPath] = process.argv;
const create = (await import(pathToFileURL(bundle).href)).default;
const module = create();
await module.ready;

const frameSize = 480;
const raw = readFileSync(inPath);
const input = new Float32Array(raw.buffer, raw.byteOffset, raw.byteLength / 4);
const frames = Math.floor(input.length / frameSize);
const output = new Float32Array(frames * frameSize);
const vad = new Float32Array(frames);

const state = module._rnnoise_create(0);
const inPtr = module._malloc(frameSize * 4);
const outPtr = module._malloc(frameSize * 4);
for (let f = 0; f < frames; ++f) {
    module.HEAPF32.set(input.subarray(f * frameSize, (f + 1) * frameSize), inPtr / 4);
    vad[f] = module._rnnoise_process_frame(state, outPtr, inPtr);
    // HEAPF32 is read afresh: a grown memory replaces the view.
    output.set(module.HEAPF32.subarray(outPtr / 4, outPtr / 4 + frameSize), f * frameSize);
}
module._rnnoise_destroy(state);
writeFileSync(outPath, Buffer.from(output.buffer));
writeFileSync(vadPath, Buffer.from(vad.buffer));
