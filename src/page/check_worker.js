// SPDX-License-Identifier: ISC
// The checks of a page, made in a Web Worker so that a large log never holds
// up the page: a page that carries the module posts vali-pelmora.wasm's bytes
// first; then each file, or the bytes of a file the page read itself, with an
// id, and gets back the record with the same id; a message with neither asks
// for the module's version.
import { checkBytes, checkFile, useModule, version } from './vali-pelmora.mjs';

self.onmessage = async ({ data }) => {
  if (data.wasm) {
    useModule(data.wasm);
  } else if (data.file) {
    self.postMessage({ id: data.id, record: await checkFile(data.file, data.name) });
  } else if (data.bytes) {
    self.postMessage({ id: data.id, record: await checkBytes(data.bytes, data.name) });
  } else {
    // The version call fails only where the module cannot start at all.
    self.postMessage({ id: data.id, version: await version().catch(error => ({ error: String(error) })) });
  }
};
