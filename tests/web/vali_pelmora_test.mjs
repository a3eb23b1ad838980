// SPDX-License-Identifier: ISC
// What the module does with files it cannot hold or read, with checks that
// overlap, and after a fault: each gives a record, and the next check a
// right answer. MODULE, WASM (the module with the default key) and
// EXAMPLES_DIR come from the environment.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

const { checkBytes, checkFile, useModule } = await import(process.env.MODULE);
useModule(readFileSync(process.env.WASM));
const valid = readFileSync(`${process.env.EXAMPLES_DIR}/flight.igc`);
const altered = readFileSync(`${process.env.EXAMPLES_DIR}/flight-altered.igc`);

// A Blob as a browser gives one, whose slices can fail or come out wrong.
function fakeFile(size, sliceBytes) {
  return {
    size,
    name: 'fake.igc',
    slice: (start, end) => ({ arrayBuffer: async () => sliceBytes(start, end) }),
  };
}

async function stillChecks() {
  assert.equal((await checkBytes(valid, 'flight.igc')).verdict, 'valid');
}

test('files that cannot be held or read are named with their reason', async () => {
  const cases = [
    { why: 'larger than 32-bit memory', file: fakeFile(5 * 2 ** 30, () => new ArrayBuffer(0)), reason: 'internal-error' },
    {
      why: 'unreadable from the start',
      file: fakeFile(100, () => Promise.reject(new Error('permission denied'))),
      reason: 'cannot-open',
      detail: /^cannot open the file: permission denied$/,
    },
    {
      why: 'removed after its first slice',
      file: fakeFile(9 * 2 ** 20, start => (start === 0 ? new ArrayBuffer(8 * 2 ** 20) : Promise.reject(new Error('gone')))),
      reason: 'read-error',
      detail: /^reading stopped with an error after 8388608 bytes: gone$/,
    },
    {
      why: 'grown while it was read',
      file: fakeFile(10, () => new ArrayBuffer(64)),
      reason: 'read-error',
      detail: /the file changed while it was read/,
    },
  ];
  // The fields of the report's record, as the module gives them for a log it read.
  const fields = Object.keys(await checkBytes(valid)).sort();
  for (const { why, file, reason, detail } of cases) {
    const record = await checkFile(file);
    assert.deepEqual(Object.keys(record).sort(), fields, why);
    assert.equal(record.reason, reason, why);
    assert.equal(record.path, 'fake.igc', why);
    assert.equal(record.verdict, 'failed', why);
    if (detail)
      assert.match(record.detail, detail, why);
    await stillChecks();
  }
});

test('overlapping checks each get their own answer', async () => {
  const answers = await Promise.all([
    checkFile(new Blob([valid]), 'a'),
    checkBytes(altered, 'b'),
    checkFile(new Blob([altered])),
    checkBytes(valid.buffer.slice(valid.byteOffset, valid.byteOffset + valid.length)),
  ]);
  assert.deepEqual(
    answers.map(record => [record.path, record.reason]),
    [['a', null], ['b', 'content-changed'], [null, 'content-changed'], [null, null]],
  );
});

// A module with the exports the loader calls, whose check traps as one does
// when its memory runs out; each function body is given as its bytes.
function trappingModule() {
  const vector = items => [items.length, ...items.flat()];
  const name = text => vector([...new TextEncoder().encode(text)].map(byte => [byte]));
  const section = (id, bytes) => [id, bytes.length, ...bytes];
  const I32 = 0x7f;
  const types = [[0x60, 1, I32, 1, I32], [0x60, 1, I32, 0], [0x60, 0, 1, I32], [0x60, 3, I32, I32, I32, 1, I32]];
  const constant1024 = [0x00, 0x41, 0x80, 0x08, 0x0b];
  const bodies = [constant1024, [0x00, 0x0b], constant1024, [0x00, 0x00, 0x0b]];
  const exported = [['memory', 2, 0], ['malloc', 0, 0], ['free', 0, 1], ['vali_web_result_size', 0, 2], ['vali_check_bytes', 0, 3]];
  return new Uint8Array([
    ...[0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00],
    ...section(1, vector(types)),
    ...section(3, vector([[0], [1], [2], [3]])),
    ...section(5, [1, 0x00, 4]),
    ...section(7, vector(exported.map(([field, kind, index]) => [...name(field), kind, index]))),
    ...section(10, vector(bodies.map(body => [body.length, ...body]))),
  ]);
}

test('a fault inside the module gives internal-error, and the checks after it go on', async () => {
  useModule(trappingModule());
  const [fault, next] = await Promise.all([checkBytes(valid, 'trapped'), checkFile(new Blob([altered]), 'next')]);
  assert.equal(fault.reason, 'internal-error');
  assert.equal(fault.path, 'trapped');
  assert.match(fault.detail, /^the check could not be made: /);
  assert.equal(next.reason, 'internal-error');
  useModule(readFileSync(process.env.WASM));
  await stillChecks();
});
