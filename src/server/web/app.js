// SPDX-License-Identifier: ISC
"use strict";

// Every text that comes from a file or from the server is set with
// textContent, never parsed as HTML.
(function () {
  const input = document.getElementById("logs");
  const zone = document.getElementById("drop-zone");
  const table = document.getElementById("results");
  const rows = document.getElementById("rows");
  const status = document.getElementById("status");
  const queue = [];
  let running = false;
  let tally = { valid: 0, failed: 0, unchecked: 0 };

  function addCell(row, text) {
    const cell = document.createElement("td");
    cell.textContent = text;
    row.appendChild(cell);
    return cell;
  }

  function addRow(name) {
    const row = document.createElement("tr");
    const file = document.createElement("th");
    file.scope = "row";
    file.textContent = name;
    row.appendChild(file);
    const entry = {
      row: row,
      verdict: addCell(row, "checking"),
      reason: addCell(row, ""),
      key: addCell(row, ""),
    };
    rows.appendChild(row);
    table.hidden = false;
    return entry;
  }

  function showVerdict(entry, result) {
    const valid = result.verdict === "valid";
    entry.row.className = valid ? "valid" : "failed";
    entry.verdict.textContent = valid ? "VALID" : "FAILED";
    entry.reason.textContent = result.detail;
    entry.key.textContent = valid && result.key !== null ? result.key : "";
    tally[valid ? "valid" : "failed"] += 1;
  }

  function showError(entry, message) {
    entry.row.className = "unchecked";
    entry.verdict.textContent = "NOT CHECKED";
    entry.reason.textContent = message;
    tally.unchecked += 1;
  }

  async function check(file, entry) {
    let response;
    try {
      response = await fetch("check?name=" + encodeURIComponent(file.name), {
        method: "POST",
        headers: { "Content-Type": "application/octet-stream" },
        body: file,
      });
    } catch (error) {
      showError(entry, "the server could not be reached");
      return;
    }
    let body = null;
    try {
      body = await response.json();
    } catch (error) {
      body = null;
    }
    if (response.ok && body !== null && typeof body.verdict === "string") {
      showVerdict(entry, body);
    } else if (body !== null && typeof body.error === "string") {
      showError(entry, body.error);
    } else {
      showError(entry, "the server answered with status " + response.status);
    }
  }

  function summary() {
    const parts = [];
    if (tally.valid > 0) parts.push(tally.valid + " valid");
    if (tally.failed > 0) parts.push(tally.failed + " failed");
    if (tally.unchecked > 0) parts.push(tally.unchecked + " not checked");
    const total = tally.valid + tally.failed + tally.unchecked;
    return "Checked " + total + (total === 1 ? " log: " : " logs: ") + parts.join(", ") + ".";
  }

  // One log at a time, in the order they were given.
  async function run() {
    if (running) return;
    running = true;
    while (queue.length > 0) {
      const job = queue.shift();
      status.textContent = "Checking " + job.file.name;
      await check(job.file, job.entry);
    }
    running = false;
    status.textContent = summary();
  }

  function take(files) {
    for (const file of files) {
      queue.push({ file: file, entry: addRow(file.name) });
    }
    run();
  }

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
