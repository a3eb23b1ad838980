// SPDX-License-Identifier: ISC
// The page in one browser engine (ENGINE: chromium, firefox or webkit): the
// single file opened from disk, and the server's page checking in the
// browser (a server that carries the module) and on the server. Logs chosen
// on the file input and logs dropped on the page get the verdicts
// vali-pelmora-report --json gives them; a dropped folder is read, or the
// page says why and points to the folder picker; a file the browser cannot
// read is "could not check", never failed. In Chromium and Firefox, axe-core
// finds nothing in both colour schemes at a phone's and a desktop's width;
// in Chromium the summary and the first problem are in view at 360x740
// (screenshots saved in OUT), and the single file and the server's page
// show the same rows.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, unlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { missing, startEngine } from './page_browsers.mjs';
import { reportKinds, startServer, writeLogs } from './page_logs.mjs';

const ENGINE = process.env.ENGINE;
const NODE_MODULES = process.env.NODE_MODULES;
const PAGE = process.env.PAGE;
const OUT = process.env.OUT;
const WITH_MODULE = (process.env.VALI_WEB_MODULE ?? '') !== '';
const SOME = 20;
const MANY = 300;
const WAIT_MS = 120000;
// How long a drop of a few files may take to show its first row.
const SHORT_WAIT_MS = 20000;
const POLL_MS = 100;
const PHONE = [360, 740];
const DESKTOP = [1280, 800];

const why = missing(ENGINE, NODE_MODULES) ?? (PAGE ? null : 'no single-file page given (PAGE)');
if (why !== null) {
  console.log(`skipped: ${why}`);
  process.exit(77);
}

// Each row as [file name, kind], kind one of valid, failed, other, unchecked.
const ROWS = `
  const kinds = ['valid', 'failed', 'other', 'unchecked'];
  return [...document.querySelectorAll('#rows tr')].map(row => [
    row.querySelector('.name').textContent.split('/').pop(),
    kinds.find(kind => row.classList.contains(kind)) ?? row.className]);`;
// Each row as the person reads it.
const ROW_WORDS = `
  const text = (row, selector) => row.querySelector(selector)?.textContent ?? '';
  return [...document.querySelectorAll('#rows tr')].map(row =>
    [text(row, '.name'), text(row, 'td.verdict'), text(row, '.words'), text(row, '.advice')]);`;
const STATUS = `return [document.getElementById('status')?.textContent ?? '', document.querySelectorAll('#rows tr').length];`;
// Files made in the page from [name, base64] pairs, dragged over the page and dropped.
const DROP = `
  const transfer = new DataTransfer();
  for (const [name, data] of arguments[0])
    transfer.items.add(new File([Uint8Array.from(atob(data), c => c.charCodeAt(0))], name));
  const target = document.getElementById('drop-zone') ?? document.body;
  for (const type of ['dragenter', 'dragover', 'drop'])
    target.dispatchEvent(new DragEvent(type, {dataTransfer: transfer, bubbles: true, cancelable: true}));`;
// The next files chosen are held back from the page in window.held.
const HOLD_CHOSEN = `
  window.held = null;
  const hold = event => {
    event.stopImmediatePropagation();
    window.held = [...event.target.files];
    window.removeEventListener('change', hold, true);
  };
  window.addEventListener('change', hold, true);`;
const CHANGE_HELD = `
  if (window.held === null) return false;
  document.getElementById('logs').dispatchEvent(new Event('change', {bubbles: true}));
  return true;`;
const DROP_HELD = `
  if (window.held === null) return false;
  const transfer = new DataTransfer();
  for (const file of window.held) transfer.items.add(file);
  const target = document.getElementById('drop-zone') ?? document.body;
  for (const type of ['dragenter', 'dragover', 'drop'])
    target.dispatchEvent(new DragEvent(type, {dataTransfer: transfer, bubbles: true, cancelable: true}));
  return true;`;
// A drop whose one item is a folder, as a browser hands it to the page:
// listed, its files given as File objects made from [name, base64] pairs,
// or, when arguments[1] is set, refused as a browser refuses a folder it
// does not let the page read.
const DROP_FOLDER = `
  const [files, refused] = arguments;
  const made = files.map(([name, data]) => new File([Uint8Array.from(atob(data), c => c.charCodeAt(0))], name));
  const fileEntry = file => ({isFile: true, isDirectory: false, name: file.name, fullPath: '/day/' + file.name,
    file: (success, failure) => setTimeout(() => success(file), 0)});
  let listed = false;
  const folder = {isFile: false, isDirectory: true, name: 'day', fullPath: '/day',
    createReader: () => ({readEntries: (success, failure) => setTimeout(() => {
      if (refused) failure(new DOMException('A URI supplied to the API was malformed.', 'EncodingError'));
      else { success(listed ? [] : made.map(fileEntry)); listed = true; }
    }, 0)})};
  const item = {kind: 'file', type: '', webkitGetAsEntry: () => folder, getAsEntry: () => folder,
    getAsFile: () => null, getAsString: () => {}};
  const transfer = {items: Object.assign([item], {add() {}}), files: Object.assign([], {item: () => null}),
    types: ['Files'], dropEffect: 'copy', effectAllowed: 'all', getData: () => '', setData() {}, clearData() {}};
  const target = document.getElementById('drop-zone') ?? document.body;
  for (const type of ['dragenter', 'dragover', 'drop']) {
    const event = new Event(type, {bubbles: true, cancelable: true});
    Object.defineProperty(event, 'dataTransfer', {value: transfer});
    target.dispatchEvent(event);
  }`;
const VISIBLE_TEXT = 'return document.body.innerText;';
const FOLDER_PICKER = `return document.querySelector('input[type=file][webkitdirectory]') !== null;`;

let engine;
let work;
let paths;
const servers = [];
// Where the page is opened, and the report whose keys it checks with.
const targets = [];

function base64(path) {
  return [basename(path), readFileSync(path).toString('base64')];
}

async function waitFor(count, ms = WAIT_MS) {
  const deadline = Date.now() + ms;
  for (;;) {
    const [status, rows] = await engine.run(STATUS);
    if (status.startsWith(`Checked ${count} log`) && rows === count)
      return status;
    if (Date.now() > deadline)
      assert.fail(`after ${ms} ms: "${status}" with ${rows} rows, not ${count}; ${engine.errors.join('; ')}`);
    await new Promise(resolve => setTimeout(resolve, POLL_MS));
  }
}

// Until the summary counts every row there is, however many.
async function waitForAll() {
  const deadline = Date.now() + WAIT_MS;
  for (;;) {
    const [status, rows] = await engine.run(STATUS);
    if (rows > 0 && status.startsWith(`Checked ${rows} log`))
      return;
    if (Date.now() > deadline)
      assert.fail(`after ${WAIT_MS} ms: "${status}" with ${rows} rows`);
    await new Promise(resolve => setTimeout(resolve, POLL_MS));
  }
}

async function shownKinds(count, ms = WAIT_MS) {
  await waitFor(count, ms);
  return Object.fromEntries(await engine.run(ROWS));
}

function expected(target, chosen) {
  const all = target.kinds;
  return Object.fromEntries(chosen.map(path => [basename(path), all[basename(path)]]));
}

// The lines of the page's text that were not there before.
function newLines(before, now) {
  const old = new Set(before.split('\n'));
  return now.split('\n').filter(line => !old.has(line)).join('\n');
}

// Words that name the folder and say "folder", a folder picker they can
// point to, and no log failed for it.
async function assertSaysWhyOfTheFolder(before, name) {
  const deadline = Date.now() + SHORT_WAIT_MS;
  const names = said => /folder/i.test(said) && said.includes(name);
  let said = '';
  while (!names(said) && Date.now() < deadline) {
    await new Promise(resolve => setTimeout(resolve, POLL_MS));
    said = newLines(before, await engine.run(VISIBLE_TEXT));
  }
  assert.ok(names(said), `the page said nothing of the folder ${name}: ${said}`);
  assert.equal(await engine.run(FOLDER_PICKER), true, 'there is no folder picker to point to');
  assert.deepEqual((await engine.run(ROWS)).filter(([, kind]) => kind === 'failed'), []);
}

function firstLogs(count) {
  return paths.slice(0, count);
}

before(async () => {
  work = mkdtempSync(join(tmpdir(), `vali-page-${ENGINE}-`));
  paths = writeLogs(work, process.env.EXAMPLES_DIR, process.env.WRITER).slice(0, MANY);
  assert.equal(paths.length, MANY);
  const single = join(work, 'vali-pelmora-check.html');
  writeFileSync(single, readFileSync(PAGE));
  const demonstration = reportKinds(process.env.REPORT, paths);
  const testKey = reportKinds(process.env.TEST_KEY_REPORT, paths);
  targets.push({ name: 'the single file from disk', url: `file://${single}`, kinds: demonstration, single: true });
  if (WITH_MODULE) {
    const server = await startServer(process.env.SERVER);
    servers.push(server);
    targets.push({ name: 'the server page checking in the browser', url: server.url, kinds: demonstration });
  }
  const server = await startServer(process.env.TEST_KEY_SERVER);
  servers.push(server);
  targets.push({ name: 'the server page checking on the server', url: server.url, kinds: testKey });
  engine = await startEngine(ENGINE, NODE_MODULES);
  await engine.size(...DESKTOP);
});

after(async () => {
  await engine?.close();
  for (const server of servers)
    server.stop();
  if (work)
    rmSync(work, { recursive: true, force: true });
});

const TIMEOUT = { timeout: WAIT_MS + 60000 };
for (const where of ['single', 'in the browser', 'on the server']) {
  const target = () => targets.find(t => (where === 'single' ? t.single : t.name.endsWith(where)));
  describe(where === 'single' ? 'the single file from disk' : `the server page checking ${where}`, () => {
    const skip = where === 'in the browser' && !WITH_MODULE
      ? 'the server was built without the module (VALI_WEB_MODULE)' : false;

    test(`${SOME} chosen logs get the report's verdicts`, { ...TIMEOUT, skip }, async () => {
      await engine.open(target().url);
      const chosen = firstLogs(SOME);
      assert.ok(new Set(Object.values(expected(target(), chosen))).size >= 2, 'the logs are all of one kind');
      await engine.choose('#logs', chosen);
      assert.deepEqual(await shownKinds(SOME), expected(target(), chosen));
    });

    test(`${SOME} dropped logs get the report's verdicts`, { ...TIMEOUT, skip }, async () => {
      await engine.open(target().url);
      const dropped = paths.slice(SOME, 2 * SOME);
      await engine.run(DROP, dropped.map(base64));
      assert.deepEqual(await shownKinds(SOME), expected(target(), dropped));
    });

    test(`${SOME} logs dropped from disk get the report's verdicts`,
      { ...TIMEOUT, skip: skip || (ENGINE !== 'chromium' ? 'only Chromium drops files from disk' : false) },
      async () => {
        await engine.open(target().url);
        const dropped = firstLogs(SOME);
        await engine.dropFromDisk(dropped, 100, 100);
        assert.deepEqual(await shownKinds(SOME), expected(target(), dropped));
      });

    test('a dropped folder that the browser lists is read', { ...TIMEOUT, skip }, async () => {
      await engine.open(target().url);
      const inside = firstLogs(5);
      await engine.run(DROP_FOLDER, inside.map(base64), false);
      assert.deepEqual(await shownKinds(inside.length, SHORT_WAIT_MS), expected(target(), inside));
    });

    test('a dropped folder that the browser does not list: the page says so and points to the folder picker',
      { ...TIMEOUT, skip }, async () => {
        await engine.open(target().url);
        const before = await engine.run(VISIBLE_TEXT);
        await engine.run(DROP_FOLDER, firstLogs(3).map(base64), true);
        await assertSaysWhyOfTheFolder(before, 'day');
      });

    test('a folder dropped from disk is read, or the page says why and points to the folder picker',
      { ...TIMEOUT, skip: skip || (ENGINE !== 'chromium' ? 'only Chromium drops files from disk' : false) },
      async () => {
        await engine.open(target().url);
        const folder = join(work, `competition-day-${where.replace(/ /g, '-')}`);
        mkdirSync(folder);
        const inside = firstLogs(5);
        for (const path of inside)
          writeFileSync(join(folder, basename(path)), readFileSync(path));
        const before = await engine.run(VISIBLE_TEXT);
        await engine.dropFromDisk([folder], 100, 100);
        const deadline = Date.now() + SHORT_WAIT_MS;
        while ((await engine.run(STATUS))[1] === 0 && !/folder/i.test(newLines(before, await engine.run(VISIBLE_TEXT)))
               && Date.now() < deadline)
          await new Promise(resolve => setTimeout(resolve, POLL_MS));
        if ((await engine.run(STATUS))[1] > 0) {
          await waitForAll();
          assert.deepEqual(Object.fromEntries(await engine.run(ROWS)), expected(target(), inside));
        }
        else
          await assertSaysWhyOfTheFolder(before, basename(folder));
      });

    // Handed to the page as the person chose it, or dropped on it.
    for (const [how, handOver] of [['chosen', CHANGE_HELD], ['dropped', DROP_HELD]]) {
      test(`a file ${how} that the browser can no longer read could not be checked, and is not failed`,
        { ...TIMEOUT, skip }, async () => {
          await engine.open(target().url);
          const folder = join(work, `gone-${how}-${where.replace(/ /g, '-')}`);
          mkdirSync(folder);
          const good = join(folder, 'flight.igc');
          const gone = join(folder, 'deleted-after-choosing.igc');
          writeFileSync(good, readFileSync(paths[0]));
          writeFileSync(gone, readFileSync(paths[0]));
          await engine.run(HOLD_CHOSEN);
          await engine.choose('#logs', [good, gone]);
          unlinkSync(gone);
          assert.equal(await engine.run(handOver), true, 'the chosen files were not held');
          assert.deepEqual(await shownKinds(2),
            { 'flight.igc': target().kinds[basename(paths[0])], 'deleted-after-choosing.igc': 'unchecked' });
        });
    }

    test(`${MANY} mixed logs get the report's verdicts`, { ...TIMEOUT, skip }, async () => {
      await engine.open(target().url);
      await engine.choose('#logs', paths);
      const shown = await shownKinds(MANY);
      assert.deepEqual(shown, expected(target(), paths));
      assert.ok(new Set(Object.values(shown)).size >= 3, 'the mix holds fewer than three kinds');
    });
  });
}

describe('axe-core', { skip: ENGINE === 'webkit' ? 'WebKitWebDriver cannot set the colour scheme' : false }, () => {
  const EIGHT_STATES = 'empty and with results, at 360 and 1280, light and dark';
  test(`axe-core finds no violation on each page, ${EIGHT_STATES}`, TIMEOUT, async () => {
    const axe = readFileSync(join(NODE_MODULES, 'axe-core', 'axe.min.js'), 'utf8');
    const audit = `${axe};
      return axe.run(document, {resultTypes: ['violations']}).then(result => result.violations.map(v =>
        v.id + ' (' + v.impact + '): ' + v.help + ': ' + v.nodes.map(n => n.target.join(' ')).join(', ')));`;
    const found = [];
    for (const dark of [false, true]) {
      await engine.scheme(dark);
      for (const target of targets) {
        for (const [width, height] of [PHONE, DESKTOP]) {
          await engine.size(width, height);
          await engine.open(target.url);
          assert.equal(await engine.run(`return matchMedia('(prefers-color-scheme: dark)').matches;`), dark);
          const state = `${target.name}, ${width} wide, ${dark ? 'dark' : 'light'}`;
          for (const violation of await engine.run(audit))
            found.push(`${state}, empty: ${violation}`);
          await engine.choose('#logs', firstLogs(SOME));
          await waitFor(SOME);
          for (const violation of await engine.run(audit))
            found.push(`${state}, with results: ${violation}`);
        }
      }
    }
    await engine.scheme(false);
    await engine.size(...DESKTOP);
    assert.deepEqual(found, []);
  });
});

describe('in Chromium alone', { skip: ENGINE !== 'chromium' ? 'the screenshots and the comparison run in Chromium' : false }, () => {
  const pages = () => targets.filter(t => t.single || t.name.endsWith('in the browser'));

  test(`at 360x740 after ${SOME} mixed logs the summary and the first problem are in view`, TIMEOUT, async () => {
    mkdirSync(OUT, { recursive: true });
    const placed = `
      const box = element => { const r = element.getBoundingClientRect(); return [r.top, r.bottom]; };
      const rows = [...document.querySelectorAll('#rows tr')];
      const first = rows.find(row => !row.classList.contains('valid')) ?? rows[0];
      return [box(document.getElementById('summary')), box(first), window.innerHeight];`;
    for (const target of pages()) {
      await engine.size(...PHONE);
      await engine.open(target.url);
      await engine.choose('#logs', firstLogs(SOME));
      await waitFor(SOME);
      // What the page does once the results are in: a frame or two.
      await engine.run('return new Promise(done => requestAnimationFrame(() => requestAnimationFrame(done)));');
      const name = target.single ? 'single-file' : 'server-page';
      await engine.screenshot(join(OUT, `page-360x740-${name}.png`));
      const [summary, row, height] = await engine.run(placed);
      assert.ok(summary[0] >= 0 && summary[1] <= height, `${target.name}: the summary at ${summary} of ${height}`);
      assert.ok(row[0] >= 0 && row[1] <= height, `${target.name}: the first problem at ${row} of ${height}`);
    }
    await engine.size(...DESKTOP);
  });

  test('the single file and the server page show the same words, in the same order, with the same counts',
    { ...TIMEOUT, skip: WITH_MODULE ? false : 'the server was built without the module (VALI_WEB_MODULE)' }, async () => {
      const seen = [];
      for (const target of pages()) {
        await engine.open(target.url);
        await engine.choose('#logs', firstLogs(SOME));
        const status = await waitFor(SOME);
        const counted = await engine.run(`return document.getElementById('counted')?.textContent ?? '';`);
        seen.push({ status, counted, rows: await engine.run(ROW_WORDS) });
      }
      assert.equal(seen.length, 2);
      assert.equal(seen[0].rows.length, SOME);
      assert.deepEqual(seen[0], seen[1]);
    });
});
