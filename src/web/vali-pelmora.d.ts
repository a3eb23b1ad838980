// SPDX-License-Identifier: ISC

/** A log's check, field for field as `vali-pelmora-report --json` writes it. */
export interface CheckRecord {
  /** The name given with the log, or the File's name; null for none. */
  path: string | null;
  /** "not-checked" for a log of another maker, which this module cannot check. */
  verdict: 'valid' | 'failed' | 'not-checked';
  /** The reason's stable code ("content-changed"); null for a valid log. */
  reason: string | null;
  /** For a log of another maker: the code of what the check found, had it been this maker's; else null. */
  if_checked: string | null;
  /** The verdict in plain words. */
  detail: string;
  /** One sentence for the pilot; null for a valid log. */
  advice: string | null;
  /** The line where the reason was found; null for none. */
  line: number | null;
  maker: string | null;
  recorder: string | null;
  /** YYYY-MM-DD. */
  date: string | null;
  pilot: string | null;
  competition_id: string | null;
  glider_id: string | null;
  glider_type: string | null;
  /**
   * In a batch (checkFiles, checkAllBytes, markSameFlights): the path of an earlier valid log of the batch with the
   * same signed content, the same flight handed in twice; else null, as for a log checked alone.
   */
  same_as: string | null;
  /** The SHA-1 of the signed content in lower-case hex, when the whole log was read. */
  signed_sha1: string | null;
  /** The name of the built-in key the signature opened under. */
  key: string | null;
}

/** Checks a log held in memory. Never rejects: a fault is a record with reason "internal-error". */
export function checkBytes(bytes: Uint8Array | ArrayBuffer, name?: string): Promise<CheckRecord>;

/** Checks a File or Blob, read in slices; name defaults to the File's name. Never rejects. */
export function checkFile(file: Blob, name?: string): Promise<CheckRecord>;

/** Checks the logs of one batch in order, each a File or Blob or { file, name }, and fills same_as. Never rejects. */
export function checkFiles(files: Iterable<Blob | { file: Blob; name: string }>): Promise<CheckRecord[]>;

/** Checks the logs of one batch held in memory, in order, and fills same_as. Never rejects. */
export function checkAllBytes(logs: Iterable<{ bytes: Uint8Array | ArrayBuffer; name: string }>): Promise<CheckRecord[]>;

/**
 * Fills same_as in the records of one batch, in the order given, as vali-pelmora-report does for one run: a log whose
 * signed content is that of an earlier valid log of another path names that path. Returns the same records.
 */
export function markSameFlights(records: CheckRecord[]): CheckRecord[];

/** Where the module comes from, before the first check: vali-pelmora.wasm's bytes or a compiled module. */
export function useModule(wasm: BufferSource | WebAssembly.Module): void;

export interface ModuleVersion {
  version: string;
  /** OpenSSL's version and the Debian source it was built from. */
  libcrypto: string;
  /** Each key's name, the SHA-256 of its DER form, and whether it is the demonstration key. */
  keys: { name: string; fingerprint: string; demonstration: boolean }[];
  /** Whether every built-in key is the demonstration key, which signed the examples and no recorder's log. */
  demonstration: boolean;
  /** The report's notice of a demonstration build; null for another build. */
  notice: string | null;
}

/** The module's version, its libcrypto's, its built-in keys, and whether it is a demonstration build. */
export function version(): Promise<ModuleVersion>;
