// A Web Worker's own script, after the converter module. The page keeps a
// pool of these: each converts one level a message, so that the page never
// waits on a conversion, and answers the page's questions about names.
const converterReady = createConverter();

// The suffix rules, from the same C++ as the console program's, for the page.
converterReady.then((converter) => postMessage({
  rules: {
    forbidden: converter.UTF8ToString(converter._tqm_forbidden_suffix_characters()),
    maxBytes: converter._tqm_max_suffix_length(),
    refusal: converter.UTF8ToString(converter._tqm_suffix_refusal()).trim().replace("\n", " "),
    kinds: converter._tqm_level_kinds(),
    kindWords: api.kinds,
  },
}));

function withString(converter, text, use) {
  const size = converter.lengthBytesUTF8(text) + 1;
  const pointer = converter._malloc(size);
  converter.stringToUTF8(text, pointer, size);
  try {
    return use(pointer);
  } finally {
    converter._free(pointer);
  }
}

// The outcome of a level the browser could not read, as the module words
// and counts it.
function unreadable(converter, { batch, index, name }, error) {
  const reason = error && error.message ? error.message : "could not be read";
  withString(converter, name, (namePointer) =>
    withString(converter, reason, (reasonPointer) => converter._tqm_unreadable(namePointer, reasonPointer)));
  postMessage({ batch, index, converted: false, already123: false, kind: converter._tqm_kind(),
                lines: converter.UTF8ToString(converter._tqm_lines()), tiles: "", outputName: "",
                data: new Uint8Array(0), cause: converter.UTF8ToString(converter._tqm_cause()) });
}

// The same interface as the npm package's (npm/converter_api.js), over the
// module this worker shares with its questions.
const api = makeConverterApi(createConverter, converterReady);

// A refusal for tiles in words: each tile with its references, runs of
// tiles as ranges, and the tiles the level may use.
function tilesText({ tiles, mayUse }) {
  if (tiles.length === 0) return "";
  const runs = [];
  for (const { tile, references } of tiles) {
    const last = runs[runs.length - 1];
    if (last && last.to === tile - 1) {
      last.to = tile;
      last.references += references;
    } else {
      runs.push({ from: tile, to: tile, references });
    }
  }
  const named = runs.map(({ from, to, references }) =>
    (from === to ? String(from) : from + " to " + to) + " (" + references + (references === 1 ? " reference)" : " references)"));
  const ranges = mayUse.map(([first, last]) => first + " to " + last);
  return "Tiles with no 1.23 number: " + named.join(", ") + "; this level may use tiles " + ranges.join(" and ") + ".";
}

async function convert(converter, message, reading) {
  const { batch, index, name, suffix, map } = message;
  let bytes = null;
  try {
    bytes = new Uint8Array(await reading);
  } catch (error) {
    unreadable(converter, message, error);
    return;
  }
  const result = await api.convert(bytes, { name, suffix, map: map || "" });
  bytes = null;
  const data = result.bytes || new Uint8Array(0);
  postMessage({
    batch, index, converted: result.kind === "converted",
    already123: result.kind === "already_1_23",
    kind: api.kinds.indexOf(result.kind),
    lines: result.lines,
    cause: result.cause,
    tiles: tilesText(result),
    tileNumbers: result.tiles.map(({ tile }) => tile),
    substitutions: result.substitutions,
    outputName: result.outputName,
    data,
  }, [data.buffer]);
}

// What is wrong with a map of tiles drawn as others, in the program's words.
function mapProblem(converter, { question, map }) {
  const problem = withString(converter, map, (pointer) => converter.UTF8ToString(converter._tqm_map_problem(pointer)));
  postMessage({ answer: question, problem });
}

// The levels among `paths` (relative to the folder chosen), in the order a
// walk meets them.
function walkOrder(converter, { question, paths }) {
  const levels = paths.filter((path) => withString(converter, path.slice(path.lastIndexOf("/") + 1),
    (pointer) => converter._tqm_is_level_name(pointer) === 1));
  const text = levels.join("\0") + "\0";
  const order = converter._malloc(Math.max(levels.length, 1) * 4);
  withString(converter, text, (pointer) => converter._tqm_walk_order(pointer, levels.length, order));
  const sorted = Array.from(converter.HEAPU32.subarray(order / 4, order / 4 + levels.length), (i) => levels[i]);
  converter._free(order);
  postMessage({ answer: question, paths: sorted });
}

// The batch's summary from each kind's count, in the console's words.
function summary(converter, { question, kinds }) {
  const counts = converter._malloc(kinds.length * 4);
  converter.HEAPU32.set(kinds, counts / 4);
  const text = converter.UTF8ToString(converter._tqm_summary(counts));
  converter._free(counts);
  postMessage({ answer: question, summary: text });
}

// A level that cannot be read, as the module counts it, asked once at the
// start for a worker whose module breaks later.
const unreadableOutcome = { kind: 0, lines: "" };
converterReady.then((converter) => {
  withString(converter, "", (name) => withString(converter, "", (reason) => converter._tqm_unreadable(name, reason)));
  unreadableOutcome.kind = converter._tqm_kind();
});

// One message after the other, so that the outcomes leave in the order
// the levels came.
let queue = converterReady;
onmessage = (event) => {
  const message = event.data;
  // Read while the level before is converted.
  const reading = message.file ? message.file.arrayBuffer() : null;
  if (reading) reading.catch(() => {});  // met in convert
  queue = queue.then(async (converter) => {
    try {
      if (message.paths) {
        walkOrder(converter, message);
      } else if (message.kinds) {
        summary(converter, message);
      } else if (message.map !== undefined && !message.file) {
        mapProblem(converter, message);
      } else {
        await convert(converter, message, reading);
      }
    } catch (error) {
      // The page waits for every level's outcome: a level that broke the
      // converter (memory beyond what the browser gives) still gets one.
      if (message.file) {
        try {
          unreadable(converter, message, error);
        } catch (broken) {
          // The module itself cannot answer: the outcome it gave at the
          // start for a level that cannot be read.
          postMessage({ batch: message.batch, index: message.index, converted: false, already123: false,
                        kind: unreadableOutcome.kind, lines: unreadableOutcome.lines, tiles: "", outputName: "",
                        data: new Uint8Array(0), cause: message.name + ": " + String(error && error.message) });
        }
      }
    }
    return converter;
  });
};
