// How the page draws each node type, and the payload each handler's event carries:
//   onClick, onPress, onDoubleClick, onClose, onSaved, onDismiss   null
//   onChange, onInput (input, editor, select, combobox)              the text or value
//   onChange (checkbox, switch)                                     true or false
//   onSubmit (input, editor: Enter / Ctrl+Enter)                    the text
//   onChange, onSelect (tabs)                                       the chosen tab's value
//   onToggle, onOpenChange (collapsible, popover, tree items)       the new open state
//   items.{i}.onClick, items.{i}.actions.{j}.onClick (list, tree)   null
//   onFocus, onBlur                                                 null
//   keys.{key} (any node with a keys object)                        { key }
//   drop.onDrop                                                     { files: [names], text }
//   onResize (split)                                                the first pane's share, 0 to 1
import { renderMarkdown } from "./markdown.js";

const SIZES = { none: 0, xs: 2, small: 6, sm: 6, medium: 12, md: 12, large: 20, lg: 20, xl: 32 };
const size = (v) => (typeof v === "number" ? `${v}px` : v in SIZES ? `${SIZES[v]}px` : String(v));
const COLORS = new Set([
  "background", "card", "muted", "subtle", "sidebar", "popover", "accent", "stage", "bubble", "foreground",
  "mutedForeground", "faint", "primary", "info", "success", "warning", "danger", "border", "hover", "tint",
]);
// A colour token ("danger", "danger/35") as CSS; anything else is taken as CSS already.
export function color(value) {
  if (typeof value !== "string") return "";
  const [name, alpha] = value.split("/");
  if (!COLORS.has(name)) return value;
  const base = `var(--${name})`;
  return alpha ? `color-mix(in srgb, ${base} ${Number(alpha)}%, transparent)` : base;
}

const h = (tag, className, text) => {
  const el = document.createElement(tag);
  if (className) el.className = className;
  if (text !== undefined) el.textContent = text;
  return el;
};
const str = (v) => (v === undefined || v === null ? "" : String(v));
const handles = (node, path) => node.props[path] === true || path.split(".").reduce((o, k) => o?.[k], node.props) === true;

// The layout props of a container, as CSS.
function layout(el, p) {
  const s = el.style;
  s.cssText = "";
  const set = (css, v) => {
    if (v !== undefined && v !== null) s[css] = v;
  };
  set("display", p.display);
  set("flexDirection", p.flexDirection);
  set("alignItems", p.alignItems === "start" || p.alignItems === "end" ? `flex-${p.alignItems}` : p.alignItems);
  const justify = { start: "flex-start", end: "flex-end", between: "space-between", center: "center" };
  set("justifyContent", justify[p.justifyContent] ?? p.justifyContent);
  if (p.gap !== undefined) s.gap = size(p.gap);
  if (p.padding !== undefined) s.padding = size(p.padding);
  if (p.paddingX !== undefined) s.paddingLeft = s.paddingRight = size(p.paddingX);
  if (p.paddingY !== undefined) s.paddingTop = s.paddingBottom = size(p.paddingY);
  for (const k of ["flexGrow", "flexShrink", "flexBasis", "flexWrap", "opacity", "position", "overflowX", "overflowY", "visibility"]) set(k, p[k] === undefined ? undefined : String(p[k]));
  for (const k of ["width", "height", "minWidth", "minHeight", "maxWidth", "maxHeight", "top", "bottom", "left", "right", "fontSize", "lineHeight"]) {
    if (p[k] !== undefined) s[k] = typeof p[k] === "number" && k !== "lineHeight" ? `${p[k]}px` : String(p[k]);
  }
  if (p.marginX === "auto") s.marginLeft = s.marginRight = "auto";
  if (p.background !== undefined) s.background = color(p.background);
  if (p.color !== undefined) s.color = color(p.color);
  if (p.borderRadius !== undefined) s.borderRadius = size(p.borderRadius === "md" ? 6 : p.borderRadius);
  if (p.border && typeof p.border === "object") s.border = `${p.border.width ?? 1}px solid ${color(p.border.color ?? "border")}`;
  if (p.cursor !== undefined) s.cursor = p.cursor;
  el.classList.toggle("hoverable", !!p.hover);
}

// Event wiring shared by every node: clicks, keys, focus, drops.
function wireCommon(node) {
  const el = node.el;
  el.onclick = null;
  el.ondblclick = null;
  if (handles(node, "onClick") || handles(node, "onPress")) {
    el.onclick = (e) => {
      if (node.props.stopPropagation) e.stopPropagation();
      if (handles(node, "onClick")) node.tree.send(node, "onClick", null);
      if (handles(node, "onPress")) node.tree.send(node, "onPress", null);
      // The innermost node that handles a click takes it.
      e.stopPropagation();
    };
  }
  if (handles(node, "onDoubleClick")) el.ondblclick = () => node.tree.send(node, "onDoubleClick", null);
  const keys = node.props.keys && typeof node.props.keys === "object" ? node.props.keys : null;
  // A node that listens to keys takes the keyboard when clicked or tabbed to.
  if (keys && el.tabIndex < 0) el.tabIndex = 0;
  el.onkeydown = keys
    ? (e) => {
        const name = e.key.toLowerCase();
        if (keys[name] === true) {
          e.preventDefault();
          node.tree.send(node, `keys.${name}`, { key: name });
        }
      }
    : null;
  el.onfocusin = handles(node, "onFocus") ? () => node.tree.send(node, "onFocus", null) : null;
  el.onfocusout = handles(node, "onBlur") ? () => node.tree.send(node, "onBlur", null) : null;
  const drop = node.props.drop && typeof node.props.drop === "object" && node.props.drop.onDrop === true;
  el.ondragover = drop ? (e) => e.preventDefault() : null;
  el.ondrop = drop
    ? (e) => {
        e.preventDefault();
        const files = [...(e.dataTransfer?.files ?? [])].map((f) => f.name);
        node.tree.send(node, "drop.onDrop", { files, text: e.dataTransfer?.getData("text/plain") ?? "" });
      }
    : null;
  if (typeof node.props.id === "string") el.dataset.id = node.props.id;
  if (node.props.title !== undefined && node.type !== "card" && node.type !== "panel" && node.type !== "collapsible") el.title = str(node.props.title);
}

const container = (tag, className) => ({
  make: () => {
    const el = h(tag, className);
    return { el, box: el };
  },
  draw: (node) => layout(node.el, node.props),
});

// A titled box whose children go below its head.
const framed = (className, head) => ({
  make: () => {
    const el = h("section", className);
    const top = h("header");
    const box = h("div", "body");
    el.append(top, box);
    return { el, box };
  },
  draw: (node) => {
    layout(node.box, node.props);
    node.el.firstChild.replaceChildren(...head(node.props));
    node.el.firstChild.hidden = node.el.firstChild.childNodes.length === 0;
  },
});

// A text field's value from the plugin, unless the user typed after what the plugin saw.
function drawValue(node, field, value) {
  if (node.lastSeq > node.tree.seen && document.activeElement === field) return;
  if (field.value !== str(value)) field.value = str(value);
}

function textField(tag) {
  return {
    make: (node) => {
      const el = h(tag === "textarea" ? "textarea" : "input", tag === "textarea" ? "editor" : "input");
      el.oninput = () => {
        if (handles(node, "onChange")) node.tree.send(node, "onChange", el.value);
        if (handles(node, "onInput")) node.tree.send(node, "onInput", el.value);
      };
      el.addEventListener("keydown", (e) => {
        const submit = tag === "textarea" ? e.key === "Enter" && (e.ctrlKey || e.metaKey) : e.key === "Enter";
        if (submit && handles(node, "onSubmit")) {
          e.preventDefault();
          node.tree.send(node, "onSubmit", el.value);
        }
      });
      return { el };
    },
    draw: (node) => {
      const p = node.props;
      if (node.el.tagName === "INPUT") node.el.type = p.password || p.type === "password" ? "password" : p.type === "number" ? "number" : "text";
      node.el.placeholder = str(p.placeholder);
      node.el.disabled = !!p.disabled;
      if (p.language) node.el.dataset.language = p.language;
      drawValue(node, node.el, p.value ?? p.text);
    },
  };
}

function toggle(className) {
  return {
    make: (node) => {
      const el = h("label", className);
      const box = h("input");
      box.type = "checkbox";
      box.onchange = () => handles(node, "onChange") && node.tree.send(node, "onChange", box.checked);
      el.append(box, h("span"));
      return { el };
    },
    draw: (node) => {
      const [box, label] = node.el.childNodes;
      box.checked = !!(node.props.checked ?? node.props.value);
      box.disabled = !!node.props.disabled;
      label.textContent = str(node.props.label);
    },
  };
}

// Options of a select, tabs or combobox: strings, or objects of value and label.
const optionsOf = (p) =>
  (Array.isArray(p.options) ? p.options : Array.isArray(p.tabs) ? p.tabs : Array.isArray(p.items) ? p.items : []).map((o) =>
    typeof o === "object" && o !== null ? { value: str(o.value ?? o.id ?? o.label), label: str(o.label ?? o.title ?? o.value ?? o.id), raw: o } : { value: str(o), label: str(o), raw: o },
  );

function listItems(node, items, path, depth) {
  const out = [];
  (Array.isArray(items) ? items : []).forEach((item, i) => {
    if (!item || typeof item !== "object") return;
    const at = `${path}.${i}`;
    const row = h("div", "list-item");
    row.style.paddingLeft = `${8 + depth * 16}px`;
    if (item.selected || item.active) row.classList.add("selected");
    const hasKids = Array.isArray(item.children) && item.children.length > 0;
    if (node.type === "tree") {
      const twist = h("span", "twist", hasKids ? (item.open || item.expanded ? "▾" : "▸") : "·");
      if (hasKids && item.onToggle === true) twist.onclick = (e) => {
        e.stopPropagation();
        node.tree.send(node, `${at}.onToggle`, !(item.open || item.expanded));
      };
      row.append(twist);
    }
    if (item.icon) row.append(h("span", "icon", iconText(item.icon)));
    const text = h("div", "item-text");
    text.append(h("div", "item-label", str(item.label ?? item.title ?? item.name ?? item.id)));
    if (item.detail || item.description) text.append(h("div", "item-detail", str(item.detail ?? item.description)));
    row.append(text);
    if (item.badge) row.append(h("span", "badge", str(item.badge)));
    for (const [j, action] of (Array.isArray(item.actions) ? item.actions : []).entries()) {
      if (!action) continue;
      const b = h("button", "action", str(action.label ?? action.title ?? iconText(action.icon) ?? "…"));
      if (action.onClick === true) b.onclick = (e) => {
        e.stopPropagation();
        node.tree.send(node, `${at}.actions.${j}.onClick`, null);
      };
      row.append(b);
    }
    if (item.onClick === true) {
      row.classList.add("clickable");
      row.onclick = () => node.tree.send(node, `${at}.onClick`, null);
    }
    out.push(row);
    if (hasKids && (node.type !== "tree" || item.open || item.expanded || item.onToggle !== true)) out.push(...listItems(node, item.children, `${at}.children`, depth + 1));
  });
  return out;
}

const ICONS = { check: "✓", close: "✕", x: "✕", plus: "+", minus: "−", search: "⌕", settings: "⚙", gear: "⚙", star: "★", warning: "⚠", info: "ℹ", error: "⛔", play: "▶", stop: "■", refresh: "↻", trash: "🗑", file: "📄", folder: "📁", edit: "✎", copy: "⧉", link: "🔗", chevronRight: "›", chevronDown: "⌄" };
function iconText(name) {
  return name === undefined || name === null ? undefined : ICONS[name] ?? `[${name}]`;
}

function drawCanvas(node) {
  const canvas = node.el;
  const p = node.props;
  canvas.width = Number(p.width) || 300;
  canvas.height = Number(p.height) || 150;
  const g = canvas.getContext("2d");
  g.clearRect(0, 0, canvas.width, canvas.height);
  for (const c of Array.isArray(p.commands) ? p.commands : []) {
    if (!c || typeof c !== "object") continue;
    const op = c.op ?? c.type ?? c.cmd;
    g.fillStyle = color(c.fill ?? c.color ?? "foreground") || "black";
    g.strokeStyle = color(c.stroke ?? c.color ?? "foreground") || "black";
    g.lineWidth = Number(c.width ?? c.lineWidth ?? 1);
    if (op === "rect" || op === "fillRect") {
      if (c.stroke && !c.fill) g.strokeRect(c.x, c.y, c.w ?? c.width, c.h ?? c.height);
      else g.fillRect(c.x, c.y, c.w ?? c.width, c.h ?? c.height);
    } else if (op === "line") {
      g.beginPath();
      g.moveTo(c.x1 ?? c.x, c.y1 ?? c.y);
      g.lineTo(c.x2, c.y2);
      g.stroke();
    } else if (op === "circle") {
      g.beginPath();
      g.arc(c.x ?? c.cx, c.y ?? c.cy, c.r ?? c.radius ?? 1, 0, Math.PI * 2);
      c.stroke && !c.fill ? g.stroke() : g.fill();
    } else if (op === "text") {
      g.font = `${c.size ?? 12}px sans-serif`;
      g.fillText(str(c.text), c.x, c.y);
    } else if (op === "path" && Array.isArray(c.points)) {
      g.beginPath();
      c.points.forEach(([x, y], i) => (i === 0 ? g.moveTo(x, y) : g.lineTo(x, y)));
      if (c.close) g.closePath();
      c.fill ? g.fill() : g.stroke();
    }
  }
}

const CALLOUT = framed("callout", (p) =>
  [p.icon ? h("span", "icon", iconText(p.icon)) : null, p.title !== undefined ? h("strong", "", str(p.title)) : null].filter(Boolean),
);

export const TYPES = {
  div: container("div", "div"),
  column: container("div", "div"),
  row: container("div", "div"),
  slot: container("div", "slot"),
  item: container("div", "item"),
  scroller: {
    make: () => {
      const el = h("div", "scroller");
      return { el, box: el };
    },
    draw: (node) => {
      layout(node.el, node.props);
      node.el.style.overflowY = "auto";
      if (node.props.followEnd) queueMicrotask(() => (node.el.scrollTop = node.el.scrollHeight));
    },
  },
  card: framed("card", (p) => [p.title !== undefined ? h("strong", "", str(p.title)) : null, p.subtitle !== undefined ? h("span", "muted", str(p.subtitle)) : null].filter(Boolean)),
  panel: framed("panel", (p) => (p.title !== undefined ? [h("strong", "", str(p.title))] : [])),
  setting: framed("setting", (p) => [p.label !== undefined || p.title !== undefined ? h("strong", "", str(p.label ?? p.title)) : null, p.description !== undefined ? h("span", "muted", str(p.description)) : null].filter(Boolean)),
  callout: {
    make: CALLOUT.make,
    draw(node) {
      CALLOUT.draw(node);
      node.el.dataset.tone = str(node.props.tone ?? node.props.variant ?? "info");
    },
  },
  collapsible: {
    make: (node) => {
      const el = h("details", "collapsible");
      const summary = h("summary");
      const box = h("div", "body");
      el.append(summary, box);
      el.ontoggle = () => {
        if (node.drawing || el.open === !!node.props.open) return;
        if (handles(node, "onToggle")) node.tree.send(node, "onToggle", el.open);
        if (handles(node, "onOpenChange")) node.tree.send(node, "onOpenChange", el.open);
      };
      return { el, box };
    },
    draw: (node) => {
      node.el.firstChild.textContent = str(node.props.title ?? node.props.label);
      layout(node.el.lastChild, node.props);
      node.drawing = true;
      if (node.props.open !== undefined) node.el.open = !!node.props.open;
      node.drawing = false;
    },
  },
  popover: {
    make: (node) => {
      const el = h("div", "popover");
      el.addEventListener("click", (e) => {
        if (node.children[0] && node.children[0].el.contains(e.target) && handles(node, "onOpenChange")) node.tree.send(node, "onOpenChange", !node.props.open);
      });
      return { el, box: el };
    },
    draw: (node) => {
      layout(node.el, node.props);
      node.el.classList.toggle("open", !!node.props.open);
    },
  },
  overlay: {
    make: (node) => {
      const el = h("div", "overlay");
      const box = h("div", "overlay-box");
      el.append(box);
      el.tabIndex = -1;
      el.addEventListener("keydown", (e) => {
        if (e.key === "Escape" && handles(node, "onClose")) node.tree.send(node, "onClose", null);
      });
      el.addEventListener("click", (e) => {
        if (e.target === el && handles(node, "onClose")) node.tree.send(node, "onClose", null);
      });
      return { el, box };
    },
    draw: (node) => {
      layout(node.el.firstChild, node.props);
      node.el.hidden = node.props.open === false;
    },
  },
  split: {
    make: (node) => {
      const el = h("div", "split");
      el.addEventListener("dblclick", (e) => {
        if (e.target.classList.contains("split-handle") && handles(node, "onResize")) node.tree.send(node, "onResize", 0.5);
      });
      return { el, box: el };
    },
    draw: (node) => {
      layout(node.el, node.props);
      node.el.classList.toggle("vertical", node.props.direction === "vertical" || node.props.vertical === true);
    },
    // A drag handle sits between the first two children.
    arrange: (node) => {
      node.el.querySelector(":scope > .split-handle")?.remove();
      if (node.children.length >= 2) node.el.insertBefore(h("div", "split-handle"), node.children[1].el);
    },
  },
  combobox: {
    make: (node) => {
      const el = h("div", "combobox");
      const field = h("input", "input");
      const list = h("datalist");
      list.id = `combo-${Math.random().toString(36).slice(2)}`;
      field.setAttribute("list", list.id);
      field.oninput = () => {
        if (handles(node, "onChange")) node.tree.send(node, "onChange", field.value);
        if (handles(node, "onInput")) node.tree.send(node, "onInput", field.value);
        if (handles(node, "onSelect") && optionsOf(node.props).some((o) => o.value === field.value)) node.tree.send(node, "onSelect", field.value);
      };
      const box = h("div", "combo-items");
      el.append(field, list, box);
      return { el, box };
    },
    draw: (node) => {
      const [field, list] = node.el.childNodes;
      field.placeholder = str(node.props.placeholder);
      drawValue(node, field, node.props.value);
      list.replaceChildren(...optionsOf(node.props).map((o) => Object.assign(h("option"), { value: o.value, label: o.label })));
    },
  },
  text: {
    make: () => ({ el: h("span", "text") }),
    draw: (node) => {
      const p = node.props;
      node.el.textContent = str(p.text);
      node.el.className = `text ${p.style ? `text-${p.style}` : ""}`;
      if (p.style === "heading") node.el.setAttribute("role", "heading");
      if (p.color || p.tone) node.el.style.color = color(p.color ?? p.tone);
      if (p.weight === "bold" || p.bold) node.el.style.fontWeight = "600";
    },
  },
  markdown: { make: () => ({ el: h("div", "markdown") }), draw: (node) => renderMarkdown(node.el, str(node.props.text)) },
  code: {
    make: () => {
      const el = h("pre", "code");
      el.append(h("code"));
      return { el };
    },
    draw: (node) => {
      node.el.firstChild.textContent = str(node.props.text);
      node.el.dataset.language = str(node.props.language);
    },
  },
  diff: {
    make: () => ({ el: h("pre", "diff") }),
    draw: (node) => {
      const p = node.props;
      const text = str(p.diff ?? p.patch ?? p.text);
      const lines = text.split("\n").map((line) => h("div", line.startsWith("+") && !line.startsWith("+++") ? "add" : line.startsWith("-") && !line.startsWith("---") ? "del" : line.startsWith("@@") ? "hunk" : "", line || " "));
      const head = p.path ? [h("div", "diff-path", str(p.path))] : [];
      if (!text && (p.before !== undefined || p.after !== undefined)) {
        lines.splice(0, lines.length, ...str(p.before).split("\n").map((l) => h("div", "del", `-${l}`)), ...str(p.after).split("\n").map((l) => h("div", "add", `+${l}`)));
      }
      node.el.replaceChildren(...head, ...lines);
    },
  },
  icon: { make: () => ({ el: h("span", "icon") }), draw: (node) => (node.el.textContent = iconText(node.props.name) ?? "") },
  image: {
    make: () => ({ el: h("img", "image") }),
    draw: (node) => {
      const p = node.props;
      node.el.alt = str(p.alt ?? p.name ?? p.path ?? p.id);
      if (p.path) node.el.src = `/file?path=${encodeURIComponent(p.path)}`;
      else if (p.src && /^data:image\//.test(p.src)) node.el.src = p.src;
      else node.el.removeAttribute("src");
      if (p.width) node.el.width = Number(p.width);
      if (p.height) node.el.height = Number(p.height);
    },
  },
  button: {
    make: () => ({ el: h("button", "button") }),
    draw: (node) => {
      const p = node.props;
      node.el.textContent = str(p.label ?? p.text ?? iconText(p.icon) ?? "");
      node.el.disabled = !!p.disabled;
      node.el.dataset.variant = str(p.variant);
    },
  },
  input: textField("input"),
  editor: textField("textarea"),
  checkbox: toggle("checkbox"),
  switch: toggle("switch"),
  select: {
    make: (node) => {
      const el = h("select", "select");
      el.onchange = () => handles(node, "onChange") && node.tree.send(node, "onChange", el.value);
      return { el };
    },
    draw: (node) => {
      const options = optionsOf(node.props);
      node.el.replaceChildren(...options.map((o) => Object.assign(h("option", "", o.label), { value: o.value })));
      if (node.props.placeholder !== undefined && node.props.value === undefined) node.el.prepend(Object.assign(h("option", "", str(node.props.placeholder)), { value: "", selected: true }));
      else node.el.value = str(node.props.value);
      node.el.disabled = !!node.props.disabled;
    },
  },
  badge: {
    make: () => ({ el: h("span", "badge") }),
    draw: (node) => {
      node.el.textContent = str(node.props.text);
      node.el.dataset.variant = str(node.props.variant);
    },
  },
  list: { make: () => ({ el: h("div", "list") }), draw: (node) => node.el.replaceChildren(...listItems(node, node.props.items, "items", 0)) },
  tree: { make: () => ({ el: h("div", "list tree") }), draw: (node) => node.el.replaceChildren(...listItems(node, node.props.items, "items", 0)) },
  tabs: {
    make: () => ({ el: h("div", "tabs") }),
    draw: (node) => {
      const selected = str(node.props.value ?? node.props.selected ?? node.props.active);
      node.el.replaceChildren(
        ...optionsOf(node.props).map((o) => {
          const b = h("button", o.value === selected ? "tab selected" : "tab", o.label);
          b.onclick = () => {
            if (handles(node, "onChange")) node.tree.send(node, "onChange", o.value);
            if (handles(node, "onSelect")) node.tree.send(node, "onSelect", o.value);
          };
          return b;
        }),
      );
    },
  },
  progress: {
    make: () => ({ el: h("progress", "progress") }),
    draw: (node) => {
      const p = node.props;
      if (p.value === undefined || p.value === null) node.el.removeAttribute("value");
      else {
        node.el.max = Number(p.max ?? (p.value > 1 ? 100 : 1));
        node.el.value = Number(p.value);
      }
    },
  },
  view: {
    make: () => ({ el: h("div", "nested-view") }),
    draw: (node) => {
      const id = Number(node.props.view ?? node.props.id);
      node.el.dataset.view = String(id);
      node.el.textContent = `view ${id}`;
      node.tree.kernel.nest?.(id, node.el);
    },
  },
  divider: { make: () => ({ el: h("hr", "divider") }) },
  spacer: { make: () => ({ el: h("div", "spacer") }) },
  spinner: { make: () => ({ el: h("span", "spinner") }) },
  empty: { make: () => ({ el: h("div", "empty") }), draw: (node) => (node.el.textContent = str(node.props.text)) },
  terminal: {
    make: () => ({ el: h("pre", "terminal") }),
    draw: (node) => (node.el.textContent = `terminal ${str(node.props.terminal)}: the application draws its terminals; the development host has none`),
  },
  plugin_panel: {
    make: () => ({ el: h("div", "placeholder") }),
    draw: (node) => (node.el.textContent = `plugin panel ${str(node.props.plugin ?? node.props.id)}: drawn by the application`),
  },
  security_card: {
    make: () => ({ el: h("div", "placeholder security") }),
    draw: (node) => (node.el.textContent = `the application's own ${str(node.props.kind)} card for ${str(node.props.id)}${node.props.chatId ? ` in chat ${node.props.chatId}` : ""}`),
  },
  secret_input: {
    make: (node) => {
      const el = h("form", "secret");
      const field = h("input", "input");
      field.type = "password";
      const save = h("button", "button", "Save");
      save.type = "submit";
      el.append(field, save);
      el.onsubmit = async (e) => {
        e.preventDefault();
        await node.tree.kernel.saveSecret(str(node.props.setting ?? node.props.id), field.value);
        field.value = "";
        field.placeholder = "saved";
        if (handles(node, "onSaved")) node.tree.send(node, "onSaved", null);
      };
      return { el };
    },
    draw: (node) => (node.el.firstChild.placeholder = str(node.props.placeholder)),
  },
  tool_view: {
    make: () => ({ el: h("div", "nested-view tool-view") }),
    draw: (node) => node.tree.kernel.toolView?.(node.props, node.el),
  },
  canvas: { make: () => ({ el: h("canvas", "canvas") }), draw: drawCanvas },
  unknown: { make: () => ({ el: h("div", "empty") }), draw: (node) => (node.el.textContent = `(a ${node.type} node the page does not draw)`) },
};

export function drawProps(node) {
  const kind = TYPES[node.type] ?? TYPES.unknown;
  kind.draw?.(node);
  wireCommon(node);
}
