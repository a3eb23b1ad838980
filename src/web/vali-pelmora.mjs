// SPDX-License-Identifier: ISC
// Checks signed IGC flight logs with vali-pelmora.wasm, in a browser or in
// Node, where the log is: nothing is sent anywhere. Each answer is the record
// vali-pelmora-report --json writes for the log.

// A file is read into the module this much at a time, so that no more than
// one slice of it is held outside the module's memory.
const SLICE_SIZE = 8 * 1024 * 1024;
// The module's memory is addressed with 32 bits.
const MAX_HELD_SIZE = 2 ** 32 - 1;
const WASI_ERRNO_BADF = 8;
const WASI_ERRNO_NOSYS = 52;

let source = null;
let compiled = null;
let current = null;
// One check at a time: a file's slices arrive between awaits, and another
// check must not take the module's memory in the meantime.
let queue = Promise.resolve();

// A fault the module cannot recover from: the instance is dropped.
class ModuleFault extends Error {}

function wasiImports(state) {
  const view = () => new DataView(state.memory.buffer);
  return {
    fd_write(fd, iovs, count, written) {
      // Nothing is printed; the bytes are only counted, as if written.
      let total = 0;
      for (let i = 0; i < count; ++i)
        total += view().getUint32(iovs + i * 8 + 4, true);
      view().setUint32(written, total, true);
      return 0;
    },
    fd_close: () => WASI_ERRNO_BADF,
    fd_seek: () => WASI_ERRNO_BADF,
    fd_read: () => WASI_ERRNO_BADF,
    fd_fdstat_get: () => WASI_ERRNO_BADF,
    environ_sizes_get(count, size) {
      view().setUint32(count, 0, true);
      view().setUint32(size, 0, true);
      return 0;
    },
    environ_get: () => 0,
    args_sizes_get(count, size) {
      view().setUint32(count, 0, true);
      view().setUint32(size, 0, true);
      return 0;
    },
    args_get: () => 0,
    clock_time_get(id, precision, time) {
      view().setBigUint64(time, BigInt(Math.round(performance.now() * 1e6)), true);
      return 0;
    },
    random_get(buffer, length) {
      globalThis.crypto.getRandomValues(new Uint8Array(state.memory.buffer, buffer, length));
      return 0;
    },
    proc_exit(code) {
      throw new ModuleFault(`the module stopped with status ${code}`);
    },
  };
}

function importsFor(module, state) {
  const wasi = wasiImports(state);
  const imports = {};
  for (const { module: name, name: field, kind } of WebAssembly.Module.imports(module)) {
    if (kind !== 'function')
      continue;
    imports[name] ??= {};
    if (name === 'wasi_snapshot_preview1')
      imports[name][field] = wasi[field] ?? (() => WASI_ERRNO_NOSYS);
    else if (field === 'emscripten_notify_memory_growth')
      imports[name][field] = () => {};
    // The file calls libc has but the module never makes on a log in memory.
    else if (field.startsWith('__syscall_'))
      imports[name][field] = () => -WASI_ERRNO_NOSYS;
    else
      imports[name][field] = () => {
        throw new ModuleFault(`the module called ${name}.${field}, which this loader does not give`);
      };
  }
  return imports;
}

async function wasmBytes() {
  const url = new URL('./vali-pelmora.wasm', import.meta.url);
  if (url.protocol === 'file:') {
    const { readFile } = await import('node:fs/promises');
    return readFile(url);
  }
  const response = await fetch(url);
  if (!response.ok)
    throw new Error(`vali-pelmora.wasm could not be loaded: ${response.status}`);
  return response.arrayBuffer();
}

/**
 * Where the module comes from: bytes of vali-pelmora.wasm, or a compiled
 * WebAssembly.Module; by default the file beside this one. Only needed
 * before the first check, for a page that carries the module itself.
 */
export function useModule(wasm) {
  source = wasm;
  compiled = null;
  current = null;
}

async function instance() {
  if (current)
    return current;
  if (!compiled) {
    const bytes = source ?? (await wasmBytes());
    compiled = bytes instanceof WebAssembly.Module ? bytes : await WebAssembly.compile(bytes);
  }
  const state = { memory: null };
  const made = await WebAssembly.instantiate(compiled, importsFor(compiled, state));
  state.memory = made.exports.memory;
  made.exports._initialize?.();
  current = { exports: made.exports, memory: made.exports.memory };
  return current;
}

// malloc's answer, an address past 2 GiB included, which comes back as a negative i32; 0 when memory ran out.
function allocate(module, size) {
  return size > MAX_HELD_SIZE ? 0 : module.exports.malloc(Math.max(size, 1)) >>> 0;
}

const encoder = new TextEncoder();
const decoder = new TextDecoder();

function readText(module, pointer) {
  const bytes = new Uint8Array(module.memory.buffer, pointer >>> 0);
  return decoder.decode(bytes.subarray(0, bytes.indexOf(0)));
}

// Calls a function that writes text as snprintf does, asking for the length first.
function callForText(module, write) {
  const length = write(0, 0);
  if (length < 0)
    throw new ModuleFault(`the module refused the call with status ${length}`);
  const buffer = allocate(module, length + 1);
  if (buffer === 0)
    throw new ModuleFault('memory ran out');
  try {
    write(buffer, length + 1);
    return decoder.decode(new Uint8Array(module.memory.buffer, buffer, length).slice());
  } finally {
    module.exports.free(buffer);
  }
}

function copyIn(module, bytes) {
  const pointer = allocate(module, bytes.length);
  if (pointer === 0)
    throw new ModuleFault('memory ran out');
  new Uint8Array(module.memory.buffer, pointer, bytes.length).set(bytes);
  return pointer;
}

// The record of a log held at `log` in the module's memory.
function checkHeld(module, log, size, name) {
  const { exports } = module;
  const resultSize = exports.vali_web_result_size();
  const result = allocate(module, resultSize);
  if (result === 0)
    throw new ModuleFault('memory ran out');
  const path = name === undefined ? 0 : copyIn(module, encoder.encode(`${name}\0`));
  try {
    new Uint8Array(module.memory.buffer, result, resultSize).fill(0);
    new DataView(module.memory.buffer).setUint32(result, resultSize, true);
    const status = exports.vali_check_bytes(log, size, result);
    if (status !== 0)
      throw new ModuleFault(`the check failed with status ${status}`);
    return JSON.parse(callForText(module, (buffer, length) => exports.vali_result_json(result, path, buffer, length)));
  } finally {
    if (path !== 0)
      exports.free(path);
    exports.free(result);
  }
}

// A record for a log the module never saw whole, in the report's fields.
function failedRecord(name, reason, detail, advice) {
  return {
    path: name ?? null,
    verdict: 'failed',
    reason,
    if_checked: null,
    detail,
    advice,
    line: null,
    maker: null,
    recorder: null,
    date: null,
    pilot: null,
    competition_id: null,
    glider_id: null,
    glider_type: null,
    same_as: null,
    signed_sha1: null,
    key: null,
  };
}

// A fault inside the module costs its instance, never the caller's other results.
function internalRecord(name, error) {
  current = null;
  const why = error instanceof Error ? error.message : String(error);
  return failedRecord(
    name,
    'internal-error',
    `the check could not be made: ${why}`,
    'Check the log again; if it fails the same way, check it with vali-pelmora on a computer.',
  );
}

function serialised(task) {
  const run = queue.then(task);
  queue = run.catch(() => {});
  return run;
}

/** Checks a log held in memory (a Uint8Array, ArrayBuffer or Node Buffer). */
export function checkBytes(bytes, name) {
  const view = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  return serialised(async () => {
    try {
      const module = await instance();
      const log = copyIn(module, view);
      try {
        return checkHeld(module, log, view.length, name);
      } finally {
        module.exports.free(log);
      }
    } catch (error) {
      return internalRecord(name, error);
    }
  });
}

// Reads the file into the log's room, slice by slice; what stopped it, or null.
async function readInto(module, file, log) {
  // A file that went away since it was chosen may show a size of 0, and only
  // reading the whole file (a slice of an empty one always reads) tells it
  // from a file that is empty.
  if (file.size === 0) {
    try {
      await file.arrayBuffer();
    } catch (error) {
      return { offset: 0, opened: false, why: error instanceof Error ? error.message : String(error) };
    }
  }
  for (let offset = 0; offset < file.size; offset += SLICE_SIZE) {
    let slice;
    try {
      slice = new Uint8Array(await file.slice(offset, offset + SLICE_SIZE).arrayBuffer());
    } catch (error) {
      return { offset, opened: offset > 0, why: error instanceof Error ? error.message : String(error) };
    }
    // A file that changed size while it was read would write past the log's room.
    if (slice.length !== Math.min(SLICE_SIZE, file.size - offset))
      return { offset, opened: true, why: 'the file changed while it was read' };
    new Uint8Array(module.memory.buffer, log + offset, slice.length).set(slice);
  }
  return null;
}

function unreadRecord(name, { offset, opened, why }) {
  if (!opened)
    return failedRecord(
      name,
      'cannot-open',
      `cannot open the file: ${why}`,
      'Check that the file is there and that this page may read it.',
    );
  return failedRecord(
    name,
    'read-error',
    `reading stopped with an error after ${offset} bytes: ${why}`,
    'Copy the log to a local disk and check the copy.',
  );
}

/**
 * Checks a File or Blob, read slice by slice into the module's memory, so
 * that the log is held there alone. `name` defaults to the File's name.
 */
export function checkFile(file, name = file.name) {
  return serialised(async () => {
    let module;
    let log = 0;
    try {
      module = await instance();
      log = allocate(module, file.size);
      if (log === 0)
        return failedRecord(
          name,
          'internal-error',
          `the check could not be made: the log's ${file.size} bytes do not fit in this module's memory`,
          'Check the log with vali-pelmora on a computer.',
        );
      const stopped = await readInto(module, file, log);
      return stopped ? unreadRecord(name, stopped) : checkHeld(module, log, file.size, name);
    } catch (error) {
      return internalRecord(name, error);
    } finally {
      // A module that faulted is gone with all it held.
      if (log !== 0 && current === module)
        module.exports.free(log);
    }
  });
}

/**
 * Fills `same_as` in the records of one batch, in the order given, as
 * vali-pelmora-report does for the logs of one run: a log whose signed
 * content is that of an earlier valid log of another path gets that log's
 * path. A path given twice names one file, not a flight handed in twice.
 * Returns the records.
 */
export function markSameFlights(records) {
  const firstValid = new Map();
  for (const record of records) {
    record.same_as = null;
    if (record.signed_sha1 === null)
      continue;
    const earlier = firstValid.get(record.signed_sha1);
    if (earlier === undefined) {
      if (record.verdict === 'valid')
        firstValid.set(record.signed_sha1, record.path);
    } else if (earlier !== record.path) {
      record.same_as = earlier;
    }
  }
  return records;
}

/**
 * Checks the logs of one batch, one after another: each a File or Blob, or
 * { file, name }; `same_as` is filled as markSameFlights does.
 */
export async function checkFiles(files) {
  const records = [];
  for (const item of files)
    records.push(await (item instanceof Blob ? checkFile(item) : checkFile(item.file, item.name)));
  return markSameFlights(records);
}

/** Checks the logs of one batch held in memory, each { bytes, name }, as checkFiles does. */
export async function checkAllBytes(logs) {
  const records = [];
  for (const { bytes, name } of logs)
    records.push(await checkBytes(bytes, name));
  return markSameFlights(records);
}

/**
 * The module's version, its libcrypto's, its built-in keys, and whether it
 * holds only the demonstration key, with the report's notice when it does.
 */
export async function version() {
  const module = await serialised(() => instance());
  const { exports } = module;
  const keys = [];
  for (let index = 0; index < exports.vali_key_count(); ++index)
    keys.push({
      name: callForText(module, (buffer, length) => exports.vali_key_name(index, buffer, length)),
      fingerprint: callForText(module, (buffer, length) => exports.vali_key_fingerprint(index, buffer, length)),
      demonstration: exports.vali_key_is_demonstration(index) === 1,
    });
  const demonstration = exports.vali_demonstration_build() === 1;
  return {
    version: readText(module, exports.vali_version()),
    libcrypto: readText(module, exports.vali_web_libcrypto_version()),
    keys,
    demonstration,
    notice: demonstration ? readText(module, exports.vali_web_demonstration_notice()) : null,
  };
}
