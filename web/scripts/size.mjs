// Checks the built page: exactly the six files the program embeds, and their Brotli-compressed
// size (quality 11, 22-bit window, as the program's file table stores them) within the budget.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { brotliCompressSync, constants } from 'node:zlib';

const BUDGET = 73495;
const dist = fileURLToPath(new URL('../dist', import.meta.url));
const expected = [
  /^index\.html$/,
  /^assets\/main-[\w-]{8}\.js$/,
  /^assets\/index-[\w-]{8}\.js$/,
  /^assets\/main-[\w-]{8}\.css$/,
  /^assets\/index-[\w-]{8}\.css$/,
  /^assets\/[\w-]+-[\w-]{8}\.svg$/,
];

function walk(dir) {
  return readdirSync(dir).flatMap((name) => {
    const p = join(dir, name);
    return statSync(p).isDirectory() ? walk(p) : [p];
  });
}

const files = walk(dist)
  .map((p) => relative(dist, p).split('\\').join('/'))
  .sort();
let raw = 0;
let packed = 0;
for (const f of files) {
  const bytes = readFileSync(join(dist, f));
  const size = brotliCompressSync(bytes, {
    params: {
      [constants.BROTLI_PARAM_QUALITY]: 11,
      [constants.BROTLI_PARAM_LGWIN]: 22,
      [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length,
    },
  }).length;
  raw += bytes.length;
  packed += size;
  console.log(`${f.padEnd(36)} ${String(bytes.length).padStart(8)} -> ${String(size).padStart(7)}`);
}
console.log(`page files: ${files.length}, ${raw} bytes, ${packed} bytes compressed (budget ${BUDGET})`);

const unmatched = files.filter((f) => !expected.some((re) => re.test(f)));
const missing = expected.filter((re) => !files.some((f) => re.test(f)));
let failed = false;
if (files.length !== expected.length || unmatched.length || missing.length) {
  console.error(
    `expected the six page files; unexpected: ${unmatched.join(', ') || '-'}; missing: ${missing.map(String).join(', ') || '-'}`,
  );
  failed = true;
}
if (packed > BUDGET) {
  console.error(`the compressed page files exceed the budget by ${packed - BUDGET} bytes`);
  failed = true;
}
process.exit(failed ? 1 : 0);
