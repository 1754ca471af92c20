// In-memory fakes for testing a plugin written with the effect bridge: the brokers, the host,
// the kernel and the host events without a host, every call recorded in order.
import * as Effect from "effect/Effect";
import * as Layer from "effect/Layer";
import * as Stream from "effect/Stream";
import { brokerLayer, hostError, subscription, Host, Kernel, Events, KernelCallFailed } from "kestrelvane/effect";
import type {
  BrokerServices,
  EventsService,
  HostEvent,
  HostService,
  KernelService,
  PluginApi,
} from "kestrelvane/effect";

export type Call = { readonly method: string; readonly args: readonly unknown[] };

type Fake = (...args: any[]) => unknown;

export type TestOptions = {
  // Whole services used instead of the fakes.
  readonly host?: HostService;
  readonly kernel?: KernelService;
  readonly events?: EventsService;
  // Single operations used instead of the fakes of the same name.
  readonly fs?: { readonly [name: string]: Fake };
  readonly process?: { readonly [name: string]: Fake };
  readonly net?: { readonly [name: string]: Fake };
  // The storage's first entries, and the settings values.
  readonly storage?: Iterable<readonly [string, unknown]> | { readonly [key: string]: unknown };
  readonly settings?: { readonly [key: string]: unknown };
};

export type TestServices = BrokerServices | HostService | KernelService | EventsService;

export type TestLayer = Layer.Layer<TestServices> & {
  // The fake api the brokers run over.
  readonly api: PluginApi;
  // Every call, in order.
  readonly calls: Call[];
  readonly storage: Map<string, unknown>;
  readonly files: Map<string, string | Uint8Array>;
  // Hands a host event to the fake event listeners.
  emit(event: HostEvent): void;
};

function isObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === "object";
}

function bytesOf(data: unknown): string | Uint8Array {
  if (typeof data === "string" || data instanceof Uint8Array) return data;
  if (data instanceof ArrayBuffer) return new Uint8Array(data.slice(0));
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer.slice(data.byteOffset, data.byteOffset + data.byteLength));
  throw new TypeError("expected a string, an ArrayBuffer or a typed array");
}

function entriesOf(initial: TestOptions["storage"]): Iterable<readonly [string, unknown]> {
  if (initial === undefined) return [];
  if (typeof (initial as Iterable<unknown>)[Symbol.iterator] === "function") {
    return initial as Iterable<readonly [string, unknown]>;
  }
  return Object.entries(initial);
}

const unfaked = (name: string) => () => {
  throw new Error(`Provide a fake for ${name}`);
};

// A layer of fakes in place of the brokers, the host, the kernel and the host events.
export function testLayer(options: TestOptions = {}): TestLayer {
  const calls: Call[] = [];
  const files = new Map<string, string | Uint8Array>();
  const storage = new Map<string, unknown>(entriesOf(options.storage) as Iterable<[string, unknown]>);
  const listeners = new Set<(event: HostEvent) => void>();
  const settings = options.settings ?? {};
  const log = (method: string, args: readonly unknown[]) => {
    calls.push({ method, args });
  };
  // The fakes answer as the api does, with a promise; one that throws rejects.
  const logged =
    (method: string, fn: Fake): Fake =>
    (...args) => {
      log(method, args);
      return Promise.resolve().then(() => fn(...args));
    };
  const silent =
    (fn: Fake): Fake =>
    (...args) =>
      Promise.resolve().then(() => fn(...args));

  const fs: Record<string, Fake> = {
    read: logged("fs.read", (path: string, config?: { encoding?: string }) => {
      const stored = files.get(path) ?? "";
      if (config?.encoding === "binary") return typeof stored === "string" ? new TextEncoder().encode(stored) : stored;
      return typeof stored === "string" ? stored : new TextDecoder().decode(stored);
    }),
    write: logged("fs.write", (path: string, data: unknown) => {
      files.set(path, bytesOf(data));
    }),
    list: logged("fs.list", () => []),
    stat: silent(unfaked("fs.stat")),
    mkdir: logged("fs.mkdir", () => ({})),
    remove: logged("fs.remove", (path: string) => {
      files.delete(path);
      return {};
    }),
    rename: logged("fs.rename", (from: string, to: string) => {
      if (files.has(from)) {
        files.set(to, files.get(from) as string | Uint8Array);
        files.delete(from);
      }
      return {};
    }),
    watch: logged("fs.watch", () => ({
      watchId: "test",
      close: logged("fs.watch.close", () => undefined),
    })),
  };
  const net: Record<string, Fake> = {
    fetch: silent(unfaked("net.fetch")),
    // A sequence whose first read fails, as a host that refuses would.
    sse: () => ({
      [Symbol.asyncIterator]: () => ({
        next: silent(unfaked("net.sse")),
        return: () => Promise.resolve({ done: true, value: undefined }),
      }),
    }),
    websocket: silent(unfaked("net.websocket")),
  };
  const processes: Record<string, Fake> = {
    spawn: silent(unfaked("process.spawn")),
    kill: logged("process.kill", () => ({})),
    which: logged("process.which", () => ({ path: null, realPath: null })),
  };
  const overrides = (group: string, fakes: Record<string, Fake>, given?: { readonly [name: string]: Fake }) => {
    if (given === undefined) return;
    for (const name of Object.keys(given)) {
      const override = given[name];
      if (typeof override !== "function") continue;
      const method = `${group}.${name}`;
      // An event stream is a sequence, not a promise: it is handed back as the override gives it.
      fakes[name] =
        group === "net" && name === "sse"
          ? (...args) => {
              log(method, args);
              return override(...args);
            }
          : logged(method, override);
    }
  };
  overrides("fs", fs, options.fs);
  overrides("net", net, options.net);
  overrides("process", processes, options.process);

  const api = {
    plugin: "test",
    id: "test",
    fs,
    net,
    process: processes,
    env: { get: logged("env.get", () => null) },
    host: {
      storage: {
        get: logged("host/storage.get", (params: { key: string }) => ({ value: storage.get(params.key) })),
        set: logged("host/storage.set", (params: { key: string; value: unknown }) => {
          storage.set(params.key, params.value);
          return {};
        }),
      },
    },
    settings: {
      get: (key?: string) => {
        if (key === undefined) return settings;
        return Object.hasOwn(settings, key) ? settings[key] : null;
      },
      set: logged("settings.set", (_key: string, value: unknown) => value),
      secret: logged("settings.secret", () => null),
      onChange: () => () => undefined,
    },
  } as unknown as PluginApi;

  const host: HostService = {
    call: (method, params) =>
      Effect.suspend(() => {
        log(method, [params]);
        if (options.host !== undefined) return options.host.call(method, params);
        return Effect.fail(hostError(method, new Error(`Provide a fake for ${method}`)));
      }),
  };
  const kernel: KernelService = {
    call: (method, params) =>
      Effect.suspend(() => {
        log(method, [params]);
        if (options.kernel !== undefined) return options.kernel.call(method, params);
        return Effect.fail(new KernelCallFailed({ method, message: `Provide a fake for kernel.${method}` }));
      }),
  };
  const all = subscription<HostEvent>((emit) => {
    listeners.add(emit);
    return () => {
      listeners.delete(emit);
    };
  });
  const events: EventsService = options.events ?? {
    stream: (name) => Stream.filter(all, (event) => isObject(event) && event.event === name),
    all,
  };

  const layer = Layer.mergeAll(
    brokerLayer(api),
    Layer.succeed(Host)(host),
    Layer.succeed(Kernel)(kernel),
    Layer.succeed(Events)(events),
  ) as Layer.Layer<TestServices>;
  const extras = {
    api,
    calls,
    storage,
    files,
    emit: (event: HostEvent) => {
      for (const listener of [...listeners]) listener(event);
    },
  };
  return Object.assign(layer, extras) as TestLayer;
}
