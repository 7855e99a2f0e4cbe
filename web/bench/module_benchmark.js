// The converter module in Node.js against the native build on the same
// machine: a typical level (stream 3 unpacked 100 KB) and a large one (4 MB),
// converted in memory, medians of several runs.
// node module_benchmark.js MODULE.js NATIVE_BUILD
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");
const { execFileSync } = require("child_process");

const [modulePath, nativeBuild] = process.argv.slice(2);
const createConverter = require(path.resolve(modulePath));

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function timeModule(converter, bytes, runs) {
  const input = converter._malloc(bytes.length);
  converter.HEAPU8.set(bytes, input);
  const put = (text) => {
    const pointer = converter._malloc(converter.lengthBytesUTF8(text) + 1);
    converter.stringToUTF8(text, pointer, converter.lengthBytesUTF8(text) + 1);
    return pointer;
  };
  const name = put("level.tqm");
  const times = [];
  for (let run = 0; run < runs; run += 1) {
    const start = process.hrtime.bigint();
    // The library's C interface, in place (no options).
    const result = converter._tqm_convert(input, bytes.length, name, 0);
    const converted = converter._tqm_result_kind(result) === 0;
    converter._tqm_result_free(result);
    if (!converted) throw new Error("not converted");
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  [input, name].forEach((pointer) => converter._free(pointer));
  return median(times);
}

// The native conversion of the benchmark's own typical and large levels.
function nativeTimes() {
  const output = execFileSync(path.join(nativeBuild, "bench", "convert_benchmark"),
    ["--benchmark_filter=BM_Convert/[12]", "--benchmark_repetitions=5", "--benchmark_format=json"],
    { encoding: "utf8", maxBuffer: 1 << 26 });
  const results = JSON.parse(output).benchmarks.filter((b) => b.aggregate_name === "median");
  const ms = (b) => b.real_time * (b.time_unit === "ms" ? 1 : b.time_unit === "us" ? 1e-3 : 1e-6);
  return { typical: ms(results.find((b) => b.name.startsWith("BM_Convert/1"))),
           large: ms(results.find((b) => b.name.startsWith("BM_Convert/2"))) };
}

createConverter().then((converter) => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "tqmbench-"));
  try {
    execFileSync(path.join(nativeBuild, "tools", "make_test_levels"), [folder, "--large"]);
    const typical = timeModule(converter, fs.readFileSync(path.join(folder, "good.tqm")), 41);
    const large = timeModule(converter, fs.readFileSync(path.join(folder, "large.tqm")), 7);
    const native = nativeTimes();
    const size = fs.statSync(path.resolve(modulePath)).size;
    console.log(`module (WebAssembly embedded): ${(size / 1024).toFixed(0)} KiB`);
    console.log(`typical level: ${typical.toFixed(2)} ms in Node.js, ${native.typical.toFixed(2)} ms native, ` +
                `ratio ${(typical / native.typical).toFixed(2)}`);
    console.log(`large level:   ${large.toFixed(1)} ms in Node.js, ${native.large.toFixed(1)} ms native, ` +
                `ratio ${(large / native.large).toFixed(2)}`);
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
});
