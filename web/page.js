// The page: levels chosen or dropped, the suffix with the console's rules,
// conversion in a Web Worker, one download per converted level.
(() => {
  "use strict";

  // The characters that file names may not hold, as the console refuses them.
  const FORBIDDEN = "\\/:*?\"<>";
  const FORBIDDEN_TEXT = "Filename is not allowed to include any of the characters: \\/:*?\"<>";
  const MAX_SUFFIX_BYTES = 16;

  const filesInput = document.getElementById("files");
  const drop = document.getElementById("drop");
  const chosen = document.getElementById("chosen");
  const suffixInput = document.getElementById("suffix");
  const suffixExample = document.getElementById("suffix-example");
  const suffixProblem = document.getElementById("suffix-problem");
  const convertButton = document.getElementById("convert");
  const downloadAllButton = document.getElementById("download-all");
  const progress = document.getElementById("progress");
  const results = document.getElementById("results");

  const workerSource = document.getElementById("worker-source").textContent;
  const worker = new Worker(URL.createObjectURL(new Blob([workerSource], { type: "text/javascript" })));

  let levels = [];        // File objects, in the order chosen
  let downloads = [];     // links of the converted levels
  let pending = 0;
  let objectUrls = [];

  function showChosen() {
    chosen.textContent = levels.length === 0 ? "No level chosen."
      : levels.length === 1 ? "1 level chosen: " + levels[0].name
      : levels.length + " levels chosen: " + levels.map((file) => file.name).join(", ");
    convertButton.disabled = levels.length === 0 || pending > 0;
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
  // in view until the next conversion; so is what goes beyond the 16 bytes
  // that the console keeps.
  suffixInput.addEventListener("input", () => {
    const typed = suffixInput.value;
    let kept = Array.from(typed).filter((c) => !FORBIDDEN.includes(c) && c !== "\t").join("");
    if (kept !== typed) suffixProblem.textContent = FORBIDDEN_TEXT;
    const encoder = new TextEncoder();
    while (encoder.encode(kept).length > MAX_SUFFIX_BYTES) kept = Array.from(kept).slice(0, -1).join("");
    if (kept !== suffixInput.value) suffixInput.value = kept;
    suffixExample.textContent = suffixInput.value;
  });

  worker.onmessage = (event) => {
    const { index, converted, lines, outputName, data } = event.data;
    const item = results.children[index];
    item.querySelector("pre").textContent = lines.replace(/^\n/, "");
    item.classList.add(converted ? "converted" : "refused");
    if (converted) {
      const url = URL.createObjectURL(new Blob([data], { type: "application/octet-stream" }));
      objectUrls.push(url);
      const link = document.createElement("a");
      link.href = url;
      link.download = outputName;
      link.textContent = "Download " + outputName;
      item.appendChild(link);
      downloads.push(link);
    }
    pending -= 1;
    const done = levels.length - pending;
    progress.textContent = pending > 0 ? "Converting: " + done + " of " + levels.length + " done"
      : "Done: " + downloads.length + " of " + levels.length + " converted.";
    if (pending === 0) {
      convertButton.disabled = false;
      downloadAllButton.disabled = downloads.length === 0;
      document.body.dataset.state = "done";
    }
  };

  convertButton.addEventListener("click", async () => {
    if (levels.length === 0 || pending > 0) return;
    suffixProblem.textContent = "";
    objectUrls.forEach((url) => URL.revokeObjectURL(url));
    objectUrls = [];
    downloads = [];
    results.textContent = "";
    document.body.dataset.state = "converting";
    convertButton.disabled = true;
    downloadAllButton.disabled = true;
    pending = levels.length;
    progress.textContent = "Converting: 0 of " + levels.length + " done";
    const suffix = suffixInput.value;
    for (const file of levels) {
      const item = document.createElement("li");
      const pre = document.createElement("pre");
      pre.textContent = "Loading " + file.name + "\n";
      item.appendChild(pre);
      results.appendChild(item);
    }
    for (let index = 0; index < levels.length; index += 1) {
      const bytes = new Uint8Array(await levels[index].arrayBuffer());
      worker.postMessage({ index, name: levels[index].name, bytes, suffix }, [bytes.buffer]);
    }
  });

  // One download after the other; browsers ask once to allow several.
  downloadAllButton.addEventListener("click", () => {
    downloads.forEach((link, i) => setTimeout(() => link.click(), i * 250));
  });

  document.getElementById("max-length").textContent = suffixInput.maxLength;
  showChosen();
})();
