// The converter module in Node.js against the native program: every level
// gives the same lines, and every converted level the same bytes.
// node module_test.js MODULE.js NATIVE_BUILD
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");
const { execFileSync, spawnSync } = require("child_process");

const [modulePath, nativeBuild] = process.argv.slice(2);
const createConverter = require(path.resolve(modulePath));
const folder = fs.mkdtempSync(path.join(os.tmpdir(), "tqmweb-"));
const names = ["good.tqm", "gap.tqm", "damaged.tqm", "old.tqm"];
const suffix = "_web";

function convertInModule(converter, name, bytes) {
  const put = (text) => {
    const size = converter.lengthBytesUTF8(text) + 1;
    const pointer = converter._malloc(size);
    converter.stringToUTF8(text, pointer, size);
    return pointer;
  };
  const input = converter._malloc(bytes.length);
  converter.HEAPU8.set(bytes, input);
  const namePointer = put(name);
  const suffixPointer = put(suffix);
  // The library's C interface, as the npm package calls it.
  const options = converter._tqm_options_new();
  converter._tqm_options_set_suffix(options, suffixPointer);
  const result = converter._tqm_convert(input, bytes.length, namePointer, options);
  [input, namePointer, suffixPointer].forEach((pointer) => converter._free(pointer));
  converter._tqm_options_free(options);
  const sizePointer = converter._malloc(4);
  const start = converter._tqm_result_level(result, sizePointer);
  const size = converter.HEAPU32[sizePointer / 4];
  converter._free(sizePointer);
  const conversion = {
    converted: converter._tqm_result_kind(result) === 0,
    lines: converter.UTF8ToString(converter._tqm_result_lines(result)),
    outputName: converter.UTF8ToString(converter._tqm_result_output_name(result)),
    data: Buffer.from(converter.HEAPU8.slice(start, start + size)),
  };
  converter._tqm_result_free(result);
  return conversion;
}

createConverter().then((converter) => {
  let failures = 0;
  try {
    execFileSync(path.join(nativeBuild, "tools", "make_test_levels"), [folder]);
    const native = spawnSync(path.join(nativeBuild, "tqmconvert"), ["-j1", "-s", suffix, ...names], {
      cwd: folder, encoding: "utf8" });
    let lines = "";
    for (const name of names) {
      const result = convertInModule(converter, name, fs.readFileSync(path.join(folder, name)));
      lines += result.lines;
      const nativeOutput = path.join(folder, name.slice(0, -4) + suffix + ".tqm");
      if (result.converted !== fs.existsSync(nativeOutput)) {
        console.log(`${name}: converted ${result.converted}, natively ${fs.existsSync(nativeOutput)}`);
        failures += 1;
      } else if (result.converted && !result.data.equals(fs.readFileSync(nativeOutput))) {
        console.log(`${name}: the converted bytes differ from the native program's`);
        failures += 1;
      }
    }
    if (lines !== native.stdout) {
      console.log("the lines differ:\n--- module\n" + lines + "--- native\n" + native.stdout);
      failures += 1;
    }
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
  console.log(`${names.length - Math.min(failures, names.length)} passed, ${failures} failed`);
  process.exit(failures === 0 ? 0 : 1);
});
