// A small Markdown drawer for "markdown" nodes: headings, paragraphs, lists, quotes, fenced
// code, inline code, emphasis and links. Text is never parsed as HTML.
const el = (tag, className) => {
  const e = document.createElement(tag);
  if (className) e.className = className;
  return e;
};

function inline(parent, text) {
  const pattern = /(`[^`]+`)|(\*\*[^*]+\*\*)|(\*[^*]+\*|_[^_]+_)|(\[[^\]]+\]\([^)\s]+\))/g;
  let last = 0;
  for (const m of text.matchAll(pattern)) {
    if (m.index > last) parent.append(text.slice(last, m.index));
    const t = m[0];
    let node;
    if (m[1]) (node = el("code")).textContent = t.slice(1, -1);
    else if (m[2]) (node = el("strong")).textContent = t.slice(2, -2);
    else if (m[3]) (node = el("em")).textContent = t.slice(1, -1);
    else {
      const [, label, href] = /^\[([^\]]+)\]\(([^)\s]+)\)$/.exec(t);
      node = el("a");
      node.textContent = label;
      if (/^(https?:|mailto:)/i.test(href)) {
        node.href = href;
        node.target = "_blank";
        node.rel = "noreferrer noopener";
      }
    }
    parent.append(node);
    last = m.index + t.length;
  }
  if (last < text.length) parent.append(text.slice(last));
}

export function renderMarkdown(root, text) {
  root.replaceChildren();
  const lines = text.replace(/\r\n/g, "\n").split("\n");
  let para = null;
  let list = null;
  const close = () => {
    para = null;
    list = null;
  };
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    const fence = /^```(\S*)/.exec(line);
    if (fence) {
      close();
      const pre = el("pre", "code");
      const code = el("code");
      const body = [];
      while (++i < lines.length && !lines[i].startsWith("```")) body.push(lines[i]);
      code.textContent = body.join("\n");
      pre.dataset.language = fence[1];
      pre.append(code);
      root.append(pre);
      continue;
    }
    const heading = /^(#{1,6})\s+(.*)$/.exec(line);
    const item = /^\s*(?:[-*+]|(\d+)\.)\s+(.*)$/.exec(line);
    if (line.trim() === "") close();
    else if (heading) {
      close();
      const hd = el(`h${Math.min(6, heading[1].length + 2)}`);
      inline(hd, heading[2]);
      root.append(hd);
    } else if (item) {
      para = null;
      if (!list) root.append((list = el(item[1] ? "ol" : "ul")));
      const li = el("li");
      inline(li, item[2]);
      list.append(li);
    } else if (line.startsWith(">")) {
      close();
      const q = el("blockquote");
      inline(q, line.replace(/^>\s?/, ""));
      root.append(q);
    } else {
      list = null;
      if (!para) root.append((para = el("p")));
      else para.append(" ");
      inline(para, line);
    }
  }
}
