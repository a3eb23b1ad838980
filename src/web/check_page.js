// SPDX-License-Identifier: ISC
// The single-file page: logs chosen, or dropped with their folders, are
// checked one after another by the module in a Web Worker made from the text
// in this page, each shown in a row as soon as it is checked. Nothing is sent
// anywhere.
const input = document.getElementById('logs');
const folder = document.getElementById('folder');
const zone = document.getElementById('drop-zone');
const status = document.getElementById('status');
const rows = document.getElementById('rows');
const table = document.getElementById('results');
const actions = document.getElementById('actions');
const CSV_COLUMNS = [
  'path', 'verdict', 'reason', 'detail', 'advice', 'line', 'maker', 'recorder', 'date', 'pilot',
  'competition_id', 'glider_id', 'glider_type', 'same_as', 'signed_sha1', 'key',
];
// The report's three verdicts, as its lines write them.
const VERDICT_WORDS = { valid: 'VALID', failed: 'FAILED', 'not-checked': 'NOT CHECKED' };
const records = [];
let waiting = 0;
let checked = 0;

// Controls, characters that reorder the text around them, and the bytes
// that are not UTF-8 (which the JSON gives as \udc80 to \udcff): shown as escapes.
const HIDDEN = /[\u0000-\u001f\u007f-\u009f\u202a-\u202e\u2066-\u2069\udc80-\udcff]/g;

function shown(text) {
  return String(text ?? '').replace(HIDDEN, c => {
    const code = c.charCodeAt(0);
    return code >= 0xdc80 ? `\\x${(code - 0xdc00).toString(16)}` : `\\u${code.toString(16).padStart(4, '0')}`;
  });
}

function cell(row, label, text, className) {
  const td = document.createElement('td');
  td.dataset.label = label;
  td.textContent = shown(text);
  if (className)
    td.className = className;
  row.appendChild(td);
  return td;
}

function facts(record) {
  return [record.pilot, record.glider_id, record.glider_type, record.date].filter(Boolean).map(shown).join(' · ');
}

function show(record) {
  const row = document.createElement('tr');
  row.className = record.verdict;
  const name = document.createElement('th');
  name.scope = 'row';
  name.dataset.label = 'File';
  name.textContent = shown(record.path);
  row.appendChild(name);
  cell(row, 'Verdict', VERDICT_WORDS[record.verdict] ?? record.verdict);
  const reason = cell(row, 'Reason', record.detail);
  if (record.advice) {
    const advice = document.createElement('p');
    advice.className = 'advice';
    advice.textContent = shown(record.advice);
    reason.appendChild(advice);
  }
  const known = facts(record);
  if (known) {
    const line = document.createElement('span');
    line.className = 'facts';
    line.textContent = known;
    reason.appendChild(line);
  }
  cell(row, 'Key', record.key ?? '');
  rows.appendChild(row);
  table.hidden = false;
  actions.hidden = false;
}

function progress() {
  status.textContent = waiting > 0 ? `Checked ${checked} of ${checked + waiting} logs in this page…`
    : `Checked ${checked} ${checked === 1 ? 'log' : 'logs'} in this page; none was sent anywhere.`;
}

// An empty folder, or a file the browser would not give: named with what to do.
const EMPTY_FOLDER = {
  detail: 'cannot open the file: it is a folder with no .igc log in it',
  advice: 'Drop the logs themselves, or a folder that holds them.',
};

function unopenedRecord(path, { detail, advice }) {
  return {
    path, verdict: 'failed', reason: 'cannot-open', if_checked: null, detail, advice,
    line: null, maker: null, recorder: null, date: null, pilot: null, competition_id: null, glider_id: null,
    glider_type: null, same_as: null, signed_sha1: null, key: null,
  };
}

// The worker, started again after a fault that ended it; each answer is
// matched to its question by id. A data: URL, as a page opened from disk may
// start no worker from a blob: one.
const checkerUrl = `data:text/javascript,${encodeURIComponent(document.getElementById('checker').textContent)}`;
const wasmBytes = Uint8Array.from(atob(WASM), c => c.charCodeAt(0));
const pending = new Map();
let worker = null;
let nextId = 0;

function startWorker() {
  worker = new Worker(checkerUrl, { type: 'module' });
  worker.postMessage({ wasm: wasmBytes });
  worker.onmessage = ({ data }) => {
    pending.get(data.id)?.resolve(data);
    pending.delete(data.id);
  };
  worker.onerror = event => {
    event.preventDefault();
    worker.terminate();
    worker = null;
    for (const { resolve } of pending.values())
      resolve({ failure: event.message || 'the checker stopped' });
    pending.clear();
  };
}

function ask(message) {
  if (!worker)
    startWorker();
  const id = nextId++;
  return new Promise(resolve => {
    pending.set(id, { resolve });
    worker.postMessage({ ...message, id });
  });
}

async function checkFile(file, path) {
  const answer = await ask({ file, name: path });
  if (answer.record)
    return answer.record;
  return {
    ...unopenedRecord(path, {
      detail: `the check could not be made: ${answer.failure}`,
      advice: 'Check the log again; if it fails the same way, check it with vali-pelmora on a computer.',
    }),
    reason: 'internal-error',
  };
}

async function check(items) {
  waiting += items.length;
  progress();
  for (const { file, path, problem } of items) {
    const record = problem ? unopenedRecord(path, problem) : await checkFile(file, path);
    records.push(record);
    show(record);
    --waiting;
    ++checked;
    progress();
  }
}

function fromInput(files) {
  return [...files].map(file => ({ file, path: file.webkitRelativePath || file.name }));
}

// The files of a dropped folder, its folders' too, each named by its path in it.
async function entriesOf(entry, items) {
  const path = entry.fullPath.replace(/^\//, '');
  if (entry.isFile) {
    const file = await new Promise((resolve, reject) => entry.file(resolve, reject)).catch(error => error);
    if (file instanceof Blob)
      items.push({ file, path });
    else
      items.push({ path, problem: { detail: `cannot open the file: ${file?.message ?? file}`, advice: 'Check that the file is there and that this page may read it.' } });
    return;
  }
  const reader = entry.createReader();
  const children = [];
  for (;;) {
    const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject)).catch(() => []);
    if (batch.length === 0)
      break;
    children.push(...batch);
  }
  const before = items.length;
  children.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  for (const child of children)
    if (child.isDirectory || /\.igc$/i.test(child.name))
      await entriesOf(child, items);
  if (items.length === before)
    items.push({ path, problem: EMPTY_FOLDER });
}

async function dropped(transfer) {
  const entries = [...transfer.items].map(item => item.webkitGetAsEntry?.()).filter(Boolean);
  if (entries.length === 0)
    return fromInput(transfer.files);
  const items = [];
  for (const entry of entries)
    await entriesOf(entry, items);
  return items;
}

function csvCell(value) {
  let text = value === null || value === undefined ? '' : String(value);
  if (/^[=+\-@\t\r]/.test(text))
    text = `'${text}`;
  return /[",\r\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

function save() {
  let text = `${CSV_COLUMNS.join(',')}\r\n`;
  for (const record of records)
    text += `${CSV_COLUMNS.map(column => csvCell(record[column])).join(',')}\r\n`;
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([text], { type: 'text/csv;charset=utf-8' }));
  link.download = 'flight-logs.csv';
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

function clear() {
  records.length = 0;
  checked = 0;
  rows.replaceChildren();
  table.hidden = true;
  actions.hidden = true;
  status.textContent = '';
  input.focus();
}

input.addEventListener('change', () => {
  check(fromInput(input.files));
  input.value = '';
});
folder.addEventListener('change', () => {
  check(fromInput(folder.files).filter(item => /\.igc$/i.test(item.path)));
  folder.value = '';
});
document.addEventListener('dragover', event => {
  event.preventDefault();
  zone.classList.add('dragging');
});
document.addEventListener('dragleave', () => zone.classList.remove('dragging'));
document.addEventListener('drop', async event => {
  event.preventDefault();
  zone.classList.remove('dragging');
  check(await dropped(event.dataTransfer));
});
document.getElementById('save').addEventListener('click', save);
document.getElementById('clear').addEventListener('click', clear);
if (typeof WebAssembly !== 'object') {
  status.textContent = 'This browser cannot run WebAssembly, which the check needs: use vali-pelmora on a computer.';
  input.disabled = true;
  folder.disabled = true;
} else {
  ask({}).then(({ version: about }) => {
    if (!about || about.error)
      return;
    document.getElementById('about').textContent = `vali-pelmora ${about.version}, with ${about.libcrypto}; built-in keys: ${
      about.keys.map(key => `${key.name} (SHA-256 ${key.fingerprint})`).join(', ')}.`;
    if (about.notice) {
      const notice = document.getElementById('notice');
      notice.textContent = about.notice;
      notice.hidden = false;
    }
  });
}
