// The converter's JavaScript interface, over the library's C interface in
// the WebAssembly module: convert(bytes, {name, suffix, map}). The npm
// package's entry points load it with the module.
"use strict";

// The kinds, by the library's fixed values.
const KINDS = ["converted", "up_to_date", "already_1_23", "tiles_without_number", "damaged",
               "not_a_level", "cannot_open", "cannot_save", "out_of_memory"];
// What setting an option can give (tqm_option_status), in words.
const OPTION_REFUSALS = [
  "",
  "a suffix may not hold any of the characters \\ / : * ? \" < > and is at most 16 bytes",
  "a tile number is not a 1.24 tile number (0 to 4095)",
  "a tile is mapped twice",
  "the map is not FROM=TO[,FROM=TO...]",
  "not enough memory",
  "a value is missing",
];
// A level that needs this much memory or more is converted in a module of
// its own, which is let go after the call: a module's memory only ever
// grows.
const LARGE_LEVEL = 16 * 1024 * 1024;

// About the memory converting a level takes, from its header before
// anything is inflated: its bytes, and streams 1 and 3 unpacked (offsets
// 234 and 250) and rewritten, each at most what deflate can reach from its
// packed size (offsets 230 and 246). A small file can declare a huge stream.
function memoryOf(bytes) {
  let need = bytes.length;
  if (bytes.length >= 262) {
    const header = new DataView(bytes.buffer, bytes.byteOffset, 262);
    const reachable = (at) => Math.min(header.getUint32(at + 4, true), header.getUint32(at, true) * 1032 + 4096);
    need += 2 * (reachable(230) + reachable(246));
  }
  return need;
}

// `createModule` makes a module; `sharedModule`, where given, is (a promise
// of) the one small levels share.
function makeConverterApi(createModule, sharedModule = null) {
  let shared = sharedModule;

  function withString(module, text, use) {
    const size = module.lengthBytesUTF8(text) + 1;
    const pointer = module._malloc(size);
    if (pointer === 0) throw new RangeError("not enough memory");
    module.stringToUTF8(text, pointer, size);
    try {
      return use(pointer);
    } finally {
      module._free(pointer);
    }
  }

  function makeOptions(module, suffix, map) {
    const options = module._tqm_options_new();
    if (options === 0) throw new RangeError("not enough memory");
    try {
      const suffixStatus = withString(module, suffix, (pointer) => module._tqm_options_set_suffix(options, pointer));
      if (suffixStatus !== 0) throw new RangeError(`suffix ${JSON.stringify(suffix)}: ${OPTION_REFUSALS[suffixStatus]}`);
      const mapStatus = withString(module, map, (pointer) => module._tqm_options_add_map(options, pointer));
      if (mapStatus !== 0) throw new RangeError(`map ${JSON.stringify(map)}: ${OPTION_REFUSALS[mapStatus]}`);
      return options;
    } catch (error) {
      module._tqm_options_free(options);
      throw error;
    }
  }

  function readResult(module, result) {
    // Room for what the result's functions write: an int at +0, a uint64
    // at +8, an int at +16.
    const scratch = module._malloc(24);
    if (scratch === 0) throw new RangeError("not enough memory");
    const int = (at) => module.HEAP32[(scratch + at) / 4];
    const uint64 = (at) => module.HEAPU32[(scratch + at) / 4] + module.HEAPU32[(scratch + at + 4) / 4] * 2 ** 32;
    try {
      const kind = KINDS[module._tqm_result_kind(result)] || "out_of_memory";
      const start = module._tqm_result_level(result, scratch);
      const bytes = start === 0 ? null : module.HEAPU8.slice(start, start + module.HEAPU32[scratch / 4]);
      const tiles = [];
      for (let index = 0; module._tqm_result_tile(result, index, scratch, scratch + 8); ++index) {
        tiles.push({ tile: int(0), references: uint64(8) });
      }
      const mayUse = [];
      for (let index = 0; module._tqm_result_range(result, index, scratch, scratch + 16); ++index) {
        mayUse.push([int(0), int(16)]);
      }
      const substitutions = [];
      for (let index = 0; module._tqm_result_substitution(result, index, scratch, scratch + 16, scratch + 8); ++index) {
        substitutions.push({ from: int(0), to: int(16), references: uint64(8) });
      }
      return {
        kind,
        outputName: module.UTF8ToString(module._tqm_result_output_name(result)),
        bytes,
        lines: module.UTF8ToString(module._tqm_result_lines(result)),
        cause: module.UTF8ToString(module._tqm_result_cause(result)),
        tiles,
        mayUse,
        substitutions,
      };
    } finally {
      module._free(scratch);
    }
  }

  function convertIn(module, bytes, name, suffix, map) {
    const options = makeOptions(module, suffix, map);
    try {
      const input = module._malloc(Math.max(bytes.length, 1));
      if (input === 0) {
        return { kind: "out_of_memory", outputName: "", bytes: null, lines: "",
                 cause: `tqmconvert: ${name}: not enough memory\n`, tiles: [], mayUse: [], substitutions: [] };
      }
      module.HEAPU8.set(bytes, input);
      const result = withString(module, name, (namePointer) =>
        module._tqm_convert(input, bytes.length, namePointer, options));
      module._free(input);
      try {
        return readResult(module, result);
      } finally {
        module._tqm_result_free(result);
      }
    } finally {
      module._tqm_options_free(options);
    }
  }

  // Converts the level file `bytes` named `name` (its file name, for the
  // lines and the output's name), with the `suffix` of its output's name
  // ("" converts in place) and the tiles `map` draws as others.
  async function convert(bytes, options) {
    if (!(bytes instanceof Uint8Array)) throw new TypeError("bytes must be a Uint8Array (a Buffer is one)");
    if (typeof options !== "object" || options === null) throw new TypeError("options must be an object");
    const { name, suffix = "", map = "" } = options;
    for (const [key, value] of [["name", name], ["suffix", suffix], ["map", map]]) {
      if (typeof value !== "string") throw new TypeError(`options.${key} must be a string`);
    }
    if (memoryOf(bytes) >= LARGE_LEVEL) return convertIn(await createModule(), bytes, name, suffix, map);
    if (shared === null) shared = createModule();
    return convertIn(await shared, bytes, name, suffix, map);
  }

  return { convert, kinds: KINDS.slice() };
}

if (typeof module === "object" && module.exports) module.exports = { makeConverterApi };
