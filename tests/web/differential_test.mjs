// SPDX-License-Identifier: ISC
// The module's record of each log is the native report's JSON object for it:
// the reason table, the hostile files, random and changed logs, and logs
// larger than the slices a file is read in, read both as a file and as bytes;
// and, checked as one batch with some valid logs handed in twice, the same
// flights the report names in one run.
// Usage: node --test differential_test.mjs, with MODULE (vali-pelmora.mjs),
// WASM (a module with the test key), REPORT (the report with the same key)
// and WRITER (write_web_logs) in the environment.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import * as fs from 'node:fs';
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';

// A file as a Blob; Node 18, Debian 12's, has no fs.openAsBlob, which reads it as it is sliced.
const openAsBlob = async path => (fs.openAsBlob ? fs.openAsBlob(path) : new Blob([fs.readFileSync(path)]));

const { checkAllBytes, checkBytes, checkFile, checkFiles, markSameFlights, useModule } = await import(process.env.MODULE);
useModule(readFileSync(process.env.WASM));

const folder = mkdtempSync(join(tmpdir(), 'vali-web-'));
after(() => rmSync(folder, { recursive: true, force: true }));
execFileSync(process.env.WRITER, [folder]);

function regularFiles(directory) {
  return readdirSync(directory, { withFileTypes: true }).flatMap(entry => {
    const path = join(directory, entry.name);
    if (entry.isDirectory())
      return regularFiles(path);
    return statSync(path, { throwIfNoEntry: false })?.isFile() ? [path] : [];
  });
}

const paths = regularFiles(folder).sort();

// Two logs with the same signed content point at each other in the report;
// a log checked alone is the same as none.
function withoutSameAs(record) {
  const { same_as: _, ...rest } = record;
  return rest;
}

function reportLines(list) {
  let out;
  try {
    out = execFileSync(process.env.REPORT, ['--json', '-q', '--', ...list], { maxBuffer: 64 * 1024 * 1024 });
  } catch (error) {
    // Exit status 1: some log failed, as many here do.
    if (error.status !== 1)
      throw error;
    out = error.stdout;
  }
  return out.toString().trim().split('\n').map(line => JSON.parse(line));
}

function reportRecords() {
  return new Map(reportLines(paths).map(record => [record.path, withoutSameAs(record)]));
}

test('the module agrees with the report on every log', async () => {
  const expected = reportRecords();
  assert.equal(expected.size, paths.length);
  const reasons = new Set();
  for (const path of paths) {
    const fromFile = await checkFile(await openAsBlob(path), path);
    assert.deepEqual(withoutSameAs(fromFile), expected.get(path), path);
    assert.deepEqual(await checkBytes(readFileSync(path), path), fromFile, path);
    reasons.add(fromFile.reason);
  }
  // The logs reach every kind of answer, not only the failures of random bytes.
  for (const reason of [null, 'content-changed', 'content-appended', 'bad-g-record', 'wrong-key'])
    assert.ok(reasons.has(reason), `no log gave ${reason}`);
});

test('a batch names the same flights as the report does in one run', async () => {
  // Valid logs handed in again under other names, one of them twice, and one path given twice.
  const again = join(folder, 'again');
  fs.mkdirSync(again);
  const once = reportLines(paths);
  const valid = once.filter(record => record.verdict === 'valid').map(record => record.path);
  assert.ok(valid.length >= 3);
  const copies = [valid[0], valid[1], valid[0]].map((path, index) => {
    const copy = join(again, `copy-${index}.igc`);
    fs.copyFileSync(path, copy);
    return copy;
  });
  const batch = [...paths, ...copies, valid[2]];
  const expected = reportLines(batch);
  const named = records => records.filter(record => record.same_as !== null).length;
  // The copies, and not the path given twice.
  assert.equal(named(expected), named(once) + 3);
  const files = await checkFiles(await Promise.all(batch.map(async path => ({ file: await openAsBlob(path), name: path }))));
  assert.deepEqual(files, expected);
  assert.deepEqual(await checkAllBytes(batch.map(path => ({ bytes: readFileSync(path), name: path }))), expected);
  // Each log checked alone, then marked.
  const alone = [];
  for (const path of batch)
    alone.push(await checkBytes(readFileSync(path), path));
  assert.deepEqual(alone.map(record => record.same_as), batch.map(() => null));
  assert.deepEqual(markSameFlights(alone), expected);
});
