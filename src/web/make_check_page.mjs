// SPDX-License-Identifier: ISC
// Writes vali-pelmora-check.html: the page of src/page/ with its style
// sheet, its script, its icon, the checker's worker, the module's loader and
// vali-pelmora.wasm in base64 put into it, one file that needs nothing beside
// it and checks every log on the device.
// Usage: node make_check_page.mjs PAGE_DIR MODULE WASM OUTPUT
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const [pageDir, module, wasm, output] = process.argv.slice(2);
const read = name => readFileSync(join(pageDir, name), 'utf8');
const script = text => {
  // The code would end the page's script element early.
  if (/<\/script/i.test(text))
    throw new Error('the code holds "</script"');
  return text.replace(/^\/\/ SPDX-License-Identifier: ISC\n/, '');
};
// The worker's code follows the module's in one script, where its import of
// the module's functions would find no file.
const workerCode = script(read('check_worker.js')).replace(/^import .* from '\.\/vali-pelmora\.mjs';\n/m, '');
if (workerCode.includes('vali-pelmora.mjs'))
  throw new Error('the worker\'s import of the module was not taken out');
const css = read('app.css');
if (/<\/style/i.test(css))
  throw new Error('the style sheet holds "</style"');
const app = script(read('app.js'));
const digest = text => `'sha256-${createHash('sha256').update(text).digest('base64')}'`;
// The page's one script and one style sheet by their hashes, the checker's
// worker made from the text in the page, the module compiled, and nothing else.
const policy = [
  'default-src \'none\'', `script-src ${digest(app)} 'wasm-unsafe-eval'`, 'worker-src data:',
  `style-src ${digest(css)}`, 'img-src data:', 'base-uri \'none\'', 'form-action \'none\'',
  'require-trusted-types-for \'script\'', 'trusted-types vali-pelmora-worker',
].join('; ');
const icon = `data:image/svg+xml;base64,${readFileSync(join(pageDir, 'favicon.svg')).toString('base64')}`;
const changes = [
  ['<meta name="vali-pelmora-worker" content="@VALI_PAGE_WORKER@">',
    `<meta http-equiv="Content-Security-Policy" content="${policy}">`],
  ['<link rel="icon" href="favicon.svg" type="image/svg+xml">', `<link rel="icon" href="${icon}" type="image/svg+xml">`],
  ['<link rel="stylesheet" href="app.css">', `<style>${css}</style>`],
  ['<script src="app.js" defer></script>\n', ''],
  // Nothing here is sent anywhere, so the server's interface is no way out.
  [/<p class="server-only">[\s\S]*?<\/p>/, '<p>vali-pelmora on a computer checks them without it.</p>'],
  ['</body>', `<script type="text/plain" id="checker">\n${script(readFileSync(module, 'utf8'))}${workerCode}</script>
<script type="application/octet-stream" id="checker-module">${readFileSync(wasm).toString('base64')}</script>
<script>${app}</script>
</body>`],
];
let html = read('index.html');
for (const [mark, text] of changes) {
  if (typeof mark === 'string' ? !html.includes(mark) : !mark.test(html))
    throw new Error(`the page has no ${mark}`);
  html = html.replace(mark, () => text);
}
writeFileSync(output, html);
