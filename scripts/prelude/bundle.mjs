#!/usr/bin/env node
// Bundles the prelude's modules (src/prelude) into the one ES module `quorvalent` that the
// runtime embeds. Usage: bundle.mjs OUTPUT
//
// The output depends only on the sources and on the packages pinned in plugins/package-lock.json:
// every esbuild option that shapes it is fixed here, and nothing time- or machine-dependent
// goes in (no absolute paths, no comments, no source map).
import { createRequire } from "node:module";
import { writeFileSync, mkdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..", "..");
const require = createRequire(join(root, "plugins", "package.json"));
const esbuild = require("esbuild");

const [output] = process.argv.slice(2);
if (!output) {
  process.stderr.write("usage: bundle.mjs OUTPUT\n");
  process.exit(64);
}

const result = await esbuild.build({
  absWorkingDir: root,
  entryPoints: ["src/prelude/index.js"],
  nodePaths: [join(root, "plugins", "node_modules")],
  bundle: true,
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
});

mkdirSync(dirname(resolve(output)), { recursive: true });
writeFileSync(output, result.outputFiles[0].contents);

