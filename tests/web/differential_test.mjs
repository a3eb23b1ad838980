// SPDX-License-Identifier: ISC
// The module's record of each log is the native report's JSON object for it:
// the reason table, the hostile files, random and changed logs, and logs
// larger than the slices a file is read in, read both as a file and as bytes.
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

const { checkBytes, checkFile, useModule } = await import(process.env.MODULE);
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

function reportRecords() {
  let out;
  try {
    out = execFileSync(process.env.REPORT, ['--json', '-q', '--', ...paths], { maxBuffer: 64 * 1024 * 1024 });
  } catch (error) {
    // Exit status 1: some log failed, as many here do.
    if (error.status !== 1)
      throw error;
    out = error.stdout;
  }
  return new Map(out.toString().trim().split('\n').map(line => {
    const record = JSON.parse(line);
    return [record.path, withoutSameAs(record)];
  }));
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
