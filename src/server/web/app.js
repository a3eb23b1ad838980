// SPDX-License-Identifier: ISC
"use strict";

// Every text that comes from a file or from the server is set with
// textContent, never parsed as HTML. Every URL is relative, so that the page
// works wherever a proxy serves it.
(function () {
  const input = document.getElementById("logs");
  const zone = document.getElementById("drop-zone");
  const table = document.getElementById("results");
  const rows = document.getElementById("rows");
  const status = document.getElementById("status");
  const actions = document.getElementById("actions");
  const limitHint = document.getElementById("limit");
  const about = document.getElementById("about");
  // More at once would only queue in the server's threads and the browser's connections.
  const MAX_UPLOADS = 4;
  const CSV_COLUMNS = [
    "path", "verdict", "reason", "detail", "advice", "line", "maker", "recorder", "date", "pilot",
    "competition_id", "glider_id", "glider_type", "same_as", "signed_sha1", "key",
  ];
  const queue = [];
  let entries = [];
  let active = 0;
  let focusOnResult = false;
  let maxUpload = null;

  // Characters that reorder the text around them, so that "gpj.igc" may be
  // shown for a name that ends otherwise, and controls: shown as escapes.
  // So are the bytes that are not UTF-8, which the server's JSON gives as
  // \udc80 to \udcff.
  const HIDDEN = /[\u0000-\u001f\u007f-\u009f\u202a-\u202e\u2066-\u2069\udc80-\udcff]/g;

  function hex4(code) {
    return "\\u" + code.toString(16).padStart(4, "0");
  }

  function shown(text) {
    return text.replace(HIDDEN, function (c) {
      const code = c.charCodeAt(0);
      return code >= 0xdc80 ? "\\x" + (code - 0xdc00).toString(16) : hex4(code);
    });
  }

  // The text as the report's lines and --csv write it: control characters,
  // backslashes and bytes that are not UTF-8 (which the server's JSON gives
  // as \udc80 to \udcff) as C escapes.
  function printable(text) {
    let out = "";
    for (const c of text) {
      const code = c.codePointAt(0);
      if (c === "\\") out += "\\\\";
      else if (c === "\n") out += "\\n";
      else if (c === "\t") out += "\\t";
      else if (c === "\r") out += "\\r";
      else if (code < 0x20 || code === 0x7f) out += "\\x" + code.toString(16).padStart(2, "0");
      else if (code >= 0xdc80 && code <= 0xdcff) out += "\\x" + (code - 0xdc00).toString(16);
      else if ((code >= 0x80 && code <= 0x9f) || code === 0x2028 || code === 0x2029 ||
        (code >= 0x202a && code <= 0x202e) || (code >= 0x2066 && code <= 0x2069)) out += hex4(code);
      else out += c;
    }
    return out;
  }

  function size(bytes) {
    if (bytes < 1024) return bytes + (bytes === 1 ? " byte" : " bytes");
    if (bytes < 1024 * 1024) return (bytes / 1024).toFixed(1) + " KB";
    return (bytes / (1024 * 1024)).toFixed(1) + " MB";
  }

  // The name with a place to wrap after each /, _, - and ., so that it breaks
  // there before it breaks inside a word.
  function appendName(parent, name) {
    for (const part of shown(name).split(/(?<=[\/_.\-])/)) {
      parent.appendChild(document.createTextNode(part));
      parent.appendChild(document.createElement("wbr"));
    }
  }

  function addCell(row, label) {
    const cell = document.createElement("td");
    cell.dataset.label = label;
    row.appendChild(cell);
    return cell;
  }

  function addRow(file) {
    const row = document.createElement("tr");
    const head = document.createElement("th");
    head.scope = "row";
    const name = document.createElement("span");
    name.className = "name";
    appendName(name, file.name);
    const bytes = document.createElement("span");
    bytes.className = "size";
    bytes.textContent = size(file.size);
    const facts = document.createElement("span");
    facts.className = "facts";
    head.append(name, bytes, facts);
    row.appendChild(head);
    const entry = {
      file: file,
      row: row,
      verdict: addCell(row, "Verdict"),
      reason: addCell(row, "Reason"),
      key: addCell(row, "Key"),
      facts: facts,
      result: null,
      error: null,
      request: null,
    };
    entry.verdict.textContent = "waiting";
    rows.appendChild(row);
    table.hidden = false;
    actions.hidden = false;
    return entry;
  }

  function showReason(entry, detail, advice) {
    const words = document.createElement("span");
    words.textContent = shown(detail);
    entry.reason.replaceChildren(words);
    if (advice) {
      const hint = document.createElement("p");
      hint.className = "advice";
      hint.textContent = shown(advice);
      entry.reason.appendChild(hint);
    }
  }

  function showVerdict(entry, result) {
    entry.result = result;
    const valid = result.verdict === "valid";
    const other = result.reason === "other-maker";
    entry.row.className = valid ? "valid" : other ? "other" : "failed";
    entry.verdict.textContent = valid ? "VALID" : other ? "NOT CHECKED" : "FAILED";
    let detail = result.detail;
    if (typeof result.same_as === "string") detail += "; the same flight as " + result.same_as;
    showReason(entry, detail, result.advice);
    entry.key.textContent = valid && result.key !== null ? shown(result.key) : "";
    // Who flew what, as the header says; vouched for only when the log is valid.
    const said = [result.pilot, result.competition_id, result.glider_type, result.glider_id, result.date]
      .filter(function (fact) { return typeof fact === "string"; });
    entry.facts.textContent = shown(said.join(" \u00b7 "));
  }

  function showError(entry, message) {
    entry.error = message;
    entry.row.className = "unchecked";
    entry.verdict.textContent = "NOT CHECKED";
    showReason(entry, message, null);
  }

  function refusal(entry, request) {
    if (request.status === 413 && maxUpload !== null) {
      return "the file is " + size(entry.file.size) + ", larger than the " + size(maxUpload) +
        " this server accepts";
    }
    try {
      const body = JSON.parse(request.responseText);
      if (body !== null && typeof body.error === "string") return body.error;
    } catch (error) {
      // Not the server's JSON: a proxy's page, say.
    }
    return "the server answered with status " + request.status;
  }

  function finished(entry, request) {
    let body = null;
    try {
      body = JSON.parse(request.responseText);
    } catch (error) {
      body = null;
    }
    if (request.status === 200 && body !== null && typeof body.verdict === "string") showVerdict(entry, body);
    else showError(entry, refusal(entry, request));
    if (focusOnResult) {
      focusOnResult = false;
      table.focus();
    }
  }

  function start(entry) {
    const request = new XMLHttpRequest();
    entry.request = request;
    const bar = document.createElement("progress");
    bar.max = 1;
    bar.value = 0;
    bar.setAttribute("aria-label", "uploading " + shown(entry.file.name));
    entry.verdict.replaceChildren(bar);
    request.upload.addEventListener("progress", function (event) {
      if (event.lengthComputable && event.total > 0) bar.value = event.loaded / event.total;
    });
    request.upload.addEventListener("load", function () {
      if (entry.request === request) entry.verdict.textContent = "checking";
    });
    request.addEventListener("loadend", function () {
      if (entry.request !== request) return;
      entry.request = null;
      if (request.status === 0) showError(entry, "the server could not be reached");
      else finished(entry, request);
      active -= 1;
      pump();
    });
    request.open("POST", "check?name=" + encodeURIComponent(entry.file.name));
    request.setRequestHeader("Content-Type", "application/octet-stream");
    request.send(entry.file);
  }

  function summary() {
    const tally = { valid: 0, failed: 0, other: 0, unchecked: 0 };
    for (const entry of entries) {
      if (entry.error !== null) tally.unchecked += 1;
      else if (entry.result.verdict === "valid") tally.valid += 1;
      else if (entry.result.reason === "other-maker") tally.other += 1;
      else tally.failed += 1;
    }
    const parts = [];
    if (tally.valid > 0) parts.push(tally.valid + " valid");
    if (tally.failed > 0) parts.push(tally.failed + " failed");
    if (tally.other > 0) parts.push(tally.other + " of other makers");
    if (tally.unchecked > 0) parts.push(tally.unchecked + " not checked");
    const total = entries.length;
    return "Checked " + total + (total === 1 ? " log: " : " logs: ") + parts.join(", ") + ".";
  }

  // Up to MAX_UPLOADS at once, started in the order the logs were chosen.
  function pump() {
    while (active < MAX_UPLOADS && queue.length > 0) {
      active += 1;
      start(queue.shift());
    }
    if (active === 0 && entries.length > 0) status.textContent = summary();
    else if (active > 0) status.textContent = "Checking " + active + (active === 1 ? " log" : " logs") +
      (queue.length > 0 ? ", " + queue.length + " waiting" : "");
  }

  function take(files) {
    if (files.length === 0) return;
    focusOnResult = true;
    for (const file of files) {
      const entry = addRow(file);
      entries.push(entry);
      queue.push(entry);
    }
    pump();
  }

  function clear() {
    queue.length = 0;
    for (const entry of entries) {
      const request = entry.request;
      entry.request = null;
      if (request !== null) request.abort();
    }
    entries = [];
    active = 0;
    rows.replaceChildren();
    table.hidden = true;
    actions.hidden = true;
    status.textContent = "";
    input.focus();
  }

  // A cell as --csv writes it: a leading character that would start a
  // formula gets an apostrophe, and a cell with a quote, comma or line end
  // is quoted.
  function csvCell(value) {
    let text = value === null || value === undefined ? "" : String(value);
    if (/^[=+\-@\t\r]/.test(text)) text = "'" + text;
    return /[",\r\n]/.test(text) ? '"' + text.replace(/"/g, '""') + '"' : text;
  }

  function csvRow(entry) {
    const result = entry.result !== null ? entry.result : { verdict: "not checked", detail: entry.error };
    return CSV_COLUMNS.map(function (column) {
      let value = column === "path" ? entry.file.name : result[column];
      if (value === null || value === undefined) value = "";
      if (["path", "maker", "recorder", "pilot", "competition_id", "glider_id", "glider_type", "same_as"]
        .includes(column)) value = printable(String(value));
      return csvCell(value);
    }).join(",") + "\r\n";
  }

  function save() {
    let text = CSV_COLUMNS.join(",") + "\r\n";
    for (const entry of entries) {
      if (entry.result !== null || entry.error !== null) text += csvRow(entry);
    }
    const link = document.createElement("a");
    link.href = URL.createObjectURL(new Blob([text], { type: "text/csv;charset=utf-8" }));
    link.download = "flight-logs.csv";
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(function () { URL.revokeObjectURL(link.href); }, 10000);
  }

  function showAbout(version) {
    const line = document.createElement("p");
    line.textContent = "vali-pelmora-server " + version.version;
    about.replaceChildren(line);
    if (version.keys.length > 0) {
      const keys = document.createElement("ul");
      keys.setAttribute("aria-label", "Built-in keys");
      for (const key of version.keys) {
        const item = document.createElement("li");
        item.textContent = "key " + key.name + ", SHA-256 " + key.sha256;
        keys.appendChild(item);
      }
      about.appendChild(keys);
    }
    if (typeof version.max_upload === "number") {
      maxUpload = version.max_upload;
      limitHint.textContent = "; up to " + size(maxUpload) + " each";
    }
  }

  fetch("version")
    .then(function (response) { return response.ok ? response.json() : null; })
    .then(function (version) { if (version !== null) showAbout(version); })
    .catch(function () { about.textContent = ""; });

  document.getElementById("clear").addEventListener("click", clear);
  document.getElementById("save").addEventListener("click", save);

  input.addEventListener("change", function () {
    take(Array.from(input.files));
    input.value = "";
  });

  document.addEventListener("dragover", function (event) {
    event.preventDefault();
    zone.classList.add("dragging");
  });
  document.addEventListener("dragleave", function (event) {
    if (event.relatedTarget === null) zone.classList.remove("dragging");
  });
  document.addEventListener("drop", function (event) {
    event.preventDefault();
    zone.classList.remove("dragging");
    if (event.dataTransfer !== null) take(Array.from(event.dataTransfer.files));
  });
})();
