// SPDX-License-Identifier: ISC
// One way to drive each engine the page is tested in: Chromium and Firefox
// ESR through puppeteer-core (Chromium's own protocol, and WebDriver BiDi for
// Firefox), WebKitGTK through WebKitWebDriver's plain WebDriver HTTP. Each
// gives the same few calls: open a URL, run a script in the page, choose
// files on an input, size the page, take a screenshot, close.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const ENGINES = {
  chromium: '/usr/bin/chromium',
  firefox: '/usr/bin/firefox-esr',
  webkit: '/usr/bin/WebKitWebDriver',
};
const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const DRIVER_START_MS = 20000;
const SCRIPT_TIMEOUT_MS = 120000;

// Why an engine cannot run here, or null when it can.
export function missing(engine, nodeModules) {
  if (!existsSync(ENGINES[engine]))
    return `${ENGINES[engine]} is not installed`;
  if (engine === 'webkit' && !existsSync(MINIBROWSER))
    return `${MINIBROWSER} is not installed`;
  if (engine === 'webkit' && !process.env.DISPLAY)
    return 'WebKitGTK needs a display: run it under xvfb-run';
  if (engine !== 'webkit' && !existsSync(join(nodeModules, 'puppeteer-core')))
    return `puppeteer-core is not installed in ${nodeModules}`;
  return null;
}

// The same flags as the other tests in Chromium; its sandbox cannot start as root.
function chromiumArguments() {
  const flags = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--lang=en-US'];
  if (process.getuid() === 0)
    flags.push('--no-sandbox');
  return flags;
}

// Firefox over WebDriver BiDi cannot be told a colour scheme while it runs:
// it is started again with the preference that sets the one pages see.
const FIREFOX_SCHEME = 'layout.css.prefers-color-scheme.content-override';
const FIREFOX_DARK = 0;
const FIREFOX_LIGHT = 1;

async function puppeteerEngine(engine, nodeModules) {
  const require = createRequire(join(nodeModules, 'package.json'));
  const puppeteer = require('puppeteer-core');
  const profile = mkdtempSync(join(tmpdir(), `vali-page-${engine}-`));
  const errors = [];
  let browser = null;
  let page = null;
  let viewport = null;
  let darkNow = false;
  async function launch(dark) {
    browser = engine === 'chromium'
      ? await puppeteer.launch({ browser: 'chrome', executablePath: ENGINES.chromium, headless: true,
        args: chromiumArguments(), userDataDir: profile })
      : await puppeteer.launch({ browser: 'firefox', executablePath: ENGINES.firefox, headless: true,
        protocol: 'webDriverBiDi', userDataDir: profile,
        extraPrefsFirefox: { 'intl.accept_languages': 'en-US, en',
          [FIREFOX_SCHEME]: dark ? FIREFOX_DARK : FIREFOX_LIGHT } });
    darkNow = dark;
    page = await browser.newPage();
    page.setDefaultTimeout(SCRIPT_TIMEOUT_MS);
    page.on('pageerror', error => errors.push(String(error)));
    if (viewport !== null)
      await page.setViewport(viewport);
  }
  await launch(false);
  return {
    engine,
    errors,
    async open(url) {
      await page.goto(url, { waitUntil: 'load' });
    },
    run(body, ...args) {
      return page.evaluate(new Function(body), ...args);
    },
    async choose(selector, paths) {
      const input = await page.$(selector);
      if (input === null)
        throw new Error(`no ${selector} on the page`);
      await input.uploadFile(...paths);
    },
    async size(width, height) {
      viewport = { width, height };
      await page.setViewport(viewport);
    },
    async scheme(dark) {
      if (engine === 'chromium') {
        await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: dark ? 'dark' : 'light' }]);
        return;
      }
      if (dark !== darkNow) {
        await browser.close();
        await launch(dark);
      }
    },
    async screenshot(path) {
      await page.screenshot({ path });
    },
    // Files and folders from disk dropped at (x, y) as a person drops them,
    // through Chromium's own input; the other engines have no such call.
    dropFromDisk: engine !== 'chromium' ? null : async (paths, x, y) => {
      const session = await page.createCDPSession();
      const data = { items: [], files: paths, dragOperationsMask: 1 };
      for (const type of ['dragEnter', 'dragOver', 'drop'])
        await session.send('Input.dispatchDragEvent', { type, x, y, data });
      await session.detach();
    },
    async close() {
      await browser.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

async function webkitEngine() {
  const port = await freePort();
  const driver = spawn(ENGINES.webkit, [`--port=${port}`, '--host=local'], { stdio: ['ignore', 'ignore', 'pipe'] });
  let driverErrors = '';
  driver.stderr.on('data', chunk => { driverErrors += chunk; });
  const base = `http://127.0.0.1:${port}`;
  async function call(method, path, body) {
    const answer = await fetch(base + path, { method, headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body) });
    const reply = await answer.json();
    if (!answer.ok)
      throw new Error(`WebKitWebDriver ${method} ${path}: ${reply.value?.error}: ${reply.value?.message}`);
    return reply.value;
  }
  const started = Date.now();
  let session = null;
  while (session === null) {
    try {
      session = await call('POST', '/session', { capabilities: { alwaysMatch: { browserName: 'MiniBrowser',
        'webkitgtk:browserOptions': { binary: MINIBROWSER, args: ['--automation'] } } } });
    } catch (error) {
      if (Date.now() - started > DRIVER_START_MS || driver.exitCode !== null) {
        driver.kill();
        throw new Error(`WebKitWebDriver did not start: ${error.message} ${driverErrors}`);
      }
      await new Promise(resolve => setTimeout(resolve, 200));
    }
  }
  const at = `/session/${session.sessionId}`;
  await call('POST', `${at}/timeouts`, { script: SCRIPT_TIMEOUT_MS });
  return {
    engine: 'webkit',
    errors: [],
    async open(url) {
      await call('POST', `${at}/url`, { url });
    },
    run(body, ...args) {
      return call('POST', `${at}/execute/sync`, { script: body, args });
    },
    async choose(selector, paths) {
      const element = await call('POST', `${at}/element`, { using: 'css selector', value: selector });
      const id = Object.values(element)[0];
      await call('POST', `${at}/element/${id}/value`, { text: paths.join('\n') });
    },
    async size(width, height) {
      await call('POST', `${at}/window/rect`, { width, height });
    },
    scheme: null,
    async screenshot(path) {
      writeFileSync(path, Buffer.from(await call('GET', `${at}/screenshot`), 'base64'));
    },
    dropFromDisk: null,
    async close() {
      await call('DELETE', at).catch(() => {});
      driver.kill();
    },
  };
}

export function startEngine(engine, nodeModules) {
  return engine === 'webkit' ? webkitEngine() : puppeteerEngine(engine, nodeModules);
}
