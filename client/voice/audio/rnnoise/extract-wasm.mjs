// Writes the WebAssembly module that a JavaScript bundle carries as base64 (the RNNoise 0.2 build
// is only shipped that way). Exactly one such module must be found, so a changed bundle fails
// the build instead of picking the wrong one.
// Usage: node extract-wasm.mjs <bundle.js> <out.wasm>
import { readFileSync, writeFileSync } from 'node:fs';

const [, , input, output] = process.argv;
if (!input || !output) {
    console.error('usage: extract-wasm.mjs <bundle.js> <out.wasm>');
    process.exit(2);
}
const text = readFileSync(input, 'latin1');
// "AGFzbQ" is the base64 of the module's magic bytes "\0asm".
const modules = [...text.matchAll(/AGFzbQ[A-Za-z0-9+/]*={0,2}/g)].map((m) => Buffer.from(m[0], 'base64'));
if (modules.length !== 1) {
    console.error(`extract-wasm: expected one embedded module in ${input}, found ${modules.length}`);
    process.exit(1);
}
writeFileSync(output, modules[0]);
