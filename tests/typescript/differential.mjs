// Differential test of ts-erase against the reference eraser (ts-blank-space on TypeScript's own
// parser). Every .ts file under the corpus folders is erased by both; the outputs must be the same
// stream of JavaScript tokens, and a file must be refused by both or by neither.
//
// node differential.mjs --ts-erase BIN --node-modules DIR --work DIR CORPUS_DIR...
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";

function parseArguments(argv) {
  const options = { corpus: [] };
  for (let i = 0; i < argv.length; i++) {
    const argument = argv[i];
    if (argument === "--ts-erase") options.tsErase = argv[++i];
    else if (argument === "--node-modules") options.nodeModules = argv[++i];
    else if (argument === "--work") options.work = argv[++i];
    else options.corpus.push(argument);
  }
  if (!options.tsErase || !options.nodeModules || !options.work || options.corpus.length === 0) {
    console.error("usage: differential.mjs --ts-erase BIN --node-modules DIR --work DIR CORPUS_DIR...");
    process.exit(2);
  }
  return options;
}

function listTypeScriptFiles(folder, into) {
  for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
    const full = path.join(folder, entry.name);
    if (entry.isDirectory()) listTypeScriptFiles(full, into);
    else if (entry.isFile() && entry.name.endsWith(".ts") && !entry.name.endsWith(".d.ts")) into.push(full);
  }
  return into;
}

const options = parseArguments(process.argv.slice(2));
const importPackage = (name, file) => import(pathToFileURL(path.join(options.nodeModules, name, file)).href);
const { default: tsBlankSpace } = await importPackage("ts-blank-space", "out/index.js");
const { default: ts } = await importPackage("typescript", "lib/typescript.js");
const acorn = await importPackage("acorn", "dist/acorn.mjs");

const files = options.corpus.flatMap((folder) => listTypeScriptFiles(path.resolve(folder), [])).sort();
const outputRoot = path.resolve(options.work, "ts-erase-out");
fs.rmSync(outputRoot, { recursive: true, force: true });
fs.mkdirSync(outputRoot, { recursive: true });

// One run of ts-erase over the whole corpus; a refused file leaves no output behind.
let eraserLog = "";
try {
  execFileSync(options.tsErase, ["--out", outputRoot, ...files], { stdio: ["ignore", "ignore", "pipe"], maxBuffer: 1 << 28 });
} catch (error) {
  if (error.status !== 1) throw error;
  eraserLog = String(error.stderr);
}

// The reference refuses a file when TypeScript reports a syntax error or ts-blank-space reports
// syntax it cannot erase.
function referenceErase(source) {
  let refusal = null;
  const sourceFile = ts.createSourceFile("input.ts", source, { languageVersion: ts.ScriptTarget.ESNext, impliedNodeFormat: ts.ModuleKind.ESNext }, false, ts.ScriptKind.TS);
  if (sourceFile.parseDiagnostics && sourceFile.parseDiagnostics.length > 0) {
    const diagnostic = sourceFile.parseDiagnostics[0];
    return { refusal: `syntax error at ${diagnostic.start}: ${ts.flattenDiagnosticMessageText(diagnostic.messageText, " ")}` };
  }
  const javascript = tsBlankSpace(source, (node) => {
    refusal ??= `unsupported ${ts.SyntaxKind[node.kind]} at ${node.pos}`;
  });
  return refusal ? { refusal } : { javascript };
}

// Tokens as their kind and exact text.
function tokenize(javascript) {
  const tokens = [];
  for (const token of acorn.tokenizer(javascript, { ecmaVersion: "latest", sourceType: "module", locations: true })) {
    tokens.push({ label: token.type.label, text: javascript.slice(token.start, token.end), loc: token.loc });
  }
  return tokens;
}

function describeToken(token) {
  return token ? `${token.label} ${JSON.stringify(token.text)} at ${token.loc.start.line}:${token.loc.start.column + 1}` : "end of input";
}

function firstDifference(mine, reference) {
  const a = tokenize(mine);
  const b = tokenize(reference);
  const length = Math.max(a.length, b.length);
  for (let i = 0; i < length; i++) {
    const x = a[i];
    const y = b[i];
    if (!x || !y || x.label !== y.label || x.text !== y.text) {
      return `ts-erase has ${describeToken(x)}, the reference ${describeToken(y)}`;
    }
  }
  return null;
}

let agreed = 0;
let refusedByBoth = 0;
const disagreements = [];
for (const file of files) {
  const source = fs.readFileSync(file, "utf8");
  const reference = referenceErase(source);
  const outputFile = path.join(outputRoot, file);
  const mine = fs.existsSync(outputFile) ? fs.readFileSync(outputFile, "utf8") : null;
  if (reference.refusal && mine === null) {
    refusedByBoth++;
    agreed++;
    continue;
  }
  if (reference.refusal) {
    disagreements.push(`${file}: only the reference refuses it (${reference.refusal})`);
    continue;
  }
  if (mine === null) {
    const line = eraserLog.split("\n").find((l) => l.startsWith(file + ":") || l.startsWith(file + " ")) ?? "";
    disagreements.push(`${file}: only ts-erase refuses it: ${line}`);
    continue;
  }
  let difference;
  try {
    difference = firstDifference(mine, reference.javascript);
  } catch (error) {
    difference = `the output cannot be tokenized: ${error.message}`;
  }
  if (difference) disagreements.push(`${file}: ${difference}`);
  else agreed++;
}

for (const line of disagreements) console.log(line);
console.log(`${agreed} of ${files.length} files agree (${refusedByBoth} refused by both), ${disagreements.length} disagree`);
process.exit(disagreements.length === 0 && files.length > 0 ? 0 : 1);
