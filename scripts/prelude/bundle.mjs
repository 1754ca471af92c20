#!/usr/bin/env node
// Bundles the prelude's modules (src/prelude) into the ES module `quorvalent` that the runtime
// embeds, split so that a feature's code is read only when a plugin first touches it.
// Usage: bundle.mjs OUT_DIR [JS_BYTECODE]
//
// The entry src/prelude/index.js becomes OUT_DIR/quorvalent.js. Each feature the table names
// (src/prelude/features/<name>.js) is an entry of its own, and code shared between entries goes
// into chunks; these are the prelude's private modules, named "quorvalent/prelude/<path>"
// ("quorvalent/prelude/features/tools.js", "quorvalent/prelude/chunks/chunk-….js") and written
// under OUT_DIR/modules/<path>. The script writes two C++ tables of the private modules:
// OUT_DIR/prelude_module_sources.cpp with their text and, given the program's bytecode compiler,
// OUT_DIR/prelude_module_bytecode.cpp with their bytecode; it compiles the entry too
// (OUT_DIR/quorvalent.bytecode).
//
// The output depends only on the sources and on the packages pinned in plugins/package-lock.json:
// every esbuild option that shapes it is fixed here, and nothing time- or machine-dependent
// goes in (no absolute paths, no comments, no source map; chunk names hash their content only).
import { createRequire } from "node:module";
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, readdirSync, statSync, unlinkSync, writeFileSync } from "node:fs";
import { dirname, join, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..", "..");
const require = createRequire(join(root, "plugins", "package.json"));
const esbuild = require("esbuild");

const args = process.argv.slice(2);
if (args.length !== 1 && args.length !== 2) {
  process.stderr.write("usage: bundle.mjs OUT_DIR [JS_BYTECODE]\n");
  process.exit(64);
}
const outDir = resolve(args[0]);
const compiler = args[1] === undefined ? undefined : resolve(args[1]);
const modulesDir = join(outDir, "modules");
const ENTRY_NAME = "quorvalent";
const PRIVATE_PREFIX = "quorvalent/prelude/";

function fail(text) {
  process.stderr.write(`prelude bundle: ${text}\n`);
  process.exit(1);
}

// The features are what the table loads: `loadFeature("<name>")` in each row. A feature's helper
// folder (features/<name>/) is bundled into it, never an entry.
function featureNames() {
  const table = readFileSync(join(root, "src/prelude/features/table.js"), "utf8");
  const names = [...table.matchAll(/loadFeature\("([a-z_]+)"\)/g)].map((match) => match[1]);
  if (names.length === 0) fail("src/prelude/features/table.js loads no feature");
  for (const name of names) {
    if (!existsSync(join(root, "src/prelude/features", `${name}.js`))) fail(`the table loads ${name}, which has no module`);
  }
  return [...new Set(names)].sort();
}

// whatwg-url imports the legacy multi-byte text encodings (150 KB of tables) for the sake of a
// document's encoding; the URL and URLSearchParams classes always encode as UTF-8, so that import
// is left out.
const leaveOutLegacyEncodings = {
  name: "leave-out-legacy-encodings",
  setup(build) {
    build.onResolve({ filter: /^@exodus\/bytes\/encoding\.js$/ }, (args) =>
      args.importer.includes(`${sep}whatwg-url${sep}`) ? { path: "legacy-encodings", namespace: "left-out" } : undefined,
    );
    build.onLoad({ filter: /.*/, namespace: "left-out" }, () => ({ contents: "", loader: "js" }));
  },
};

const result = await esbuild.build({
  absWorkingDir: root,
  entryPoints: ["src/prelude/index.js", ...featureNames().map((name) => `src/prelude/features/${name}.js`)],
  outbase: "src/prelude",
  outdir: "prelude-out",
  entryNames: "[dir]/[name]",
  chunkNames: "chunks/chunk-[hash]",
  nodePaths: [join(root, "plugins", "node_modules")],
  bundle: true,
  splitting: true,
  format: "esm",
  platform: "neutral",
  mainFields: ["module", "main"],
  target: "es2023",
  charset: "utf8",
  legalComments: "none",
  minifyWhitespace: true,
  minifySyntax: true,
  minifyIdentifiers: false,
  treeShaking: true,
  sourcemap: false,
  write: false,
  logLevel: "warning",
  plugins: [leaveOutLegacyEncodings],
});

// path relative to the output folder ("index.js", "features/tools.js", "chunks/chunk-….js")
const outputRoot = join(root, "prelude-out");
const outputs = result.outputFiles.map((file) => {
  const path = file.path.slice(outputRoot.length + 1).split(sep).join("/");
  return { path, text: file.text };
});
const entry = outputs.find((o) => o.path === "index.js");
if (!entry) fail("esbuild made no index.js");
const modules = outputs
  .filter((o) => o !== entry)
  .map((o) => ({ name: PRIVATE_PREFIX + o.path, file: join(modulesDir, o.path), text: o.text }))
  .sort((a, b) => Buffer.compare(Buffer.from(a.name), Buffer.from(b.name)));

function writeIfChanged(file, text) {
  mkdirSync(dirname(file), { recursive: true });
  if (existsSync(file) && readFileSync(file, "utf8") === text) return;
  writeFileSync(file, text);
}

// Files of an earlier bundle (old chunk names) go away.
const keep = new Set(modules.flatMap((m) => [m.file, m.file + ".bytecode"]));
const sweep = (dir) => {
  if (!existsSync(dir)) return;
  for (const item of readdirSync(dir, { withFileTypes: true })) {
    const full = join(dir, item.name);
    if (item.isDirectory()) sweep(full);
    else if (!keep.has(full)) unlinkSync(full);
  }
};
sweep(modulesDir);
const entryFile = join(outDir, "quorvalent.js");
writeIfChanged(entryFile, entry.text);
for (const m of modules) writeIfChanged(m.file, m.text);

if (compiler) {
  const jobs = [[ENTRY_NAME, entryFile, join(outDir, "quorvalent.bytecode")], ...modules.map((m) => [m.name, m.file, m.file + ".bytecode"])];
  const listFile = join(outDir, "bytecode_modules.txt");
  writeFileSync(listFile, jobs.map((job) => job.join("\t") + "\n").join(""));
  const run = spawnSync(compiler, ["modules", listFile], { stdio: "inherit" });
  if (run.error) fail(`cannot run ${compiler}: ${run.error.message}`);
  if (run.status !== 0) fail("a prelude module does not compile into bytecode (see above)");
}

function cppString(text) {
  return '"' + text.replace(/\\/g, "\\\\").replace(/"/g, '\\"') + '"';
}

// One assembler block pulls every file in with .incbin; the table points into it. `kind` is
// "source" (the text, followed by a NUL) or "bytecode".
function tableSource(kind) {
  const label = (i) => `qph_prelude_${kind}_${i}`;
  const lines = [
    "// Generated by scripts/prelude/bundle.mjs. Not edited by hand.",
    '#include "common/embedded_data.hpp"',
    '#include "prelude/prelude_modules.hpp"',
    "",
    "__asm__(QPH_EMBED_SECTION",
  ];
  modules.forEach((m, i) => {
    const file = kind === "source" ? m.file : m.file + ".bytecode";
    // The path sits inside an assembler string inside a C++ string: keep it plain.
    if (/["\\\n]/.test(file)) fail(`the output path ${file} holds a quote, a backslash or a line break`);
    lines.push(`        "${label(i)}:\\n"`, `        ".incbin \\"${file}\\"\\n"`);
    if (kind === "source") lines.push(`        ".byte 0\\n"`);
  });
  lines.push("        QPH_EMBED_SECTION_END);", "");
  for (let i = 0; i < modules.length; i++) lines.push(`extern "C" const std::uint8_t ${label(i)}[];`);
  lines.push("", "namespace quorvalent::prelude {", "namespace {", "", "using runtime::BuiltinModule;", "");
  lines.push(`const BuiltinModule kModules[] = {`);
  modules.forEach((m, i) => {
    const fileName = m.name.slice(PRIVATE_PREFIX.length);
    if (kind === "source") {
      const source = `{reinterpret_cast<const char*>(${label(i)}), ${Buffer.byteLength(m.text)}}`;
      lines.push(`    {${cppString(m.name)}, ${cppString(fileName)}, ${source}, false},`);
    } else {
      const size = statSync(m.file + ".bytecode").size;
      lines.push(`    {${cppString(m.name)}, ${cppString(fileName)}, {}, false, {${label(i)}, ${size}}},`);
    }
  });
  lines.push("};", "", "}  // namespace", "");
  const fn = kind === "source" ? "prelude_module_sources" : "prelude_module_bytecode";
  lines.push(`std::span<const BuiltinModule> ${fn}() { return kModules; }`, "", "}  // namespace quorvalent::prelude");
  return lines.join("\n") + "\n";
}

// Written every time: their objects must be rebuilt whenever the module files may have changed.
writeFileSync(join(outDir, "prelude_module_sources.cpp"), tableSource("source"));
if (compiler) writeFileSync(join(outDir, "prelude_module_bytecode.cpp"), tableSource("bytecode"));
