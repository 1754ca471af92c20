#!/usr/bin/env node
// Packs a plugin folder that uses libraries from npm into the files a load carries.
//   node scripts/pack-plugin.mjs PLUGIN_DIR OUT_DIR [--node-modules DIR]
//
// A plugin imports only its own files and the host's built-ins, so each library the plugin's
// files import by a bare name is bundled with esbuild into one module, vendor/<name>.js (the
// built-ins stay imports: the host serves them), and the import is rewritten to point at it. The
// plugin's own files are copied as they are, TypeScript included: the host erases its types, so
// the lines of a stack trace are the lines of the author's files. Only the import specifiers
// change, and only on their own lines.
import { createRequire } from "node:module";
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const tools = createRequire(join(root, "plugins", "package.json"));
const esbuild = tools("esbuild");
const ts = tools("typescript");

const BUILT_INS = [/^quorvalent(\/.*)?$/, /^kestrelvane(\/.*)?$/, /^zod$/, /^effect(\/.*)?$/];
const SOURCE = /\.(ts|mts|js|mjs)$/;
const LEFT_OUT = new Set(["node_modules", "package.json", "package-lock.json", "tsconfig.json", ".gitignore"]);

function usage() {
  process.stderr.write("usage: pack-plugin.mjs PLUGIN_DIR OUT_DIR [--node-modules DIR]\n");
  process.exit(64);
}

function fail(text) {
  process.stderr.write(`pack-plugin: ${text}\n`);
  process.exit(1);
}

const args = process.argv.slice(2);
const extraModules = [];
const positional = [];
for (let i = 0; i < args.length; i++) {
  if (args[i] === "--node-modules") {
    if (i + 1 >= args.length) usage();
    extraModules.push(resolve(args[++i]));
  } else positional.push(args[i]);
}
if (positional.length !== 2) usage();
const [pluginDir, outDir] = positional.map((p) => resolve(p));
if (!existsSync(join(pluginDir, "package.json"))) fail(`${pluginDir} has no package.json`);

const isBuiltIn = (specifier) => BUILT_INS.some((pattern) => pattern.test(specifier));
const isRelative = (specifier) => specifier.startsWith("./") || specifier.startsWith("../");
const vendorFile = (specifier) => `vendor/${specifier.replace(/^@/, "").replace(/[^A-Za-z0-9._-]/g, "_")}.js`;

function filesOf(dir, out = []) {
  for (const name of readdirSync(dir).sort()) {
    if (LEFT_OUT.has(name) || name.startsWith(".")) continue;
    const path = join(dir, name);
    if (statSync(path).isDirectory()) filesOf(path, out);
    else out.push(path);
  }
  return out;
}

// The bare imports of one source file, with where each specifier stands.
function importsOf(text) {
  return ts
    .preProcessFile(text, true, true)
    .importedFiles.filter((f) => !isRelative(f.fileName) && !f.fileName.startsWith("/"));
}

rmSync(outDir, { recursive: true, force: true });
mkdirSync(outDir, { recursive: true });
const libraries = new Set();
for (const file of filesOf(pluginDir)) {
  const name = relative(pluginDir, file);
  const target = join(outDir, name);
  mkdirSync(dirname(target), { recursive: true });
  if (!SOURCE.test(file)) {
    copyFileSync(file, target);
    continue;
  }
  let text = readFileSync(file, "utf8");
  // From the end, so the earlier positions stay right.
  const imports = importsOf(text).sort((a, b) => b.pos - a.pos);
  for (const { fileName, pos } of imports) {
    if (isBuiltIn(fileName)) continue;
    libraries.add(fileName);
    let path = relative(dirname(name), vendorFile(fileName)).split(sep).join("/");
    if (!path.startsWith(".")) path = `./${path}`;
    // `pos` is the opening quote's.
    const start = text.startsWith(fileName, pos + 1) ? pos + 1 : pos;
    text = text.slice(0, start) + path + text.slice(start + fileName.length);
  }
  writeFileSync(target, text);
}

const EXTERNAL = ["quorvalent", "quorvalent/*", "kestrelvane", "kestrelvane/*", "zod", "effect", "effect/*"];

// One library as one ES module: its named exports, and its default export when it has one.
async function bundle(library, withDefault) {
  const name = JSON.stringify(library);
  const contents = `export * from ${name};\n` + (withDefault ? `export { default } from ${name};\n` : "");
  const result = await esbuild.build({
    stdin: { contents, resolveDir: pluginDir, loader: "js" },
    bundle: true,
    format: "esm",
    platform: "browser",
    target: "es2023",
    nodePaths: extraModules,
    mainFields: ["browser", "module", "main"],
    conditions: ["browser", "import", "default"],
    external: EXTERNAL,
    legalComments: "inline",
    write: false,
    logLevel: "silent",
  });
  return result.outputFiles[0].text;
}

for (const library of [...libraries].sort()) {
  let text;
  try {
    text = await bundle(library, true);
  } catch {
    try {
      text = await bundle(library, false);
    } catch (error) {
      fail(`cannot bundle ${library}: ${error.message}`);
    }
  }
  const target = join(outDir, vendorFile(library));
  mkdirSync(dirname(target), { recursive: true });
  writeFileSync(target, text);
}
process.stdout.write(`packed ${relative(process.cwd(), pluginDir) || "."} into ${relative(process.cwd(), outDir)}: ${libraries.size} ${libraries.size === 1 ? "library" : "libraries"}\n`);
