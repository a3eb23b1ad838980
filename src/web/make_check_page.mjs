// SPDX-License-Identifier: ISC
// Writes vali-pelmora-check.html: the page's template with the module, the
// page's code and vali-pelmora.wasm in base64 put into it, one file that
// needs nothing beside it.
// Usage: node make_check_page.mjs TEMPLATE MODULE WORKER PAGE WASM OUTPUT
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';

const [template, module, worker, page, wasm, output] = process.argv.slice(2);
const script = text => {
  // The code would end the page's script element early.
  if (/<\/script/i.test(text))
    throw new Error('the code holds "</script"');
  return text.replace(/^\/\/ SPDX-License-Identifier: ISC\n/, '');
};
// The worker's code follows the module's in one script, where its import of
// the module's functions would find no file.
const workerCode = script(readFileSync(worker, 'utf8')).replace(/^import .* from '\.\/vali-pelmora\.mjs';\n/m, '');
if (workerCode.includes('vali-pelmora.mjs'))
  throw new Error('the worker\'s import of the module was not taken out');
const parts = {
  '/*@MODULE@*/': script(readFileSync(module, 'utf8')),
  '/*@WORKER@*/': workerCode,
  '/*@PAGE@*/': script(readFileSync(page, 'utf8')),
  '@WASM@': readFileSync(wasm).toString('base64'),
};
let html = readFileSync(template, 'utf8');
for (const [mark, text] of Object.entries(parts)) {
  if (!html.includes(mark))
    throw new Error(`the template has no ${mark}`);
  html = html.replace(mark, () => text);
}
// The Content-Security-Policy allows the page's one script and one style
// sheet by their hashes and the checker's worker, made from the text in the
// page, and nothing else.
const hash = (element, mark) => {
  const text = html.match(new RegExp(`<${element}${element === 'script' ? ' type="module"' : ''}>([\\s\\S]*?)</${element}>`))[1];
  html = html.replace(mark, `sha256-${createHash('sha256').update(text).digest('base64')}`);
};
hash('script', '@SCRIPT_HASH@');
hash('style', '@STYLE_HASH@');
writeFileSync(output, html);
