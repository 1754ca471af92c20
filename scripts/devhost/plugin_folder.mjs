// A plugin folder as the load frame carries it: every text file under its relative path.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { basename, join, relative, resolve } from "node:path";

const ENTRIES = ["main.ts", "main.js", "index.ts", "index.js"];
// Folders an author keeps beside the code that are never the plugin's modules.
const SKIPPED = new Set(["node_modules", ".git"]);

// Whether a path under the folder belongs to the plugin (a change to it reloads it).
export function isPluginPath(rel) {
  return !rel.split(/[\\/]/).some((part) => SKIPPED.has(part) || part.startsWith("."));
}

function filesOf(root, dir, out) {
  for (const name of readdirSync(dir).sort()) {
    const path = join(dir, name);
    const rel = relative(root, path).split("\\").join("/");
    if (!isPluginPath(rel)) continue;
    const info = statSync(path);
    if (info.isDirectory()) filesOf(root, path, out);
    else if (info.isFile()) {
      const bytes = readFileSync(path);
      // Modules and data are text; a binary file (an image, say) is not the plugin's code.
      if (!bytes.includes(0)) out[rel] = bytes.toString("utf8");
    }
  }
  return out;
}

export function readPluginFolder(folder) {
  const root = resolve(folder);
  const files = filesOf(root, root, {});
  const entry = ENTRIES.find((f) => f in files);
  const name = basename(root).replace(/[^A-Za-z0-9_.-]/g, "-") || "plugin";
  return { root, name, files, entry };
}
