// The application's grant checks, scopes included. A grant is a permission name, alone or
// followed by ":" and a scope; the runtime checks only names, so every call is checked again
// here.
import { isAbsolute, relative, resolve } from "node:path";

export class Refusal extends Error {
  constructor(plugin, permission, scope) {
    super(`PermissionNotGranted: ${plugin} has no grant for ${permission}${scope ? ` (${scope})` : ""}`);
    this.permission = permission;
    this.scope = scope;
  }
}

function parse(grants) {
  return grants.map((grant) => {
    const colon = grant.indexOf(":");
    return colon < 0 ? { permission: grant, scope: null } : { permission: grant.slice(0, colon), scope: grant.slice(colon + 1) };
  });
}

// A scope that lists names: separated by commas or white space.
const names = (scope) => scope.split(/[\s,]+/).filter(Boolean);

export const inside = (root, path) => {
  if (!root) return false;
  const rel = relative(root, path);
  return rel === "" || (!rel.startsWith("..") && !isAbsolute(rel));
};

export class Grants {
  constructor(plugin, grants, places) {
    this.plugin = plugin;
    this.list = parse(grants);
    this.places = places; // { workspace, data }
  }

  of(permission) {
    return this.list.filter((g) => g.permission === permission);
  }

  refuse(permission, scope) {
    throw new Refusal(this.plugin, permission, scope);
  }

  // Files: an unscoped grant covers the workspace and the data folder; the scope "data" or
  // "workspace" covers that one place; any other scope is a folder (absolute, or inside the
  // workspace) the grant covers.
  file(permission, path) {
    for (const { scope } of this.of(permission)) {
      if (scope === null) {
        if (inside(this.places.workspace, path) || inside(this.places.data, path)) return;
      } else if (scope === "data") {
        if (inside(this.places.data, path)) return;
      } else if (scope === "workspace") {
        if (inside(this.places.workspace, path)) return;
      } else {
        const root = isAbsolute(scope) ? scope : this.places.workspace ? resolve(this.places.workspace, scope) : null;
        if (inside(root, path)) return;
      }
    }
    this.refuse(permission, path);
  }

  // Programs: "process.any" runs anything; "process" runs bare program names only, and, when
  // scoped, only the names its scope lists.
  program(program) {
    if (this.of("process.any").length > 0) return;
    const bare = !program.includes("/") && !program.includes("\\");
    for (const { scope } of this.of("process")) {
      if (bare && (scope === null || names(scope).includes(program))) return;
    }
    this.refuse("process", program);
  }

  anyProcess() {
    if (this.of("process.any").length === 0 && this.of("process").length === 0) this.refuse("process", null);
  }

  // The network: an unscoped grant reaches every host; a scope lists host names, each also
  // covering its subdomains.
  host(url) {
    let hostname;
    try {
      hostname = new URL(url).hostname;
    } catch {
      throw new Error(`not a URL: ${url}`);
    }
    for (const { scope } of this.of("net")) {
      if (scope === null) return;
      if (names(scope).some((h) => hostname === h || hostname.endsWith(`.${h}`))) return;
    }
    this.refuse("net", hostname);
  }

  env(name) {
    for (const { scope } of this.of("env")) {
      if (scope === null || names(scope).includes(name)) return;
    }
    this.refuse("env", name);
  }

  has(permission) {
    return this.of(permission).length > 0;
  }
}
