// SPDX-License-Identifier: ISC
// The installed package, imported by its name: each export, through Node's
// own Blob and Buffer.
import { checkAllBytes, checkBytes, checkFile, checkFiles, markSameFlights, version } from 'vali-pelmora';
import assert from 'node:assert/strict';
import * as fs from 'node:fs';
import { readFile } from 'node:fs/promises';
import { test } from 'node:test';

// A file as a Blob; Node 18, Debian 12's, has no fs.openAsBlob, which reads it as it is sliced.
const openAsBlob = async path => (fs.openAsBlob ? fs.openAsBlob(path) : new Blob([fs.readFileSync(path)]));

const examples = process.env.EXAMPLES_DIR;

test('the examples, as bytes and as files', async () => {
  for (const [file, reason] of [['flight.igc', null], ['flight-altered.igc', 'content-changed']]) {
    const path = `${examples}/${file}`;
    const fromBytes = await checkBytes(await readFile(path), file);
    assert.equal(fromBytes.reason, reason);
    assert.equal(fromBytes.path, file);
    assert.equal(fromBytes.pilot, 'Jane Doe');
    assert.deepEqual(await checkFile(await openAsBlob(path), file), fromBytes);
  }
});

test('a batch names the flight handed in again', async () => {
  const flight = `${examples}/flight.igc`;
  const altered = `${examples}/flight-altered.igc`;
  const batch = [[flight, 'a/flight.igc'], [altered, 'a/flight-altered.igc'], [flight, 'b/again.igc']];
  const files = await checkFiles(await Promise.all(batch.map(async ([path, name]) => ({ file: await openAsBlob(path), name }))));
  assert.deepEqual(files.map(record => [record.path, record.verdict, record.same_as]), [
    ['a/flight.igc', 'valid', null],
    ['a/flight-altered.igc', 'failed', null],
    ['b/again.igc', 'valid', 'a/flight.igc'],
  ]);
  const bytes = await checkAllBytes(await Promise.all(batch.map(async ([path, name]) => ({ bytes: await readFile(path), name }))));
  assert.deepEqual(bytes, files);
  const alone = await Promise.all(batch.map(async ([path, name]) => checkBytes(await readFile(path), name)));
  assert.deepEqual(markSameFlights(alone), files);
});

// The default key signed the examples and no recorder's log: the package says so.
test('the version names the package, its one built-in key, its fingerprint, and that it is the demonstration key', async () => {
  const { version: shown, libcrypto, keys, demonstration, notice } = await version();
  const manifest = JSON.parse(await readFile('node_modules/vali-pelmora/package.json', 'utf8'));
  assert.equal(shown, manifest.version);
  assert.match(libcrypto, /^OpenSSL 3\./);
  assert.deepEqual(keys, [{ name: 'default_public_key', fingerprint: process.env.KEY_FINGERPRINT, demonstration: true }]);
  assert.equal(demonstration, true);
  assert.match(notice, /only a demonstration key/);
});
