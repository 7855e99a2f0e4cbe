// The page: levels and folders chosen or dropped, the suffix with the
// console's rules, conversion in a pool of Web Workers (one per core), a
// download per converted level and one .zip of them all that keeps the
// folders.
(() => {
  "use strict";

  const filesInput = document.getElementById("files");
  const folderInput = document.getElementById("folder");
  const chooseFolderButton = document.getElementById("choose-folder");
  const clearButton = document.getElementById("clear");
  const drop = document.getElementById("drop");
  const chosen = document.getElementById("chosen");
  const chosenList = document.getElementById("chosen-list");
  const suffixInput = document.getElementById("suffix");
  const suffixExample = document.getElementById("suffix-example");
  const suffixProblem = document.getElementById("suffix-problem");
  const mapInput = document.getElementById("map");
  const mapProblem = document.getElementById("map-problem");
  const convertButton = document.getElementById("convert");
  const cancelButton = document.getElementById("cancel");
  const downloadAllButton = document.getElementById("download-all");
  const progress = document.getElementById("progress");
  const progressBar = document.getElementById("progress-bar");
  const announcer = document.getElementById("announcer");
  const summary = document.getElementById("summary");
  const summaryText = document.getElementById("summary-text");
  const onlyRefused = document.getElementById("only-refused");
  const results = document.getElementById("results");

  // How much the levels in work may hold at once, by the estimate below: a
  // level larger than that is converted alone.
  const kMemoryBudget = 512 * 1024 * 1024;

  // The pool: one worker per core. A worker that is cancelled in the
  // middle of a level is ended and replaced.
  const workerUrl = URL.createObjectURL(new Blob([document.getElementById("worker-source").textContent],
                                                 { type: "text/javascript" }));
  // "?workers=N" sets another size (the page's benchmark compares one).
  const askedSize = Number(new URLSearchParams(location.search).get("workers"));
  const poolSize = Math.max(1, Math.min(askedSize || navigator.hardwareConcurrency || 2, 16));
  const pool = [];

  let rules = null;       // the suffix rules, from the converter module
  // The levels chosen, in order, each with its path: its name, or with a
  // folder its place below the folder's parent ("maps/forest/castle.tqm").
  let selection = [];
  // The batch in work or last done; its own copy of the levels, so that a
  // choice made meanwhile is for the next batch.
  let batch = null;
  let objectUrls = [];
  let questions = 0;
  const answers = new Map();

  // Each worker has up to three levels: the one it converts and the next
  // two, being read meanwhile, so that it never waits for the page or for a
  // file between levels.
  const kLevelsPerWorker = 3;

  function startWorker() {
    const slot = { worker: new Worker(workerUrl), jobs: [] };
    slot.worker.onmessage = (event) => onWorkerMessage(slot, event.data);
    return slot;
  }
  for (let i = 0; i < poolSize; i += 1) pool.push(startWorker());
  // Questions (a folder's walk order, a map's faults, the summary) go to a
  // worker of their own, which converts nothing: they are answered at once
  // while a batch runs, and Cancel, which ends the converting workers,
  // never loses one.
  const questionSlot = startWorker();

  function ask(message) {
    const question = ++questions;
    return new Promise((resolve) => {
      answers.set(question, resolve);
      questionSlot.worker.postMessage({ ...message, question });
    });
  }

  function running() {
    return batch !== null && !batch.over;
  }

  // Convert stays focusable while it cannot be used, so that focus never
  // falls to the page's body.
  function setConvertUsable(usable) {
    convertButton.setAttribute("aria-disabled", usable ? "false" : "true");
  }

  function showChosen() {
    chosen.textContent = selection.length === 0 ? "No level chosen."
      : selection.length === 1 ? "1 level chosen." : selection.length + " levels chosen.";
    chosenList.textContent = "";
    for (const level of selection) {
      const item = document.createElement("li");
      item.textContent = level.path;
      chosenList.appendChild(item);
    }
    clearButton.hidden = selection.length === 0;
    setConvertUsable(rules !== null && selection.length > 0 && !running());
  }

  // A second choice or drop adds to the levels chosen.
  function add(levels) {
    selection = selection.concat(levels);
    showChosen();
  }

  // The .tqm levels below a folder, in the order a walk (-r) meets them.
  async function inWalkOrder(files) {
    const byPath = new Map(files.map(({ file, path }) => [path, file]));
    const { paths } = await ask({ paths: Array.from(byPath.keys()) });
    return paths.map((path) => ({ file: byPath.get(path), path }));
  }

  // Every file below a dropped folder, with its path.
  async function filesBelow(entry) {
    if (entry.isFile) {
      const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
      return [{ file, path: entry.fullPath.replace(/^\//, "") }];
    }
    const reader = entry.createReader();
    const found = [];
    for (;;) {
      const entries = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
      if (entries.length === 0) break;
      for (const inner of entries) found.push(...await filesBelow(inner));
    }
    return found;
  }

  // Says which folder is being listed, until its levels are added.
  function whileListing(names, list) {
    chosen.textContent = "Reading " + names.join(", ") + "\u2026";
    return list();
  }

  filesInput.addEventListener("change", () => {
    add(Array.from(filesInput.files, (file) => ({ file, path: file.name })));
    filesInput.value = "";
  });
  folderInput.addEventListener("change", async () => {
    const files = Array.from(folderInput.files, (file) => ({ file, path: file.webkitRelativePath || file.name }));
    folderInput.value = "";
    const folderName = files.length > 0 ? files[0].path.split("/")[0] : "the folder";
    add(await whileListing([folderName], () => inWalkOrder(files)));
  });
  chooseFolderButton.addEventListener("click", () => folderInput.click());
  clearButton.addEventListener("click", () => {
    selection = [];
    showChosen();
  });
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
  drop.addEventListener("drop", async (event) => {
    event.preventDefault();
    drop.classList.remove("over");
    // Levels dropped as they are, in the order dropped; a folder as a walk
    // (-r) takes it. The entries must be taken before the first await.
    const items = Array.from(event.dataTransfer.items || []).filter((item) => item.kind === "file")
      .map((item) => (item.webkitGetAsEntry ? item.webkitGetAsEntry() : null));
    const files = Array.from(event.dataTransfer.files);
    const added = [];
    const unread = [];
    for (let i = 0; i < files.length; i += 1) {
      const entry = items[i];
      if (entry && entry.isDirectory) {
        // A page opened from disk may not read a dropped folder (Chromium
        // refuses file: addresses to its folder reader): the other items
        // of the drop still come, and the folder picker is offered.
        try {
          added.push(...await whileListing([entry.name], async () => inWalkOrder(await filesBelow(entry))));
        } catch (error) {
          unread.push(entry.name);
        }
      } else {
        added.push({ file: files[i], path: files[i].name });
      }
    }
    add(added);
    if (unread.length > 0) {
      chosen.textContent += " The browser did not let the page read the folder " + unread.join(", ") +
        " dropped here (it does not for a page opened from disk): choose it with \u201cChoose a folder\u201d.";
      chooseFolderButton.focus();
    }
  });

  // Forbidden characters are refused as they are typed, and the reason stays
  // in view until the next conversion; so is what goes beyond the bytes that
  // the console keeps.
  // The downloads' names must hold on Windows too, where | and control
  // characters are not allowed in file names (the Windows program refuses
  // them as well).
  const isControl = (c) => c.charCodeAt(0) < 32 || c.charCodeAt(0) === 127;
  function keepAllowedSuffix() {
    if (rules === null) return;
    const typed = suffixInput.value;
    let kept = Array.from(typed).filter((c) => !rules.forbidden.includes(c) && c !== "|" && !isControl(c)).join("");
    // What was said about an earlier keystroke goes once the text is fine.
    suffixProblem.textContent = "";
    if (kept !== typed) {
      suffixProblem.textContent = Array.from(typed).some((c) => c === "|" || isControl(c))
        ? rules.refusal + " \u2014 nor, for Windows, | or a control character." : rules.refusal;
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

  // The map is checked as it is typed, by the program's own rules; a batch
  // does not start while it is refused.
  // The last map checked and what was wrong with it.
  const mapChecked = { map: "", problem: "" };
  function checkMap() {
    const map = mapInput.value;
    return ask({ map }).then(({ problem }) => {
      if (mapInput.value === map) {
        Object.assign(mapChecked, { map, problem: problem || "" });
        mapProblem.textContent = problem ? "Tiles drawn as others: " + problem : "";
      }
      return problem;
    });
  }
  mapInput.addEventListener("input", checkMap);

  // `path`, or, when an earlier level of the batch has it (dup.tqm and
  // dup.TQM with an empty suffix), "path (2).tqm" and so on: every level is
  // offered, under the name shown.
  function uniqueName(path) {
    const slash = path.lastIndexOf("/");
    const dot = path.lastIndexOf(".");
    const stem = dot > slash + 1 ? path.slice(0, dot) : path;
    const extension = dot > slash + 1 ? path.slice(dot) : "";
    let unique = path;
    for (let k = 2; batch.names.has(unique.toLowerCase()); k += 1) unique = stem + " (" + k + ")" + extension;
    batch.names.add(unique.toLowerCase());
    return unique;
  }

  // What a level will hold in a worker, from its size and its header's
  // stream sizes: its bytes, streams 1 and 3 unpacked, and the rewritten
  // copies.
  async function memoryOf(file) {
    let need = file.size * 2;
    // Every level's header is read, small ones too: a small level can
    // declare a huge stream. Streams 1 and 3 are inflated: their unpacked
    // sizes (offsets 234 and 250), each at most what deflate can reach
    // from its packed size (offsets 230 and 246).
    try {
      const header = new DataView(await file.slice(0, 262).arrayBuffer());
      if (header.byteLength === 262) {
        const reachable = (at) => Math.min(header.getUint32(at + 4, true), header.getUint32(at, true) * 1032 + 4096);
        need += 2 * (reachable(230) + reachable(246));
      }
    } catch (error) {
      // The worker meets the error when it reads the level.
    }
    return need;
  }

  // How many levels' headers are read ahead of their turn.
  const kHeadersAhead = 16;

  // Hands levels to idle workers, in order, while their memory fits.
  async function dispatch(current) {
    if (current.dispatching) return;
    current.dispatching = true;
    try {
      while (!current.over && current.next < current.levels.length) {
        const index = current.next;
        if (!current.ready || current.ready.index !== index) {
          // Headers are read ahead of the levels' turns, several at once,
          // so that handing out a level never waits for a file.
          for (let ahead = index; ahead < Math.min(index + kHeadersAhead, current.levels.length); ahead += 1) {
            if (!current.needs.has(ahead)) current.needs.set(ahead, memoryOf(current.levels[ahead].file));
          }
          const need = await current.needs.get(index);
          current.needs.delete(index);
          current.ready = { index, need };
          if (current.over) break;
        }
        // The worker with the fewest levels, if one has room.
        const slot = pool.reduce((best, candidate) => (candidate.jobs.length < best.jobs.length ? candidate : best));
        if (slot.jobs.length >= kLevelsPerWorker) break;
        const { need } = current.ready;
        if (current.held > 0 && current.held + need > kMemoryBudget) break;  // waits for a level to end
        current.ready = null;
        current.next += 1;
        current.held += need;
        slot.jobs.push({ batch: current.id, index, need });
        current.inWork.add(index);
        // The worker reads the level itself.
        slot.worker.postMessage({ batch: current.id, index, name: current.levels[index].path,
                                  file: current.levels[index].file, suffix: current.suffix, map: current.map });
      }
    } finally {
      current.dispatching = false;
    }
  }


  function onWorkerMessage(slot, message) {
    if (message.rules) {
      if (rules === null) {
        rules = message.rules;
        document.getElementById("max-length").textContent = rules.maxBytes;
        keepAllowedSuffix();
        showChosen();
        document.body.dataset.state = "ready";
      }
      return;
    }
    if (message.answer) {
      const resolve = answers.get(message.answer);
      answers.delete(message.answer);
      if (resolve) resolve(message);
      return;
    }
    const job = slot.jobs.shift();
    if (batch === null || !job || job.batch !== batch.id || message.batch !== batch.id) return;
    batch.held -= job.need;
    batch.inWork.delete(message.index);
    finish(batch, message.index, message);
    dispatch(batch);
  }

  // Keeps a level's outcome, and shows the outcomes in the order chosen:
  // the names are given in that order, as the console program gives them.
  function finish(current, index, outcome) {
    current.outcomes[index] = outcome;
    current.done += 1;
    if (current.done === current.levels.length) {
      showDone(current);
      end(current);
    } else if (!current.drawing) {
      // Drawn once a frame, however many levels end in it: the page's own
      // thread is left to hand out levels.
      current.drawing = true;
      requestAnimationFrame(() => {
        current.drawing = false;
        if (!current.over) showDone(current);
      });
    }
  }

  function showDone(current) {
    while (current.shown < current.levels.length && current.outcomes[current.shown]) {
      show(current, current.shown);
      current.shown += 1;
    }
    showProgress(current);
  }

  // Each kind of outcome in a word, with a mark that does not rest on
  // colour alone, and in words a player understands; the console's own
  // words are behind the row's disclosure.
  const kOutcomes = {
    converted: { mark: "\u2713", word: "Converted", why: "" },
    up_to_date: { mark: "\u2713", word: "Up to date", why: "" },
    already_1_23: { mark: "\u2022", word: "Already 1.23", why: "It is a 1.23 level already: there is nothing to convert." },
    tiles_without_number: { mark: "\u2717", word: "Not converted",
                            why: "It uses tiles that 1.23 has no number for." },
    damaged: { mark: "\u2717", word: "Damaged", why: "The level's data is damaged: it cannot be converted." },
    not_a_level: { mark: "\u2717", word: "Not a level", why: "This file is not a level." },
    cannot_open: { mark: "\u2717", word: "Not read", why: "The level could not be read, or its name is too short to name the conversion after it." },
    cannot_save: { mark: "\u2717", word: "Not saved", why: "The conversion could not be saved." },
    out_of_memory: { mark: "\u2717", word: "Too large", why: "There was not enough memory to convert it." },
  };

  // A level's row: its name, its outcome in a word and its download; the
  // console's lines and the full cause behind a disclosure.
  function makeRow(path) {
    const item = document.createElement("li");
    const row = document.createElement("div");
    row.className = "row";
    const mark = document.createElement("span");
    mark.className = "mark";
    mark.setAttribute("aria-hidden", "true");
    const name = document.createElement("span");
    name.className = "name";
    name.textContent = path;
    const outcome = document.createElement("span");
    outcome.className = "outcome";
    outcome.textContent = "Waiting";
    row.append(mark, name, outcome);
    const details = document.createElement("details");
    const opener = document.createElement("summary");
    opener.textContent = "What the converter said";
    const pre = document.createElement("pre");
    pre.textContent = path;
    details.append(opener, pre);
    item.append(row, details);
    return item;
  }

  function setOutcome(item, className, { mark, word }) {
    item.classList.add(className);
    item.querySelector(".mark").textContent = mark;
    item.querySelector(".outcome").textContent = word;
  }

  function show(current, index) {
    const outcome = current.outcomes[index];
    const item = results.children[index];
    const { converted: ok, already123, lines, cause, tiles, tileNumbers, outputName, data, kind } = outcome;
    current.kinds[kind] += 1;
    if (already123) current.already += 1;
    const words = kOutcomes[rules.kindWords[kind]] || kOutcomes.cannot_open;
    const details = item.querySelector("details");
    details.querySelector("pre").textContent = lines.replace(/^\n/, "");
    // A 1.23 level is done already, as the console counts it: no failure.
    setOutcome(item, ok ? "converted" : already123 ? "already" : "refused", words);
    if (words.why !== "") {
      const why = document.createElement("p");
      why.className = "why";
      why.textContent = words.why;
      item.insertBefore(why, details);
    }
    if (cause !== "") {
      // The console's cause without the program's name, in full.
      const full = document.createElement("p");
      full.className = "cause";
      full.textContent = cause.replace(/\n$/, "").replace(/^tqmconvert: /, "");
      details.appendChild(full);
    }
    if (tiles !== "") {
      // Every tile once, runs of them as ranges.
      const all = document.createElement("p");
      all.className = "tiles";
      all.textContent = tiles;
      item.insertBefore(all, details);
      // Its tiles as the start of a map, for the designer to say what each
      // is drawn as.
      const start = document.createElement("button");
      start.type = "button";
      start.className = "quiet start-map";
      start.textContent = "Start a map from these tiles";
      start.addEventListener("click", () => {
        const drawn = tileNumbers.map((tile) => tile + "=");
        mapInput.value = (mapInput.value.trim() ? mapInput.value.trim() + ", " : "") + drawn.join(", ");
        checkMap();
        mapInput.focus();
        mapInput.setSelectionRange(mapInput.value.length, mapInput.value.length);
      });
      item.insertBefore(start, details);
    }
    if (ok) {
      const name = uniqueName(outputName);
      const url = URL.createObjectURL(new Blob([data], { type: "application/octet-stream" }));
      objectUrls.push(url);
      const link = document.createElement("a");
      link.href = url;
      link.download = name.slice(name.lastIndexOf("/") + 1);
      link.textContent = "Download " + name;
      item.querySelector(".row").appendChild(link);
      current.converted[index] = { name, data };
    }
  }

  // What a screen reader hears of a batch: its start, about every tenth of
  // it, and (from the summary) its end; not every level.
  function announce(current) {
    const total = current.levels.length;
    const step = Math.max(1, Math.ceil(total / 10));
    if (current.done === 0) {
      announcer.textContent = "Converting " + total + (total === 1 ? " level." : " levels.");
    } else if (current.done < total && current.done >= (current.announced || 0) + step) {
      current.announced = current.done;
      announcer.textContent = current.done + " of " + total + " done.";
    }
  }

  function showProgress(current) {
    const total = current.levels.length;
    progressBar.max = total;
    progressBar.value = current.done;
    if (current.over) return;
    announce(current);
    const first = Math.min(...current.inWork);
    progress.textContent = "Converting: " + current.done + " of " + total + " done" +
      (Number.isFinite(first) ? "; " + current.levels[first].path : "");
  }

  // The batch is over (every level done, or cancelled): its summary by kind,
  // in the console's words.
  async function end(current) {
    current.over = true;
    current.ready = null;
    // For the browser's performance tools and the page's benchmark.
    performance.mark("batch-end");
    progressBar.hidden = true;
    cancelButton.hidden = true;
    const count = current.converted.filter(Boolean).length;
    const total = current.levels.length;
    const already = current.already;
    // Until the summary comes, a line of the counts the page has.
    progress.textContent = "Done: " + count + " of " + total + " converted" +
      (already > 0 ? ", " + already + " already 1.23" : "") +
      (current.cancelled > 0 ? ", " + current.cancelled + " cancelled." : ".");
    setConvertUsable(selection.length > 0);
    downloadAllButton.disabled = count === 0;
    downloadAllButton.hidden = count === 0;
    const { summary: text } = await ask({ kinds: current.kinds });
    if (batch !== current) return;
    let words = text.replace(/^tqmconvert: /, "").replace(/\n$/, "");
    if (current.cancelled > 0) {
      // The levels cancelled count too, as the line above counts them.
      const counts = current.done === 0 ? "" : words.replace(/^\d+ levels?: /, "") + ", ";
      words = total + (total === 1 ? " level: " : " levels: ") + counts + current.cancelled + " cancelled";
    }
    // One status line: the summary takes the progress line's place.
    summaryText.textContent = words;
    summary.hidden = false;
    progress.textContent = "";
    document.body.dataset.state = "done";
  }

  // Cancel: no further level starts, and a level in work is dropped with
  // its worker (a fresh one takes its place).
  cancelButton.addEventListener("click", () => {
    if (!running()) return;
    const current = batch;
    for (let i = 0; i < pool.length; i += 1) {
      if (pool[i].jobs.some((job) => job.batch === current.id)) {
        pool[i].worker.terminate();
        pool[i] = startWorker();
      }
    }
    current.over = true;
    // Levels done after one still in work are shown; the others say why not.
    for (let index = current.shown; index < current.levels.length; index += 1) {
      if (current.outcomes[index]) {
        show(current, index);
        continue;
      }
      current.cancelled += 1;
      setOutcome(results.children[index], "cancelled", { mark: "\u2013", word: "Cancelled" });
      results.children[index].querySelector("pre").textContent += "\nNot converted: the batch was cancelled.";
    }
    end(current);
    convertButton.focus();
  });

  onlyRefused.addEventListener("change", () => results.classList.toggle("only-refused", onlyRefused.checked));

  convertButton.addEventListener("click", async () => {
    if (rules === null || selection.length === 0 || running()) return;
    // A map not checked yet (typed a moment ago) is checked first; no map
    // is nothing wrong.
    if (mapInput.value.trim() === "") mapProblem.textContent = "";
    const problem = mapInput.value.trim() === "" ? ""
      : mapChecked.map === mapInput.value ? mapChecked.problem : await checkMap();
    if (problem) {
      mapInput.focus();
      return;
    }
    if (running()) return;
    performance.mark("batch-start");
    suffixProblem.textContent = "";
    objectUrls.forEach((url) => URL.revokeObjectURL(url));
    objectUrls = [];
    batch = {
      id: (batch ? batch.id : 0) + 1, levels: selection.slice(), suffix: suffixInput.value, map: mapInput.value,
      outcomes: [], converted: [], names: new Set(), kinds: new Array(rules.kinds).fill(0),
      needs: new Map(), next: 0, done: 0, shown: 0, cancelled: 0, already: 0, drawing: false, held: 0, inWork: new Set(), ready: null, dispatching: false, over: false,
    };
    results.textContent = "";
    for (const level of batch.levels) results.appendChild(makeRow(level.path));
    document.body.dataset.state = "converting";
    setConvertUsable(false);
    downloadAllButton.disabled = true;
    downloadAllButton.hidden = true;
    summary.hidden = true;
    summaryText.textContent = "";
    progressBar.hidden = false;
    cancelButton.hidden = false;
    showProgress(batch);
    dispatch(batch);
  });

  // Every converted level in one .zip, stored as it is (levels are packed
  // already), under the names the page gives them, in their folders.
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
