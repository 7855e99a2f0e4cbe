// The page: levels chosen or dropped, the suffix with the console's rules,
// conversion in a Web Worker, a download per converted level and one .zip
// of them all.
(() => {
  "use strict";

  const filesInput = document.getElementById("files");
  const drop = document.getElementById("drop");
  const chosen = document.getElementById("chosen");
  const chosenList = document.getElementById("chosen-list");
  const suffixInput = document.getElementById("suffix");
  const suffixExample = document.getElementById("suffix-example");
  const suffixProblem = document.getElementById("suffix-problem");
  const convertButton = document.getElementById("convert");
  const downloadAllButton = document.getElementById("download-all");
  const progress = document.getElementById("progress");
  const results = document.getElementById("results");

  const workerSource = document.getElementById("worker-source").textContent;
  const worker = new Worker(URL.createObjectURL(new Blob([workerSource], { type: "text/javascript" })));

  let rules = null;       // the suffix rules, from the converter module
  let levels = [];        // File objects, in the order chosen
  // The batch in work or last done: its own copy of the levels (a choice
  // made meanwhile is for the next batch), their outcomes in order, the
  // download names given so far.
  let batch = { id: 0, files: [], converted: [], already: 0, names: new Set() };
  let pending = 0;
  let objectUrls = [];

  // Convert stays focusable while it cannot be used, so that focus never
  // falls to the page's body.
  function setConvertUsable(usable) {
    convertButton.setAttribute("aria-disabled", usable ? "false" : "true");
  }

  function showChosen() {
    chosen.textContent = levels.length === 0 ? "No level chosen."
      : levels.length === 1 ? "1 level chosen." : levels.length + " levels chosen.";
    chosenList.textContent = "";
    for (const file of levels) {
      const item = document.createElement("li");
      item.textContent = file.name;
      chosenList.appendChild(item);
    }
    setConvertUsable(rules !== null && levels.length > 0 && pending === 0);
  }

  function choose(fileList) {
    levels = Array.from(fileList);
    showChosen();
  }

  filesInput.addEventListener("change", () => choose(filesInput.files));
  drop.addEventListener("keydown", (event) => {
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      filesInput.click();
    }
  });
  drop.addEventListener("dragover", (event) => {
    event.preventDefault();
    drop.classList.add("over");
  });
  drop.addEventListener("dragleave", () => drop.classList.remove("over"));
  drop.addEventListener("drop", (event) => {
    event.preventDefault();
    drop.classList.remove("over");
    choose(event.dataTransfer.files);
  });

  // Forbidden characters are refused as they are typed, and the reason stays
  // in view until the next conversion; so is what goes beyond the bytes that
  // the console keeps.
  function keepAllowedSuffix() {
    if (rules === null) return;
    const typed = suffixInput.value;
    let kept = Array.from(typed).filter((c) => !rules.forbidden.includes(c) && c !== "\t").join("");
    if (kept !== typed) {
      suffixProblem.textContent = rules.refusal;
    }
    // The limit is in bytes of UTF-8, as the console program counts it:
    // whole characters only, and the page says when it cut.
    const encoder = new TextEncoder();
    if (encoder.encode(kept).length > rules.maxBytes) {
      while (encoder.encode(kept).length > rules.maxBytes) kept = Array.from(kept).slice(0, -1).join("");
      suffixProblem.textContent = "At most " + rules.maxBytes + " bytes: the rest was cut.";
    }
    if (kept !== suffixInput.value) suffixInput.value = kept;
    suffixExample.textContent = suffixInput.value;
  }
  suffixInput.addEventListener("input", keepAllowedSuffix);

  // `name`, or, when an earlier level of the batch has it (dup.tqm and
  // dup.TQM with an empty suffix), "name (2).tqm" and so on: every level is
  // offered, under the name shown.
  function uniqueName(name) {
    const dot = name.lastIndexOf(".");
    const stem = dot > 0 ? name.slice(0, dot) : name;
    const extension = dot > 0 ? name.slice(dot) : "";
    let unique = name;
    for (let k = 2; batch.names.has(unique.toLowerCase()); k += 1) unique = stem + " (" + k + ")" + extension;
    batch.names.add(unique.toLowerCase());
    return unique;
  }

  function showOutcome({ batch: id, index, converted: ok, already123, lines, cause, outputName, data }) {
    if (id !== batch.id) return;
    const item = results.children[index];
    item.querySelector("pre").textContent = lines.replace(/^\n/, "");
    // A 1.23 level is done already, as the console counts it: no failure.
    item.classList.add(ok ? "converted" : already123 ? "already" : "refused");
    if (already123) batch.already += 1;
    if (cause !== "") {
      // For a person: the console's cause without the program's name.
      const why = document.createElement("p");
      why.className = "cause";
      why.textContent = cause.replace(/\n$/, "").replace(/^tqmconvert: /, "");
      item.appendChild(why);
    }
    if (ok) {
      const name = uniqueName(outputName);
      const url = URL.createObjectURL(new Blob([data], { type: "application/octet-stream" }));
      objectUrls.push(url);
      const link = document.createElement("a");
      link.href = url;
      link.download = name;
      link.textContent = "Download " + name;
      item.appendChild(link);
      batch.converted[index] = { name, data };
    }
    pending -= 1;
    const total = batch.files.length;
    const count = batch.converted.filter(Boolean).length;
    progress.textContent = pending > 0 ? "Converting: " + (total - pending) + " of " + total + " done"
      : "Done: " + count + " of " + total + " converted" +
        (batch.already > 0 ? ", " + batch.already + " already 1.23." : ".");
    if (pending === 0) {
      setConvertUsable(true);
      downloadAllButton.disabled = count === 0;
      document.body.dataset.state = "done";
    }
  }

  worker.onmessage = (event) => {
    if (event.data.rules) {
      rules = event.data.rules;
      suffixInput.maxLength = rules.maxBytes;
      document.getElementById("max-length").textContent = rules.maxBytes;
      keepAllowedSuffix();
      showChosen();
      document.body.dataset.state = "ready";
      return;
    }
    showOutcome(event.data);
  };

  convertButton.addEventListener("click", async () => {
    if (rules === null || levels.length === 0 || pending > 0) return;
    suffixProblem.textContent = "";
    objectUrls.forEach((url) => URL.revokeObjectURL(url));
    objectUrls = [];
    batch = { id: batch.id + 1, files: levels.slice(), converted: [], already: 0, names: new Set() };
    const { id, files } = batch;
    results.textContent = "";
    document.body.dataset.state = "converting";
    setConvertUsable(false);
    downloadAllButton.disabled = true;
    pending = files.length;
    progress.textContent = "Converting: 0 of " + files.length + " done";
    const suffix = suffixInput.value;
    for (const file of files) {
      const item = document.createElement("li");
      const pre = document.createElement("pre");
      pre.textContent = file.name;
      item.appendChild(pre);
      results.appendChild(item);
    }
    for (let index = 0; index < files.length; index += 1) {
      const bytes = new Uint8Array(await files[index].arrayBuffer());
      worker.postMessage({ batch: id, index, name: files[index].name, bytes, suffix }, [bytes.buffer]);
    }
  });

  // Every converted level in one .zip, stored as it is (levels are packed
  // already), under the names the console program gives them.
  downloadAllButton.addEventListener("click", () => {
    const files = {};
    for (const level of batch.converted.filter(Boolean)) files[level.name] = [level.data, { level: 0 }];
    const zip = fflate.zipSync(files);
    const url = URL.createObjectURL(new Blob([zip], { type: "application/zip" }));
    const link = document.createElement("a");
    link.href = url;
    link.download = "tqmconvert-levels.zip";
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  });

  showChosen();
})();
