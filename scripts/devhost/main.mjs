// The development host: runs one plugin folder live in the host binary and serves a page on
// 127.0.0.1 that draws its views, runs its contributions and shows what it says and asks.
//   node scripts/devhost/main.mjs --binary PATH PLUGIN_FOLDER [--workspace DIR] [--grant G ...]
//     [--settings FILE] [--scratch DIR] [--port N] [--no-watch]
import { mkdirSync, readFileSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { readPluginFolder } from "./plugin_folder.mjs";
import { Session } from "./session.mjs";

const USAGE =
  "usage: scripts/dev PLUGIN_FOLDER [--workspace DIR] [--grant G ...] [--settings FILE] [--scratch DIR] [--port N] [--no-watch]";

function parseArgs(argv) {
  const options = { grants: [], port: 4710, watch: true };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) throw new Error(`${arg} needs a value`);
      return argv[++i];
    };
    if (arg === "--binary") options.binary = value();
    else if (arg === "--workspace") options.workspace = resolve(value());
    else if (arg === "--grant") options.grants.push(value());
    else if (arg === "--settings") options.settingsFile = resolve(value());
    else if (arg === "--scratch") options.scratch = resolve(value());
    else if (arg === "--port") options.port = Number(value());
    else if (arg === "--no-watch") options.watch = false;
    else if (arg === "--help" || arg === "-h") throw new Error("");
    else if (arg.startsWith("--")) throw new Error(`unknown option ${arg}`);
    else if (options.folder === undefined) options.folder = resolve(arg);
    else throw new Error(`one plugin folder only, not also ${arg}`);
  }
  if (!options.binary) throw new Error("--binary names the host binary");
  if (!options.folder) throw new Error("which plugin folder?");
  if (!statSync(options.folder, { throwIfNoEntry: false })?.isDirectory()) throw new Error(`${options.folder} is not a folder`);
  if (options.workspace && !statSync(options.workspace, { throwIfNoEntry: false })?.isDirectory()) {
    throw new Error(`the workspace ${options.workspace} is not a folder`);
  }
  if (!Number.isInteger(options.port) || options.port < 0 || options.port > 65535) throw new Error("--port takes 0 to 65535");
  return options;
}

let options;
try {
  options = parseArgs(process.argv.slice(2));
} catch (error) {
  if (error.message) console.error(`dev: ${error.message}`);
  console.error(USAGE);
  process.exit(64);
}

const scratch = options.scratch ?? join(tmpdir(), "quorvalent-dev", readPluginFolder(options.folder).name);
mkdirSync(scratch, { recursive: true });
const session = new Session({
  binary: options.binary,
  folder: options.folder,
  workspace: options.workspace ?? null,
  grants: options.grants,
  settingsFile: options.settingsFile ?? null,
  // The default scratch folder is kept between runs, so storage and settings survive them.
  scratch,
});

const PAGE = join(dirname(fileURLToPath(import.meta.url)), "page");
const ASSETS = {
  "/": ["index.html", "text/html; charset=utf-8"],
  "/kernel.js": ["kernel.js", "text/javascript; charset=utf-8"],
  "/elements.js": ["elements.js", "text/javascript; charset=utf-8"],
  "/markdown.js": ["markdown.js", "text/javascript; charset=utf-8"],
  "/page.js": ["page.js", "text/javascript; charset=utf-8"],
  "/style.css": ["style.css", "text/css; charset=utf-8"],
};

function readBody(req) {
  return new Promise((done, fail) => {
    const chunks = [];
    let size = 0;
    req.on("data", (c) => {
      size += c.length;
      if (size > 16 * 1024 * 1024) req.destroy(new Error("a request body over 16 MiB"));
      else chunks.push(c);
    });
    req.on("end", () => done(Buffer.concat(chunks).toString("utf8")));
    req.on("error", fail);
  });
}

const json = (res, status, value) => {
  res.writeHead(status, { "content-type": "application/json", "cache-control": "no-store" });
  res.end(JSON.stringify(value));
};

// The page's calls. Only the page this server serves may make them: the host name must be
// ours (no other name resolving to this address) and a cross-site origin is refused.
const ACTIONS = {
  event: (b) => session.viewEvent(b),
  resync: (b) => {
    session.notifyPlugin("ui/resync", { view: b.view });
    return {};
  },
  request: (b) => session.ask(String(b.method), b.params ?? {}),
  notify: (b) => {
    session.notifyPlugin(String(b.method), b.params ?? {});
    return {};
  },
  tool_render: (b) => session.drawToolCall(String(b.key), b.call ?? {}),
  tool_release: (b) => session.releaseToolCall(String(b.key)),
  app_state: (b) => {
    session.applyAppPatch(b.patch ?? {});
    return {};
  },
  secret: (b) => {
    session.app.saveSecret(String(b.setting), String(b.value ?? ""));
    return {};
  },
  reload: () => {
    session.reload("reload asked on the page");
    return {};
  },
};

// The page is served over plain HTTP on the loopback interface only; this is its origin.
const PAGE_SCHEME = "http:";
const originOf = (hostAndPort) => `${PAGE_SCHEME}//${hostAndPort}`;

const server = createServer(async (req, res) => {
  const address = server.address();
  const own = `127.0.0.1:${address.port}`;
  if (req.headers.host !== own && req.headers.host !== `localhost:${address.port}`) return json(res, 421, { error: "not this host" });
  const url = new URL(req.url, originOf(own));
  if (req.method === "GET" && url.pathname in ASSETS) {
    const [file, type] = ASSETS[url.pathname];
    res.writeHead(200, { "content-type": type, "cache-control": "no-store" });
    return res.end(readFileSync(join(PAGE, file)));
  }
  if (req.method === "GET" && url.pathname === "/favicon.ico") {
    res.writeHead(204);
    return res.end();
  }
  if (req.method === "GET" && url.pathname === "/events") {
    res.writeHead(200, { "content-type": "text/event-stream", "cache-control": "no-store", connection: "keep-alive" });
    const send = (event) => res.write(`data: ${JSON.stringify(event)}\n\n`);
    send({ type: "state", state: session.snapshot() });
    send({ type: "history", entries: session.log });
    const off = session.subscribe(send);
    req.on("close", off);
    return;
  }
  if (req.method === "GET" && url.pathname === "/file") {
    try {
      const path = session.app.checkedPath("fs.read", url.searchParams.get("path") ?? "");
      res.writeHead(200, { "cache-control": "no-store" });
      return res.end(readFileSync(path));
    } catch (error) {
      return json(res, 404, { error: error.message });
    }
  }
  const action = req.method === "POST" && url.pathname.startsWith("/api/") ? ACTIONS[url.pathname.slice(5)] : undefined;
  if (action === undefined) return json(res, 404, { error: `nothing at ${req.method} ${url.pathname}` });
  const origin = req.headers.origin;
  if ((origin !== undefined && origin !== originOf(own) && origin !== originOf(`localhost:${address.port}`)) ||
      !String(req.headers["content-type"] ?? "").startsWith("application/json")) {
    return json(res, 403, { error: "only the development page may ask" });
  }
  try {
    const body = JSON.parse((await readBody(req)) || "{}");
    json(res, 200, (await action(body)) ?? {});
  } catch (error) {
    json(res, 400, { error: error.message });
  }
});

function listen(port) {
  server.once("error", (error) => {
    // The usual port is taken (another dev host runs): any free one does.
    if (error.code === "EADDRINUSE" && port !== 0) listen(0);
    else {
      console.error(`dev: cannot listen on 127.0.0.1:${port}: ${error.message}`);
      process.exit(74);
    }
  });
  server.listen(port, "127.0.0.1", () => {
    const { port: bound } = server.address();
    console.log(`dev: ${session.name} from ${options.folder}`);
    console.log(`dev: scratch folder ${session.app.scratch}`);
    console.log(`dev: page at ${originOf(`127.0.0.1:${bound}`)}/`);
  });
}

session.exited = (code) => {
  if (stopping) process.exit(code === 0 ? 0 : 1);
};
let stopping = false;
function stop() {
  if (stopping) return;
  stopping = true;
  session.close();
  server.close();
  for (const s of connections) s.destroy();
  if (!session.host || session.host.ended) process.exit(0);
}
const connections = new Set();
server.on("connection", (s) => {
  connections.add(s);
  s.on("close", () => connections.delete(s));
});
process.on("SIGINT", stop);
process.on("SIGTERM", stop);

session.start();
if (options.watch) session.watchFolder();
listen(options.port);
