// SPDX-License-Identifier: ISC
// The checks of a page, made in a Web Worker so that a large log never holds
// up the page: the page posts the compiled module once, then each file with
// an id, and gets back the record with the same id.

// answerChecks(module): answers the page's messages with the functions of vali-pelmora.mjs.
function answerChecks({ checkFile, useModule, version }) {
  self.onmessage = async ({ data }) => {
    if (data.wasm) {
      useModule(data.wasm);
    } else if (data.file) {
      self.postMessage({ id: data.id, record: await checkFile(data.file, data.name) });
    } else {
      // The version call cannot fail but where the module cannot start at all.
      self.postMessage({ id: data.id, version: await version().catch(error => ({ error: String(error) })) });
    }
  };
}
