// The page's UI kernel: one node tree per view, built and changed by the operations of the
// plugin's "ui/patch" notifications, in order. A tree that cannot take an operation (a node it
// does not hold) is lost: the kernel drops it and asks for the whole tree again ("ui/resync").
import { TYPES, drawProps } from "./elements.js";

export class LostTree extends Error {}

export class ViewTree {
  constructor(view, mount, kernel) {
    this.view = view;
    this.mount = mount;
    this.kernel = kernel;
    this.nodes = new Map();
    this.root = null;
    this.ready = false;
    this.seen = 0;
  }

  clear() {
    this.nodes.clear();
    this.root = null;
    this.mount.replaceChildren();
    this.ready = false;
  }

  apply(patch) {
    if (patch.reset) this.clear();
    else if (!this.ready) throw new LostTree(`no tree for view ${this.view} yet`);
    this.seen = typeof patch.seen === "number" ? patch.seen : this.seen;
    for (const op of patch.ops) {
      const handler = OPS[op.op];
      if (!handler) throw new LostTree(`an operation "${op.op}" the kernel does not know`);
      handler(this, op);
    }
    this.ready = true;
  }

  node(id) {
    const node = this.nodes.get(id);
    if (!node) throw new LostTree(`view ${this.view} holds no node ${id}`);
    return node;
  }

  // Sends a handler's event; inputs remember the seq of their latest one (see `seen`).
  send(node, event, payload) {
    const seq = this.kernel.sendEvent(this.view, node.id, event, payload);
    node.lastSeq = seq;
    return seq;
  }
}

function attach(parent, child, before) {
  if (child.parent) detach(child);
  const list = parent.children;
  const at = before === undefined || before === null ? list.length : list.indexOf(before);
  if (at < 0) throw new LostTree(`node ${before.id} is not a child of node ${parent.id}`);
  list.splice(at, 0, child);
  child.parent = parent;
  const box = parent.box;
  if (!box) throw new LostTree(`node ${parent.id} (${parent.type}) holds no children`);
  box.insertBefore(child.el, before ? before.el : null);
  TYPES[parent.type]?.arrange?.(parent);
}

function detach(child) {
  const parent = child.parent;
  if (!parent) return;
  parent.children.splice(parent.children.indexOf(child), 1);
  child.parent = null;
  child.el.remove();
  TYPES[parent.type]?.arrange?.(parent);
}

function forget(tree, node) {
  tree.nodes.delete(node.id);
  for (const c of node.children) forget(tree, c);
}

const OPS = {
  create(tree, op) {
    if (tree.nodes.has(op.id)) throw new LostTree(`view ${tree.view} already holds node ${op.id}`);
    const node = { id: op.id, type: op.type, props: { ...op.props }, children: [], parent: null, tree, lastSeq: 0 };
    const kind = TYPES[op.type] ?? TYPES.unknown;
    const made = kind.make(node);
    node.el = made.el;
    node.box = made.box ?? null;
    node.el.dataset.node = String(op.id);
    node.el.dataset.type = op.type;
    drawProps(node);
    tree.nodes.set(op.id, node);
  },
  insert(tree, op) {
    const parent = tree.node(op.parent);
    const child = tree.node(op.id);
    attach(parent, child, op.before === undefined ? null : tree.node(op.before));
  },
  move(tree, op) {
    const parent = tree.node(op.parent);
    const child = tree.node(op.id);
    if (child.parent !== parent) throw new LostTree(`node ${op.id} is not a child of node ${op.parent}`);
    detach(child);
    attach(parent, child, op.before === undefined ? null : tree.node(op.before));
  },
  remove(tree, op) {
    const node = tree.node(op.id);
    detach(node);
    if (tree.root === node) {
      tree.root = null;
      node.el.remove();
    }
    forget(tree, node);
  },
  setProps(tree, op) {
    const node = tree.node(op.id);
    Object.assign(node.props, op.props);
    for (const name of op.unset ?? []) delete node.props[name];
    drawProps(node, op.props, op.unset ?? []);
  },
  setText(tree, op) {
    const node = tree.node(op.id);
    node.props.text = op.text;
    drawProps(node, { text: op.text }, []);
  },
  root(tree, op) {
    const node = op.id === null ? null : tree.node(op.id);
    if (tree.root && tree.root !== node) tree.root.el.remove();
    tree.root = node;
    if (node) tree.mount.replaceChildren(node.el);
    else tree.mount.replaceChildren();
  },
};

// The kernel of the page: trees by view id, events numbered with an increasing `seq`.
export class Kernel {
  constructor({ post, onLost }) {
    this.post = post;
    this.onLost = onLost;
    this.trees = new Map();
    this.seq = 0;
  }

  tree(view, mount) {
    let tree = this.trees.get(view);
    if (!tree) {
      tree = new ViewTree(view, mount, this);
      this.trees.set(view, tree);
    } else if (mount && tree.mount !== mount) {
      // The view's place on the page was drawn again: its nodes move there.
      mount.replaceChildren(...tree.mount.childNodes);
      tree.mount = mount;
    }
    return tree;
  }

  drop(view) {
    this.trees.delete(view);
  }

  patch(patch) {
    const tree = this.trees.get(patch.view);
    if (!tree) return false;
    try {
      tree.apply(patch);
    } catch (error) {
      if (!(error instanceof LostTree)) console.error(error);
      tree.clear();
      this.onLost(patch.view, error.message);
    }
    return true;
  }

  // Another page's events count too, so this page's next number is above them.
  saw(seq) {
    if (typeof seq === "number" && seq > this.seq) this.seq = seq;
  }

  sendEvent(view, node, event, payload) {
    const seq = ++this.seq;
    this.post("event", { view, node, event, payload: payload ?? null, seq });
    return seq;
  }
}
