#!/usr/bin/env node
// Checks the plugin authors' types package (types/) against the plugins and the program.
//   check.mjs examples               every example plugin type-checks against the types
//   check.mjs must-fail              each plugin in tests/types/must_fail fails exactly where it says
//   check.mjs members HOST_BINARY    the api object's members at run time are the declared ones
//   check.mjs services [--write]     types/quorvalent/services.d.ts is what the built-in module declares
//   check.mjs guide HOST_BINARY      every TypeScript block of docs/guide.md type-checks and loads
//   check.mjs pack HOST_BINARY       scripts/pack-plugin makes a plugin with npm libraries loadable
//   check.mjs load-examples HOST     every example loads in the program (packed when it has a package.json)
import { createRequire } from "node:module";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { PluginHost } from "./host_client.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..", "..");
const require = createRequire(join(root, "plugins", "package.json"));
const ts = require("typescript");
const typesDir = join(root, "types");
const modules = join(root, "plugins", "node_modules");

let failures = 0;
function fail(text) {
  console.log(`FAIL: ${text}`);
  failures += 1;
}

// The compiler options an author gets from types/tsconfig.plugin.json, with zod and effect taken
// from the packages the program embeds.
export function pluginOptions() {
  const configFile = join(typesDir, "tsconfig.plugin.json");
  const read = ts.readConfigFile(configFile, ts.sys.readFile);
  if (read.error) throw new Error(ts.flattenDiagnosticMessageText(read.error.messageText, "\n"));
  const parsed = ts.parseJsonConfigFileContent(read.config, ts.sys, typesDir, undefined, configFile);
  const options = { ...parsed.options };
  options.paths = {
    ...options.paths,
    zod: [join(modules, "zod")],
    effect: [join(modules, "effect")],
    "effect/*": [join(modules, "effect", "dist", "*")],
    // The npm libraries an example packs (examples/npm-libraries) come from the tools' packages.
    "*": [join(modules, "*")],
  };
  return options;
}

function format(diagnostic) {
  const text = ts.flattenDiagnosticMessageText(diagnostic.messageText, "\n");
  if (!diagnostic.file) return `TS${diagnostic.code}: ${text}`;
  const { line, character } = diagnostic.file.getLineAndCharacterOfPosition(diagnostic.start);
  return `${diagnostic.file.fileName}:${line + 1}:${character + 1} TS${diagnostic.code}: ${text}`;
}

export function typeCheck(files) {
  const program = ts.createProgram(files, pluginOptions());
  return { program, diagnostics: ts.getPreEmitDiagnostics(program) };
}

function tsFilesOf(dir) {
  const out = [];
  for (const name of readdirSync(dir).sort()) {
    const path = join(dir, name);
    if (name === "node_modules") continue;
    if (statSync(path).isDirectory()) out.push(...tsFilesOf(path));
    else if (name.endsWith(".ts") && !name.endsWith(".d.ts")) out.push(path);
  }
  return out;
}

function checkExamples() {
  const examples = join(root, "examples");
  for (const name of readdirSync(examples).sort()) {
    const dir = join(examples, name);
    if (!statSync(dir).isDirectory()) continue;
    const files = tsFilesOf(dir);
    if (files.length === 0) continue;
    const { diagnostics } = typeCheck(files);
    if (diagnostics.length > 0) fail(`examples/${name}:\n  ${diagnostics.map(format).join("\n  ")}`);
    else console.log(`ok examples/${name} (${files.length} files)`);
  }
}

// A must-fail plugin marks each line that must not type-check with a comment `// @fails TS<code>`
// on the line above it; nothing else in it may fail.
function checkMustFail() {
  const dir = join(root, "tests", "types", "must_fail");
  for (const name of readdirSync(dir).sort()) {
    if (!name.endsWith(".ts")) continue;
    const file = join(dir, name);
    const lines = readFileSync(file, "utf8").split("\n");
    const expected = new Map();
    lines.forEach((line, i) => {
      const mark = /\/\/ @fails TS(\d+)/.exec(line);
      if (mark) expected.set(i + 1, Number(mark[1]));
    });
    if (expected.size === 0) fail(`${name} marks no line that must fail`);
    const { diagnostics } = typeCheck([file]);
    const seen = new Map();
    for (const d of diagnostics) {
      const line = d.file ? d.file.getLineAndCharacterOfPosition(d.start).line : -1;
      if (d.file?.fileName !== file || !expected.has(line)) fail(`${name}: unexpected ${format(d)}`);
      else seen.set(line, [...(seen.get(line) ?? []), d.code]);
    }
    for (const [line, code] of expected) {
      const codes = seen.get(line) ?? [];
      if (!codes.includes(code)) fail(`${name}:${line + 1} type-checks (wanted TS${code}, got ${codes.map((c) => "TS" + c).join(", ") || "nothing"})`);
    }
    if (!failures) console.log(`ok must_fail/${name} (${expected.size} refusals)`);
  }
}

// The members of the declared Api interface, in declaration order.
function declaredApiMembers() {
  const index = join(typesDir, "quorvalent", "index.d.ts");
  const { program } = typeCheck([index]);
  const checker = program.getTypeChecker();
  const source = program.getSourceFile(index);
  const symbol = checker.getSymbolAtLocation(source).exports.get("Api");
  const type = checker.getDeclaredTypeOfSymbol(symbol);
  return checker.getPropertiesOfType(type).map((p) => p.name);
}

async function checkMembers(binary) {
  const declared = declaredApiMembers();
  const host = new PluginHost(binary);
  try {
    const { error, logs } = await host.load(
      "members",
      { "main.js": "export function activate(api) { console.log(JSON.stringify(Object.keys(api))); }" },
      { entry: "main.js" },
    );
    if (error !== null) return fail(`the plugin did not load: ${error}`);
    const actual = JSON.parse(logs[0]);
    const missing = actual.filter((m) => !declared.includes(m));
    const extra = declared.filter((m) => !actual.includes(m));
    if (missing.length) fail(`members the api object has and the types do not declare: ${missing.join(", ")}`);
    if (extra.length) fail(`members the types declare and the api object does not have: ${extra.join(", ")}`);
    if (JSON.stringify(actual) !== JSON.stringify(declared) && !missing.length && !extra.length)
      fail(`the declared order differs:\n  run time: ${actual.join(", ")}\n  declared: ${declared.join(", ")}`);
    if (!failures) console.log(`ok ${actual.length} api members declared in their order`);
  } finally {
    await host.close();
  }
}

const SERVICES_HEADER =
  "// Generated from src/runtime/builtins/quorvalent/services.ts by tests/types/check.mjs services --write.\n" +
  "// The module \"quorvalent/services\" (also \"kestrelvane/services\"): service contracts.\n";

function servicesDeclarations() {
  const source = join(root, "src", "runtime", "builtins", "quorvalent", "services.ts");
  const options = { ...pluginOptions(), declaration: true, emitDeclarationOnly: true, noEmit: false };
  let text;
  const program = ts.createProgram([source], options);
  const emitted = program.emit(undefined, (name, data) => {
    if (name.endsWith(".d.ts")) text = data;
  });
  if (emitted.diagnostics.length) throw new Error(emitted.diagnostics.map(format).join("\n"));
  return SERVICES_HEADER + text;
}

function checkServices(write) {
  const target = join(typesDir, "quorvalent", "services.d.ts");
  const fresh = servicesDeclarations();
  if (write) {
    writeFileSync(target, fresh);
    console.log(`wrote ${target}`);
    return;
  }
  if (!existsSync(target) || readFileSync(target, "utf8") !== fresh)
    fail("types/quorvalent/services.d.ts is not what the built-in module declares: run tests/types/check.mjs services --write");
  else console.log("ok types/quorvalent/services.d.ts");
}

const GRANTS = ["fs.read", "fs.write", "net", "process", "env", "models.use", "tools.provide", "agents.provide"];

// Each ```ts block of the guide is a plugin's main.ts. A block that imports a module whose
// declarations are not in the types package yet is loaded but not type-checked, and says so.
async function checkGuide(binary) {
  const guide = readFileSync(join(root, "docs", "guide.md"), "utf8");
  const blocks = [...guide.matchAll(/^```ts\n([\s\S]*?)^```$/gm)].map((m) => m[1]);
  if (blocks.length === 0) return fail("the guide has no TypeScript block");
  const dir = mkdtempSync(join(tmpdir(), "guide-"));
  const host = new PluginHost(binary);
  try {
    for (let i = 0; i < blocks.length; i++) {
      const name = `guide${i + 1}`;
      const file = join(dir, `${name}.ts`);
      writeFileSync(file, blocks[i]);
      const { diagnostics } = typeCheck([file]);
      if (diagnostics.length) fail(`guide block ${i + 1}:\n  ${diagnostics.map(format).join("\n  ")}`);
      const { error, logs } = await host.load(name, { "main.ts": blocks[i] }, { grants: GRANTS });
      if (error !== null) fail(`guide block ${i + 1} did not load: ${error}\n  ${logs.join("\n  ")}`);
      else if (!diagnostics.length) console.log(`ok guide block ${i + 1}`);
    }
  } finally {
    await host.close();
    rmSync(dir, { recursive: true, force: true });
  }
}

// The reference names every api member and every element type the types declare.
function checkReference() {
  const reference = readFileSync(join(root, "docs", "reference.md"), "utf8");
  const index = join(typesDir, "quorvalent", "index.d.ts");
  const { program } = typeCheck([index]);
  const checker = program.getTypeChecker();
  const elements = program.getSourceFile(join(typesDir, "quorvalent", "elements.d.ts"));
  const elementType = checker.getDeclaredTypeOfSymbol(checker.getSymbolAtLocation(elements).exports.get("Element"));
  const types = elementType.types.map((t) => checker.getTypeOfSymbol(t.getProperty("type")).value);
  for (const member of declaredApiMembers())
    if (!new RegExp("^\\| `" + member + "`", "m").test(reference)) fail(`the reference has no row for api.${member}`);
  for (const type of types) if (!reference.includes("`" + type + "`")) fail(`the reference does not name the element ${type}`);
  if (!failures) console.log(`ok the reference names ${declaredApiMembers().length} api members and ${types.length} element types`);
}

// Packs examples/npm-libraries and a plugin that fails in its own code, loads both, and checks
// what they log and that the failure names the author's file and line.
async function checkPack(binary) {
  const { spawnSync } = await import("node:child_process");
  const dir = mkdtempSync(join(tmpdir(), "pack-"));
  const pack = (from, to) => {
    const run = spawnSync("node", [join(root, "scripts", "pack-plugin.mjs"), from, to, "--node-modules", modules], { encoding: "utf8" });
    if (run.status !== 0) throw new Error(`pack-plugin ${from} failed: ${run.stderr}`);
  };
  const read = (folder) => Object.fromEntries(filesIn(folder).map((f) => [f.slice(folder.length + 1), readFileSync(f, "utf8")]));
  const host = new PluginHost(binary);
  try {
    pack(join(root, "examples", "npm-libraries"), join(dir, "example"));
    const example = await host.load("npm-libraries", read(join(dir, "example")));
    if (example.error !== null) fail(`the packed example did not load: ${example.error}`);
    const wanted = ["read 2 bookmarks; ids of 8 and 8 characters", "first: release notes; tags:;   - docs;   - weekly"];
    if (JSON.stringify(example.logs) !== JSON.stringify(wanted)) fail(`the packed example logged ${JSON.stringify(example.logs)}`);

    const faulty = join(dir, "faulty");
    mkdirSync(join(faulty, "lib"), { recursive: true });
    writeFileSync(join(faulty, "package.json"), JSON.stringify({ name: "faulty", dependencies: { nanoid: "6.0.2" } }));
    writeFileSync(join(faulty, "lib", "ids.ts"), 'import { nanoid } from "nanoid";\nexport const id = (n: number): string => nanoid(n);\n');
    writeFileSync(
      join(faulty, "main.ts"),
      'import { id } from "./lib/ids.ts";\nimport { parse } from "yaml";\n\nexport function activate(): void {\n  const value: { a: number } = parse("a: 1");\n  if (id(4).length === 4 && value.a === 1) throw new Error("on purpose");\n}\n',
    );
    pack(faulty, join(dir, "faulty-packed"));
    const packed = read(join(dir, "faulty-packed"));
    if (!("vendor/nanoid.js" in packed) || !("vendor/yaml.js" in packed)) fail(`the faulty plugin packed into ${Object.keys(packed).join(", ")}`);
    if (!packed["lib/ids.ts"].includes('from "../vendor/nanoid.js"')) fail(`lib/ids.ts imports: ${packed["lib/ids.ts"].split("\n")[0]}`);
    const failed = await host.load("faulty", packed);
    if (failed.error === null || !/on purpose/.test(failed.error) || !/main\.ts[^:]*:6:/.test(failed.error))
      fail(`the faulty plugin's error does not name main.ts line 6: ${failed.error}`);
    if (!failures) console.log("ok packed plugins load, and their errors name the author's lines");
  } finally {
    await host.close();
    rmSync(dir, { recursive: true, force: true });
  }
}

async function loadExamples(binary) {
  const { spawnSync } = await import("node:child_process");
  const examples = join(root, "examples");
  const dir = mkdtempSync(join(tmpdir(), "examples-"));
  const host = new PluginHost(binary);
  try {
    for (const name of readdirSync(examples).sort()) {
      let folder = join(examples, name);
      if (!statSync(folder).isDirectory()) continue;
      if (existsSync(join(folder, "package.json"))) {
        const packed = join(dir, name);
        const run = spawnSync("node", [join(root, "scripts", "pack-plugin.mjs"), folder, packed, "--node-modules", modules], { encoding: "utf8" });
        if (run.status !== 0) {
          fail(`examples/${name} does not pack: ${run.stderr}`);
          continue;
        }
        folder = packed;
      }
      const files = Object.fromEntries(filesIn(folder).map((f) => [f.slice(folder.length + 1), readFileSync(f, "utf8")]));
      const demo = "demo.json" in files ? JSON.parse(files["demo.json"]) : {};
      delete files["demo.json"];
      const entry = ["main.ts", "main.js", "index.ts", "index.js"].find((f) => f in files);
      const { error } = await host.load(name, files, { entry, grants: demo.grants ?? GRANTS });
      if (error !== null) fail(`examples/${name} does not load: ${error}`);
      else console.log(`ok examples/${name} loads`);
    }
  } finally {
    await host.close();
    rmSync(dir, { recursive: true, force: true });
  }
}

function filesIn(dir) {
  return readdirSync(dir).sort().flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? filesIn(path) : [path];
  });
}

const [mode, argument] = process.argv.slice(2);
if (mode === "examples") checkExamples();
else if (mode === "must-fail") checkMustFail();
else if (mode === "members") await checkMembers(argument);
else if (mode === "services") checkServices(argument === "--write");
else if (mode === "guide") await checkGuide(argument);
else if (mode === "reference") checkReference();
else if (mode === "pack") await checkPack(argument);
else if (mode === "load-examples") await loadExamples(argument);
else {
  console.error("usage: check.mjs examples | must-fail | members HOST | services [--write] | guide HOST | reference | pack HOST | load-examples HOST");
  process.exit(64);
}
process.exit(failures ? 1 : 0);
