// The npm package as a user gets it: installed from its tarball into a new
// project, loaded with import and with require, its types checked with
// strict tsc, and each level converted as the native program converts it.
// TQM_NPM_TARBALL: the package; TQM_NATIVE_BUILD: a native build.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { createRequire } from "node:module";
import { pathToFileURL } from "node:url";

const tarball = process.env.TQM_NPM_TARBALL;
const nativeBuild = process.env.TQM_NATIVE_BUILD;
let project;
let levels;

before(() => {
  project = fs.mkdtempSync(path.join(os.tmpdir(), "tqmnpm-"));
  // A project of the kind that broke the raw module: "type": "module".
  fs.writeFileSync(path.join(project, "package.json"), JSON.stringify({ name: "user", type: "module", private: true }));
  execFileSync("npm", ["install", "--offline", "--no-audit", "--no-fund", tarball], { cwd: project, stdio: "pipe" });
  fs.writeFileSync(path.join(project, "esm.mjs"), 'export * from "tqmconvert";\n');
  levels = path.join(project, "levels");
  fs.mkdirSync(levels);
  execFileSync(path.join(nativeBuild, "tools", "make_test_levels"), [levels, "--small"]);
  fs.writeFileSync(path.join(levels, "text.tqm"), "not a level");
  fs.writeFileSync(path.join(levels, "empty.tqm"), "");
});

after(() => fs.rmSync(project, { recursive: true, force: true }));

// The native program's lines, cause and output for one level.
function native(name, suffix) {
  const folder = fs.mkdtempSync(path.join(project, "native-"));
  fs.copyFileSync(path.join(levels, name), path.join(folder, name));
  const run = spawnSync(path.join(nativeBuild, "tqmconvert"), [suffix ? `-s${suffix}` : "-i", name],
                        { cwd: folder, encoding: "utf8" });
  const outputName = suffix ? name.replace(/\.tqm$/, `${suffix}.tqm`) : name;
  const output = fs.existsSync(path.join(folder, outputName)) ? fs.readFileSync(path.join(folder, outputName)) : null;
  return { lines: run.stdout, cause: run.stderr, output };
}

const names = ["good.tqm", "small.tqm", "gap.tqm", "damaged.tqm", "old.tqm", "text.tqm", "empty.tqm"];

for (const [how, load] of [
  ["import", async () => import(pathToFileURL(path.join(project, "esm.mjs")).href)],
  ["require", async () => createRequire(path.join(project, "package.json"))("tqmconvert")],
]) {
  test(`loaded with ${how}, every level converts as the native program converts it`, async () => {
    const { convert, version } = await load();
    assert.match(version, /^\d+\.\d+\.\d+$/);
    for (const suffix of ["_npm", ""]) {
      for (const name of names) {
        const result = await convert(fs.readFileSync(path.join(levels, name)), { name, suffix });
        const expected = native(name, suffix);
        assert.equal(result.lines, expected.lines, `${name}, suffix '${suffix}'`);
        assert.equal(result.cause, expected.cause, `${name}, suffix '${suffix}'`);
        if (result.kind === "converted") {
          assert.ok(Buffer.from(result.bytes).equals(expected.output), `${name}: the bytes differ`);
        } else {
          assert.equal(result.bytes, null);
        }
      }
    }
  });
}

test("outcomes are words, refused tiles are listed, and the map draws tiles as others", async () => {
  const { convert } = await import(pathToFileURL(path.join(project, "esm.mjs")).href);
  const read = (name) => fs.readFileSync(path.join(levels, name));
  const kinds = {};
  for (const name of names) kinds[name] = (await convert(read(name), { name, suffix: "_1" })).kind;
  assert.deepEqual(kinds, { "good.tqm": "converted", "small.tqm": "converted", "gap.tqm": "tiles_without_number",
                            "damaged.tqm": "damaged", "old.tqm": "already_1_23", "text.tqm": "not_a_level",
                            "empty.tqm": "not_a_level" });
  const gap = await convert(read("gap.tqm"), { name: "gap.tqm" });
  assert.deepEqual(gap.tiles, [{ tile: 2000, references: 1 }]);
  assert.deepEqual(gap.mayUse, [[0, 1013], [4086, 4095]]);
  const mapped = await convert(read("gap.tqm"), { name: "gap.tqm", suffix: "_m", map: "2000=12" });
  assert.equal(mapped.kind, "converted");
  assert.deepEqual(mapped.substitutions, [{ from: 2000, to: 12, references: 1 }]);
  assert.equal(mapped.outputName, "gap_m.tqm");
  const tooShort = await convert(read("small.tqm"), { name: "a", suffix: "_1" });
  assert.equal(tooShort.kind, "cannot_open");
});

test("what is not bytes or not a string is a TypeError; a refused suffix or map a RangeError", async () => {
  const { convert } = createRequire(path.join(project, "package.json"))("tqmconvert");
  const bytes = new Uint8Array(16);
  await assert.rejects(convert("castle.tqm", { name: "castle.tqm" }), TypeError);
  await assert.rejects(convert(12345, { name: "castle.tqm" }), TypeError);
  await assert.rejects(convert(bytes), TypeError);
  await assert.rejects(convert(bytes, { name: 7 }), TypeError);
  await assert.rejects(convert(bytes, { name: "a.tqm", suffix: null }), TypeError);
  await assert.rejects(convert(bytes, { name: "a.tqm", suffix: "a/b" }), RangeError);
  await assert.rejects(convert(bytes, { name: "a.tqm", map: "1=2,1=3" }), RangeError);
  await assert.rejects(convert(bytes, { name: "a.tqm", map: "5000=1" }), RangeError);
});

test("a level that inflates far beyond its size leaves no memory behind", () => {
  const tall = fs.mkdtempSync(path.join(project, "tall-"));
  execFileSync(path.join(nativeBuild, "tools", "make_test_levels"), [tall, "--tall"]);
  // In a process of its own, whose memory is its alone to measure.
  fs.writeFileSync(path.join(project, "tall.mjs"), `
import { convert } from "tqmconvert";
import fs from "node:fs";
const bytes = fs.readFileSync(process.argv[2]);
await convert(new Uint8Array(0), { name: "warm.tqm" });
const before = process.memoryUsage().rss;
let result = await convert(bytes, { name: "tall.tqm", suffix: "_n" });
const kind = result.kind;
result = null;
for (let i = 0; i < 3; i += 1) {
  await new Promise((resolve) => setTimeout(resolve, 50));
  global.gc();
}
console.log(JSON.stringify({ kind, grown: process.memoryUsage().rss - before }));
`);
  const run = spawnSync(process.execPath, ["--expose-gc", path.join(project, "tall.mjs"), path.join(tall, "tall.tqm")],
                        { encoding: "utf8" });
  assert.equal(run.status, 0, run.stderr);
  const { kind, grown } = JSON.parse(run.stdout);
  assert.equal(kind, "converted");
  // Its tiles alone are 64 MiB unpacked; the converter needed several times that.
  assert.ok(grown < 32 * 1024 * 1024, `the process kept ${grown} bytes more after the call`);
});

test("its types satisfy strict tsc", (t) => {
  const tsc = spawnSync("tsc", ["--version"]);
  if (tsc.error) {
    t.skip("tsc is not installed");
    return;
  }
  fs.writeFileSync(path.join(project, "use.ts"), `
import { convert, type Conversion, type Kind } from "tqmconvert";
const level: Conversion = await convert(new Uint8Array(0), { name: "castle.tqm", suffix: "_123" });
const kind: Kind = level.kind;
const bytes: Uint8Array | null = level.bytes;
const tiles: number[] = level.tiles.map((tile) => tile.tile + tile.references);
console.log(kind, bytes?.length, tiles, level.mayUse[0]?.[1]);
`);
  fs.writeFileSync(path.join(project, "tsconfig.json"), JSON.stringify({
    compilerOptions: { strict: true, module: "node16", moduleResolution: "node16", target: "es2022", noEmit: true },
    files: ["use.ts"],
  }));
  const check = spawnSync("tsc", ["-p", project], { encoding: "utf8" });
  assert.equal(check.status, 0, check.stdout + check.stderr);
});
