// SPDX-License-Identifier: ISC
// The logs the page is tested on, and what vali-pelmora-report --json says
// of them: the examples and logs made from them (changed, of another maker,
// unsigned, empty), then the logs the module's own tests are compared on
// (the reason table, hostile files that are plain files, random logs), all
// in one folder under names that a file input and a drop both take as they
// are. Also starts a vali-pelmora-server on loopback.
import { execFileSync, spawn } from 'node:child_process';
import { copyFileSync, lstatSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { basename, join } from 'node:path';

// A log larger than this is left out: the tests hand logs to the page in memory too.
const LARGEST_LOG = 256 * 1024;
const PLAIN_NAME = /^[A-Za-z0-9_.-]+\.igc$/;
const SERVER_START_MS = 20000;
// A browser that cannot read a chosen file may send its upload short; the
// server gives up on it after this long.
const REQUEST_SECONDS = 10;

function madeFromTheExamples(examples) {
  const flight = readFileSync(join(examples, 'flight.igc'));
  const firstFix = flight.indexOf('\nB') + 10;
  const changed = Buffer.from(flight);
  changed[firstFix] = changed[firstFix] === 0x31 ? 0x32 : 0x31;
  const text = flight.toString('latin1');
  return [
    ['example-valid.igc', flight],
    ['example-altered.igc', readFileSync(join(examples, 'flight-altered.igc'))],
    ['example-one-fix-changed.igc', changed],
    ['example-another-maker.igc', Buffer.from(text.replace('APEL', 'AXYZ'), 'latin1')],
    ['example-unsigned.igc', Buffer.from(text.slice(0, text.indexOf('\nG') + 1), 'latin1')],
    ['example-empty.igc', Buffer.alloc(0)],
  ];
}

// Paths of the logs in `folder`, the examples' first, then the writer's in a
// fixed order that mixes the kinds.
export function writeLogs(folder, examples, writer) {
  const logs = join(folder, 'logs');
  const written = join(folder, 'written');
  mkdirSync(logs, { recursive: true });
  mkdirSync(written, { recursive: true });
  const paths = [];
  for (const [name, bytes] of madeFromTheExamples(examples)) {
    writeFileSync(join(logs, name), bytes);
    paths.push(join(logs, name));
  }
  execFileSync(writer, [written], { stdio: 'inherit' });
  const names = readdirSync(written).filter(name => PLAIN_NAME.test(name)).filter(name => {
    const facts = lstatSync(join(written, name));
    return facts.isFile() && facts.size <= LARGEST_LOG;
  });
  // The reason table and hostile files first, then random logs by number.
  const number = name => Number(/^random-([0-9]+)\.igc$/.exec(name)?.[1] ?? -1);
  names.sort((a, b) => number(a) - number(b) || (a < b ? -1 : a > b ? 1 : 0));
  for (const name of names) {
    if (paths.includes(join(logs, name)))
      throw new Error(`two logs named ${name}`);
    copyFileSync(join(written, name), join(logs, name));
    paths.push(join(logs, name));
  }
  return paths;
}

// What a row of the page is, from the report's record: valid, failed, or
// "other" for a log of another maker and anything not checked.
export function kindOf(record) {
  if (record.verdict === 'valid')
    return 'valid';
  if (record.verdict === 'not-checked' || record.reason === 'other-maker')
    return 'other';
  return 'failed';
}

// {file name: kind} as `report --json` sees the logs.
export function reportKinds(report, paths) {
  let output;
  try {
    output = execFileSync(report, ['--json', '-q', ...paths], { maxBuffer: 64 * 1024 * 1024 });
  } catch (error) {
    // Exit 1: some log failed, which is what the mix is for.
    if (error.status !== 1)
      throw error;
    output = error.stdout;
  }
  const kinds = {};
  for (const line of output.toString().split('\n').filter(Boolean)) {
    const record = JSON.parse(line);
    kinds[basename(record.path)] = kindOf(record);
  }
  return kinds;
}

// A running server on a free loopback port: {url, stop()}.
export function startServer(program) {
  const child = spawn(program, ['--listen', '127.0.0.1:0', '--threads', '2', '--request-timeout', String(REQUEST_SECONDS)],
    { stdio: ['ignore', 'ignore', 'pipe'] });
  let said = '';
  let started = false;
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      child.kill();
      reject(new Error(`${program} did not start: ${said}`));
    }, SERVER_START_MS);
    child.stderr.on('data', chunk => {
      said += chunk;
      const listening = /listening on (http:\/\/[0-9.]+:[0-9]+\/)/.exec(said);
      if (listening && !started) {
        started = true;
        clearTimeout(timer);
        process.on('exit', () => child.kill());
        resolve({ url: listening[1], stop: () => child.kill() });
      }
    });
    child.on('exit', code => reject(new Error(`${program} exited with ${code}: ${said}`)));
  });
}
