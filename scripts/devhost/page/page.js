// The development page: follows the host through server-sent events, draws the plugin's views
// with the kernel, lists its contributions with a way to run each, and shows the log live.
import { Kernel } from "./kernel.js";

const $ = (id) => document.getElementById(id);
const h = (tag, className, text) => {
  const el = document.createElement(tag);
  if (className) el.className = className;
  if (text !== undefined) el.textContent = text;
  return el;
};

async function post(action, body) {
  const response = await fetch(`/api/${action}`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify(body ?? {}),
  });
  const answer = await response.json();
  if (!response.ok) throw new Error(answer.error ?? `${action} failed`);
  return answer;
}

const resyncAsked = new Set();
function resync(view) {
  if (resyncAsked.has(view)) return;
  resyncAsked.add(view);
  post("resync", { view }).catch(() => {});
}

const kernel = new Kernel({
  post: (action, body) => post(action, body).catch((e) => console.error(e)),
  onLost: (view) => resync(view),
});
kernel.saveSecret = (setting, value) => post("secret", { setting, value });
kernel.toolView = (props, el) => {
  const call = props.call ?? {};
  el.textContent = `tool call ${call.name ?? call.id ?? ""}: drawn under Tool calls`;
  post("tool_render", { key: `inline:${props.id ?? call.id ?? ""}`, call }).catch(() => {});
};

// A view drawn inside another: this plugin's views have their own cards; a view of another
// plugin is one the development host does not run.
kernel.nest = (id, el) => {
  el.textContent = (state?.views ?? []).some((v) => v.id === id)
    ? `view ${id}: drawn in its own card`
    : `view ${id}: another plugin's view, which the development host does not run`;
};

let state = null;

// --- views -------------------------------------------------------------------------------------

function viewCard(id, label, extra) {
  const card = h("section", "view-card");
  card.dataset.viewId = String(id);
  const head = h("header");
  head.append(h("span", "", label), h("span", "muted", `view ${id}`));
  if (extra) head.append(extra);
  const mount = h("div", "view-mount");
  card.append(head, mount);
  return { card, mount };
}

// Places the cards of the views in `list` under `parent`, keeping the cards (and the trees)
// of views that stay.
function placeViews(parent, list, label, extra) {
  const wanted = new Set(list.map((v) => v.id));
  for (const card of [...parent.querySelectorAll(":scope > .view-card")]) {
    const id = Number(card.dataset.viewId);
    if (!wanted.has(id)) {
      card.remove();
      kernel.drop(id);
      resyncAsked.delete(id);
    }
  }
  for (const v of list) {
    let card = parent.querySelector(`:scope > .view-card[data-view-id="${v.id}"]`);
    if (!card) {
      const made = viewCard(v.id, label(v), extra?.(v));
      card = made.card;
      parent.append(card);
      const tree = kernel.tree(v.id, made.mount);
      if (!tree.ready) resync(v.id);
    } else {
      card.querySelector("header > span").textContent = label(v);
    }
  }
}

function drawViews() {
  const views = state.views ?? [];
  $("no-views").hidden = views.length > 0;
  placeViews($("views"), views, (v) => [v.slot, v.title].filter(Boolean).join(" · "));
  const tools = (state.toolViews ?? []).map((t) => ({ ...t, id: t.view }));
  $("tool-calls-title").hidden = tools.length === 0;
  placeViews($("tool-views"), tools, (t) => `${t.call?.name ?? t.call?.kind ?? "tool"} call, key ${t.key}`, (t) => {
    const b = h("button", "release", "Release");
    b.onclick = () => post("tool_release", { key: t.key });
    return b;
  });
}

function onPatch(patch) {
  resyncAsked.delete(patch.view);
  if (kernel.patch(patch)) return;
  // A view the page lists nowhere yet (its registry comes next): a whole tree is kept aside
  // until its card is made; a change to a tree the page never had asks for the whole tree.
  const tree = kernel.tree(patch.view, h("div", "view-mount"));
  if (patch.reset) kernel.patch(patch);
  else resync(patch.view);
  void tree;
}

// --- contributions -------------------------------------------------------------------------------

function result(el, answer) {
  el.hidden = false;
  el.className = answer.error ? "result error" : "result";
  el.textContent = answer.error ? `error ${answer.error.code}: ${answer.error.message}` : JSON.stringify(answer.result, null, 2);
}

function jsonOf(text, fallback) {
  if (text.trim() === "") return fallback;
  return JSON.parse(text);
}

function runner(parts, run) {
  const wrap = h("div", "contribution");
  const out = h("pre", "result");
  out.hidden = true;
  const go = async (...args) => {
    try {
      result(out, await run(...args));
    } catch (error) {
      result(out, { error: { code: "page", message: error.message } });
    }
  };
  wrap.append(...parts(go, out));
  wrap.append(out);
  return wrap;
}

const request = (method, params) => post("request", { method, params });

const SECTIONS = [
  ["commands", "Commands", (c) =>
    runner((go) => {
      const row = h("div", "row");
      const b = h("button", "", "Run");
      b.onclick = () => go();
      row.append(h("span", "name", c.title ?? c.id), h("span", "muted", c.id), b);
      return [row];
    }, () => request("ui/run_command", { id: c.id }))],
  ["slash", "Slash commands", (c) =>
    runner((go) => {
      const row = h("div", "row");
      const input = h("input");
      input.type = "text";
      input.placeholder = c.inputHint ?? "input";
      const b = h("button", "", "Run");
      b.onclick = () => go(input.value);
      row.append(h("span", "name", `/${c.name}`), input, b);
      return [row, c.description ? h("div", "muted", c.description) : ""];
    }, (input) => request("ui/run_slash", { name: c.name, input, context: {} }))],
  ["providers", "Palette modes", (p) =>
    runner((go, out) => {
      const row = h("div", "row");
      const input = h("input");
      input.type = "text";
      input.placeholder = `${p.prefix ?? ""} search`;
      const b = h("button", "", "Search");
      const items = h("div", "list");
      b.onclick = async () => {
        const answer = await request("ui/palette_search", { id: p.id, query: input.value });
        items.replaceChildren(
          ...(answer.result?.items ?? []).map((item) => {
            const it = h("div", "list-item clickable", item.label ?? item.title ?? JSON.stringify(item));
            it.onclick = () => go(item);
            return it;
          }),
        );
        if (answer.error) result(out, answer);
      };
      row.append(h("span", "name", p.title ?? p.id), h("span", "muted", p.prefix ?? ""), input, b);
      return [row, items];
    }, (item) => request("ui/palette_run", { id: p.id, item }))],
  ["renderers", "Tool renderers", (r) =>
    runner((go) => {
      const row = h("div", "row");
      const input = h("textarea");
      const call = { id: "call-1", name: r.name ?? "tool", kind: r.kind ?? undefined, status: "running", input: {} };
      input.value = JSON.stringify(call);
      const b = h("button", "", "Draw a call");
      b.onclick = () => go(input.value);
      row.append(h("span", "name", r.name ?? `kind ${r.kind}`), b);
      return [row, input];
    }, (text) => {
      const call = jsonOf(text, {});
      return post("tool_render", { key: `call:${call.id ?? "1"}`, call });
    })],
  ["tools", "Tools", (t) =>
    runner((go) => {
      const row = h("div", "row");
      const input = h("textarea");
      input.placeholder = "input as JSON";
      input.value = "{}";
      const b = h("button", "", "Call");
      b.onclick = () => go(input.value);
      row.append(h("span", "name", t.title ?? t.name), h("span", "muted", t.name), b);
      return [row, t.description ? h("div", "muted", t.description) : "", input];
    }, (text) =>
      request("tool/call", {
        name: t.name,
        input: jsonOf(text, {}),
        context: { chatId: "dev-chat", workspaceId: state.appState?.workspaceId, agentId: "dev", callId: `dev-${Date.now()}` },
      }))],
  ["agents", "Agents", (a) =>
    runner((go) => {
      const row = h("div", "row");
      const method = h("input");
      method.type = "text";
      method.value = "new_session";
      const params = h("textarea");
      params.value = "{}";
      const b = h("button", "", "Send");
      b.onclick = () => go(method.value, params.value);
      row.append(h("span", "name", a.name ?? a.id), h("span", "muted", "agent/"), method, b);
      return [row, a.description ? h("div", "muted", a.description) : "", params];
    }, (method, text) => request(`agent/${method}`, { agentId: a.id, ...jsonOf(text, {}) }))],
  ["services", "Services", (s) =>
    runner((go) => {
      const row = h("div", "row");
      const method = h("select");
      for (const m of Object.keys(s.methods ?? {})) method.append(Object.assign(h("option", "", m), { value: m }));
      const params = h("textarea");
      params.value = "{}";
      const b = h("button", "", "Call");
      b.onclick = () => go(method.value, params.value);
      row.append(h("span", "name", s.name), h("span", "muted", s.version ?? ""), method, b);
      return [row, params];
    }, (method, text) =>
      request("services/call", { name: s.name, method, params: jsonOf(text, {}), caller: { plugin: "dev-host", id: "dev.host" } }))],
  ["mentions", "Mentions", (m) => {
    const d = h("div", "contribution");
    d.append(h("span", "name", `@${m.token}`), " ", h("span", "muted", [m.label, m.detail].filter(Boolean).join(" · ")));
    return d;
  }],
];

const drawnSections = new Map();
function drawContributions() {
  const aside = $("contributions");
  for (const [key, title, draw] of SECTIONS) {
    const list = state[key] ?? [];
    const signature = JSON.stringify(list);
    let section = drawnSections.get(key);
    if (section && section.signature === signature) continue;
    if (!section) {
      section = { el: h("section") };
      section.el.id = `section-${key}`;
      drawnSections.set(key, section);
      aside.append(section.el);
    }
    section.signature = signature;
    section.el.hidden = list.length === 0;
    section.el.replaceChildren(h("h2", "", title), ...list.map(draw));
  }
  drawExtras(aside);
}

// Context keys, the application state and a host event to send.
function drawExtras(aside) {
  let extras = $("section-extras");
  if (!extras) {
    extras = h("section");
    extras.id = "section-extras";
    const row = h("div", "row");
    const name = h("input");
    name.type = "text";
    name.value = "workspace_changed";
    const b = h("button", "", "Send host event");
    b.onclick = () => post("notify", { method: "host/event", params: { event: name.value } });
    row.append(name, b);
    const info = h("pre", "result");
    info.id = "app-info";
    extras.append(h("h2", "", "Application"), row, info);
    aside.append(extras);
  }
  $("app-info").textContent = JSON.stringify(
    { appState: state.appState, contextKeys: state.contextKeys, grants: state.grants },
    null,
    1,
  );
}

// --- status and log ------------------------------------------------------------------------------

function drawStatus() {
  $("plugin-name").textContent = state.plugin;
  document.title = `${state.plugin}: plugin development host`;
  const s = state.status;
  $("status").dataset.state = s.state;
  $("status").textContent = s.state;
  const problem = s.error ?? (s.stop ? `stopped (${s.stop.reason}): ${s.stop.message}` : null);
  $("problem").hidden = problem === null;
  $("problem").textContent = problem ?? "";
}

const QUIET = new Set(["patch", "registry", "ask", "answered", "tell", "hello"]);
const logLine = (e) => {
  switch (e.kind) {
    case "log": return `${e.level}: ${e.text}`;
    case "request": return `→ host request ${e.id} ${e.method} ${e.params}`;
    case "answer": return e.error ? `← answer ${e.id} ${e.method}: error ${e.error.code} ${e.error.message}` : `← answer ${e.id} ${e.method}: ${e.result}`;
    case "loaded": return e.error === null ? "loaded" : `load failed: ${e.error}`;
    case "stopped": return `stopped (${e.reason}): ${e.text}`;
    case "notice": return `notice ${e.level}: ${e.text}`;
    case "patch": return `ui/patch view ${e.view}: ${e.ops} operations${e.reset ? ", reset" : ""}, seen ${e.seen}`;
    case "registry": return `${e.method}: ${e.count}`;
    case "ask": return `asked ${e.id} ${e.method} ${e.params}`;
    case "answered": return e.error ? `answered ${e.id}: error ${e.error.code} ${e.error.message}` : `answered ${e.id}: ${e.result}`;
    case "tell": return `told ${e.method} ${e.params}`;
    case "notification": return `${e.method} ${e.params}`;
    case "app_state": return `app state ${e.params}`;
    default: return e.text ?? JSON.stringify(e);
  }
};

function addLog(entry) {
  const log = $("log");
  const row = h("div", `entry kind-${entry.kind}${entry.level ? ` level-${entry.level}` : ""}`, logLine(entry));
  if (entry.kind === "loaded" && entry.error !== null) row.classList.add("failed");
  if (QUIET.has(entry.kind)) row.classList.add("quiet");
  row.dataset.kind = entry.kind;
  const atEnd = log.scrollTop + log.clientHeight >= log.scrollHeight - 4;
  log.append(row);
  while (log.childElementCount > 1500) log.firstElementChild.remove();
  if (atEnd) log.scrollTop = log.scrollHeight;
}

// --- the stream of events ------------------------------------------------------------------------

function connect() {
  const source = new EventSource("/events");
  source.onopen = () => ($("connection").textContent = "");
  source.onerror = () => ($("connection").textContent = "reconnecting to the development host…");
  source.onmessage = (message) => {
    const event = JSON.parse(message.data);
    if (event.type === "state") {
      state = event.state;
      kernel.saw(state.lastSeq);
      drawStatus();
      drawViews();
      drawContributions();
      document.body.dataset.loads = String(state.loads);
    } else if (event.type === "history") {
      // A new connection: whatever this page drew before may be stale.
      $("log").replaceChildren();
      for (const e of event.entries) addLog(e);
      resyncAsked.clear();
      for (const [view, tree] of kernel.trees) {
        tree.clear();
        resync(view);
      }
    } else if (event.type === "patch") onPatch(event.patch);
    else if (event.type === "log") addLog(event.entry);
    else if (event.type === "seq") kernel.saw(event.seq);
    else if (event.type === "focus") document.querySelector(`[data-id="${CSS.escape(String(event.id))}"]`)?.focus();
  };
}

$("reload").onclick = () => post("reload");
$("log-all").onchange = (e) => $("log").classList.toggle("all", e.target.checked);
connect();
