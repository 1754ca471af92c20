// The effect bridge: every facility of the api object as an effect service. Host failures
// become tagged errors, registrations become scoped resources released when their scope (at the
// latest the plugin's, at unload) closes, and event sources become streams. `runPlugin` runs a
// plugin's whole activation as one effect program.
import * as Cause from "effect/Cause";
import * as Context from "effect/Context";
import * as Data from "effect/Data";
import * as Effect from "effect/Effect";
import * as Exit from "effect/Exit";
import * as Fiber from "effect/Fiber";
import * as Layer from "effect/Layer";
import * as ManagedRuntime from "effect/ManagedRuntime";
import * as Option from "effect/Option";
import * as Queue from "effect/Queue";
import * as Scope from "effect/Scope";
import * as Stream from "effect/Stream";
import { z } from "zod";
import type {
  ServiceClient,
  ServiceContext,
  ServiceDefinition,
  ServiceHandle,
  HostServiceError,
  Methods,
  Events as EventSchemas,
} from "kestrelvane/services";

// ---- the api object, as far as the bridge reaches into it

type Json = unknown;
type Remove = () => void;
type Handle = { readonly remove: () => void };

export type HostEvent = { readonly event: string; readonly [field: string]: unknown };
export type AppState = { readonly [key: string]: unknown };

export type ViewContext = {
  readonly state: Record<string, unknown>;
  readonly app: AppState;
  readonly plugin: string;
  update(): void;
};
export type ViewOptions = {
  readonly key?: string;
  readonly on?: readonly string[];
  readonly order?: number;
  readonly title?: string;
  readonly flyout?: unknown;
};
export type ViewHandle = { readonly id: number; update(): void; remove(): void };

export type ReadOptions = { readonly encoding?: "utf8" | "base64" | "binary"; readonly workspaceId?: string };
export type FsOptions = { readonly workspaceId?: string; readonly recursive?: boolean; readonly encoding?: string };
export type WatchHandle = { readonly watchId: string; close(): Promise<unknown> };
export type ChildProcess = {
  readonly pid: number;
  readonly stdin: unknown;
  readonly stdout: unknown;
  readonly stderr: unknown;
  readonly exited: Promise<{ code: number | null; signal: string | null }>;
  kill(signal?: string): Promise<unknown>;
};
export type SpawnOptions = { readonly cwd?: string; readonly env?: Record<string, string> };
export type ServerSentEvent = { event: string; data: string; id?: string; retry?: number };
export type AgentHandle = { emit(event: Record<string, unknown>): void; unregister(): boolean };
export type CallContext = { readonly signal?: AbortSignal; readonly [field: string]: unknown };

// The api object (its members the bridge uses).
export type PluginApi = {
  readonly plugin: string;
  readonly id: string;
  readonly host: {
    call(method: string, params?: Json, options?: { signal?: AbortSignal }): Promise<Json>;
    kernel(method: string, params?: Json, options?: { signal?: AbortSignal }): Promise<Json>;
    readonly storage: { get(params: { key: string }): Promise<Json>; set(params: { key: string; value: Json }): Promise<Json> };
  };
  readonly app: {
    readonly state: AppState;
    onChange(fn: (state: AppState) => void): Remove;
    update(patch: Record<string, unknown>): void;
    select(chatId: string | null, workspaceId?: string | null): void;
    route(name: string): void;
  };
  notify(message: string, level: string): void;
  focus(id: number): void;
  on(event: string, fn: (event: HostEvent) => void): Remove;
  slot(slot: string, render: (context: ViewContext) => unknown, options?: ViewOptions): ViewHandle;
  command(def: Record<string, unknown>): Handle;
  slash(def: Record<string, unknown>): Handle;
  readonly palette: { provider(def: Record<string, unknown>): Handle };
  readonly tools: { register(def: Record<string, unknown>): Handle };
  readonly agents: { register(def: Record<string, unknown>): AgentHandle };
  readonly hooks: { on(hook: string, fn: (payload: unknown) => unknown): Remove };
  readonly services: {
    provide(def: ServiceDefinition, impl: Record<string, unknown>): Promise<ServiceHandle<ServiceDefinition>>;
    get(name: string): ServiceClient<ServiceDefinition>;
    when(name: string, fn: (client?: ServiceClient<ServiceDefinition>) => void | (() => void)): Remove;
  };
  readonly fs: {
    read(path: string, options?: ReadOptions): Promise<string | Uint8Array>;
    write(path: string, data: string | ArrayBuffer | ArrayBufferView, options?: FsOptions): Promise<unknown>;
    list(path: string, options?: FsOptions): Promise<unknown>;
    stat(path: string, options?: FsOptions): Promise<unknown>;
    mkdir(path: string, options?: FsOptions): Promise<unknown>;
    remove(path: string, options?: FsOptions): Promise<unknown>;
    rename(from: string, to: string, options?: FsOptions): Promise<unknown>;
    watch(path: string, fn: (paths: string[]) => void, options?: FsOptions): Promise<WatchHandle>;
  };
  readonly net: {
    fetch(url: string, init?: Record<string, unknown>): Promise<unknown>;
    sse(url: string, init?: Record<string, unknown>): AsyncIterable<ServerSentEvent>;
    websocket(url: string, protocols?: string | string[]): Promise<unknown>;
  };
  readonly process: {
    spawn(program: string, args?: readonly string[], options?: SpawnOptions): Promise<ChildProcess>;
    kill(pid: number, signal?: string): Promise<unknown>;
    which(program: string): Promise<{ path: string | null; realPath: string | null }>;
  };
  readonly env: { get(name: string): Promise<string | null> };
  readonly settings: {
    get(key?: string): unknown;
    set?(key: string, value: unknown): Promise<unknown>;
    secret(key: string): Promise<string | null>;
    onChange(fn: (values: Record<string, unknown>) => void): Remove;
  };
};

// ---- tagged errors

export class PermissionNotGranted extends Data.TaggedError("PermissionNotGranted")<{
  readonly permission: string;
  readonly message: string;
}> {}

export class NeedsReview extends Data.TaggedError("NeedsReview")<{ readonly message: string }> {}

export class HostCallFailed extends Data.TaggedError("HostCallFailed")<{
  readonly method: string;
  readonly code: number;
  readonly message: string;
  readonly data?: unknown;
}> {}

export class KernelCallFailed extends Data.TaggedError("KernelCallFailed")<{
  readonly method: string;
  readonly message: string;
}> {}

export class ParseFailed extends Data.TaggedError("ParseFailed")<{
  readonly what: string;
  readonly issues: readonly string[];
}> {}

export type HostError = PermissionNotGranted | NeedsReview | HostCallFailed;

// ---- service shapes

// What an effect the bridge runs for a callback (a view's `run`, a command, a tool, a handler)
// may require: it runs on the plugin's own runtime, which provides every service of the live
// layer and of the plugin's own layer.
export type OnPluginRuntime = any;

export type PluginService = { readonly name: string; readonly id: string; readonly api: PluginApi };
export type HostService = { call(method: string, params?: Json): Effect.Effect<Json, HostError> };
export type KernelService = {
  call(method: string, params?: Json): Effect.Effect<Json, KernelCallFailed | PermissionNotGranted>;
};
export type EventsService = {
  stream(name: string): Stream.Stream<HostEvent>;
  readonly all: Stream.Stream<HostEvent>;
};
export type AppService = {
  readonly state: Effect.Effect<AppState>;
  readonly changes: Stream.Stream<AppState>;
  update(patch: Record<string, unknown>): Effect.Effect<void>;
  select(chatId: string | null, workspaceId?: string | null): Effect.Effect<void>;
  route(name: string): Effect.Effect<void>;
};

// A view's render context, and `run` to start an effect from a render or a handler.
export type EffectViewContext = ViewContext & { run<A, E>(effect: Effect.Effect<A, E, OnPluginRuntime>): void };
export type ViewsService = {
  slot(
    slot: string,
    render: (context: EffectViewContext) => unknown,
    options?: ViewOptions,
  ): Effect.Effect<ViewHandle, never, Scope.Scope>;
  focus(id: number): Effect.Effect<void>;
};
export type CommandMetadata = { readonly title?: string; readonly [field: string]: unknown };
export type CommandsService = {
  register<E>(id: string, run: Effect.Effect<unknown, E, OnPluginRuntime>, metadata?: CommandMetadata): Effect.Effect<Handle, never, Scope.Scope>;
};
export type EffectSlash = {
  readonly name: string;
  readonly description?: string;
  readonly inputHint?: string;
  readonly [field: string]: unknown;
  run(input: string, ctx: unknown): Effect.Effect<unknown, unknown, OnPluginRuntime>;
};
export type SlashService = { register(def: EffectSlash): Effect.Effect<Handle, never, Scope.Scope> };
export type PaletteItem = { readonly [field: string]: unknown };
export type EffectPalette = {
  readonly id: string;
  readonly prefix?: string;
  readonly title?: string;
  search(query: string): Effect.Effect<readonly PaletteItem[], unknown, OnPluginRuntime>;
  run(item: PaletteItem): Effect.Effect<unknown, unknown, OnPluginRuntime>;
};
export type PaletteService = { provider(def: EffectPalette): Effect.Effect<Handle, never, Scope.Scope> };
export type EffectTool<I extends z.ZodType = z.ZodType, O extends z.ZodType = z.ZodType> = {
  readonly name: string;
  readonly description?: string;
  readonly [field: string]: unknown;
  readonly input: I;
  readonly output?: O;
  run(input: z.output<I>, ctx: CallContext): Effect.Effect<z.input<O> | string, unknown, OnPluginRuntime>;
};
export type ToolsService = {
  register<I extends z.ZodType, O extends z.ZodType>(def: EffectTool<I, O>): Effect.Effect<Handle, never, Scope.Scope>;
};
export type EffectAgentHandler = (params: any, ctx: CallContext) => Effect.Effect<unknown, unknown, OnPluginRuntime>;
export type EffectAgent = {
  readonly id: string;
  readonly name?: string;
  readonly icon?: string;
  readonly description?: string;
  readonly [method: string]: EffectAgentHandler | string | undefined;
};
export type AgentsService = { register(agent: EffectAgent): Effect.Effect<AgentHandle, never, Scope.Scope> };
export type HooksService = {
  on(hook: string, fn: (payload: any) => Effect.Effect<unknown, unknown, OnPluginRuntime>): Effect.Effect<void, never, Scope.Scope>;
};
export type FsService = {
  read(path: string, options?: ReadOptions): Effect.Effect<string | Uint8Array, HostError>;
  write(path: string, data: string | ArrayBuffer | ArrayBufferView, options?: FsOptions): Effect.Effect<unknown, HostError>;
  list(path: string, options?: FsOptions): Effect.Effect<unknown, HostError>;
  stat(path: string, options?: FsOptions): Effect.Effect<unknown, HostError>;
  mkdir(path: string, options?: FsOptions): Effect.Effect<unknown, HostError>;
  remove(path: string, options?: FsOptions): Effect.Effect<unknown, HostError>;
  rename(from: string, to: string, options?: FsOptions): Effect.Effect<unknown, HostError>;
  watch(path: string, fn: (paths: string[]) => void, options?: FsOptions): Effect.Effect<WatchHandle, HostError, Scope.Scope>;
};
export type NetService = {
  fetch(url: string, init?: Record<string, unknown>): Effect.Effect<any, HostError>;
  sse(url: string, init?: Record<string, unknown>): Stream.Stream<ServerSentEvent, HostError>;
  websocket(url: string, protocols?: string | string[]): Effect.Effect<any, HostError>;
};
export type ProcessService = {
  spawn(program: string, args?: readonly string[], options?: SpawnOptions): Effect.Effect<ChildProcess, HostError, Scope.Scope>;
  kill(pid: number, signal?: string): Effect.Effect<unknown, HostError>;
  which(program: string): Effect.Effect<{ path: string | null; realPath: string | null }, HostError>;
};
export type EnvService = { get(name: string): Effect.Effect<string | null, HostError> };
export type StorageService = {
  get<S extends z.ZodType>(key: string, schema: S): Effect.Effect<z.output<S> | undefined, HostError | ParseFailed>;
  set(key: string, value: Json): Effect.Effect<void, HostError>;
};
export type SettingsService = {
  get<S extends z.ZodType>(key: string, schema: S): Effect.Effect<z.output<S>, ParseFailed>;
  readonly changes: Stream.Stream<{ key: string; value: unknown }>;
  secret(key: string): Effect.Effect<string | undefined, HostError>;
};
export type NotifyService = {
  info(message: string): Effect.Effect<void>;
  warning(message: string): Effect.Effect<void>;
  error(message: string): Effect.Effect<void>;
};

type AnyDefinition = ServiceDefinition<string, Methods, EventSchemas>;
type MethodsOf<D> = D extends ServiceDefinition<string, infer M, EventSchemas> ? M : never;
type EventsOf<D> = D extends ServiceDefinition<string, Methods, infer E> ? E : never;
type DeclaredErrors<S> = S extends { readonly errors: readonly (infer Err)[] } ? (Err extends z.ZodType ? z.output<Err> : never) : never;

// For each contract method, a function of params and a service context giving an effect of the
// result, failing with a declared error.
export type EffectImpl<D extends AnyDefinition> = {
  readonly [K in keyof MethodsOf<D> & string]: (
    params: z.output<MethodsOf<D>[K]["params"]>,
    context: ServiceContext,
  ) => Effect.Effect<z.input<MethodsOf<D>[K]["result"]>, DeclaredErrors<MethodsOf<D>[K]>, OnPluginRuntime>;
};

export type EffectClient<D extends AnyDefinition> = {
  readonly [K in keyof MethodsOf<D> & string]: (
    params: z.input<MethodsOf<D>[K]["params"]>,
  ) => Effect.Effect<z.output<MethodsOf<D>[K]["result"]>, DeclaredErrors<MethodsOf<D>[K]> | HostServiceError>;
} & {
  on<Ev extends keyof EventsOf<D> & string>(event: Ev): Stream.Stream<z.output<EventsOf<D>[Ev]>>;
};

export type ServicesService = {
  provide<D extends AnyDefinition>(def: D, impl: EffectImpl<D>): Effect.Effect<ServiceHandle<D>, never, Scope.Scope>;
  client<D extends AnyDefinition>(name: D["name"]): Effect.Effect<EffectClient<D>>;
  when<D extends AnyDefinition>(name: D["name"]): Stream.Stream<Option.Option<EffectClient<D>>>;
};

// ---- service tags

export const Plugin = Context.Service<PluginService>("kestrelvane/Plugin");
export const Host = Context.Service<HostService>("kestrelvane/Host");
export const Kernel = Context.Service<KernelService>("kestrelvane/Kernel");
export const Events = Context.Service<EventsService>("kestrelvane/Events");
export const App = Context.Service<AppService>("kestrelvane/App");
export const Views = Context.Service<ViewsService>("kestrelvane/Views");
export const Commands = Context.Service<CommandsService>("kestrelvane/Commands");
export const Slash = Context.Service<SlashService>("kestrelvane/Slash");
export const Palette = Context.Service<PaletteService>("kestrelvane/Palette");
export const Tools = Context.Service<ToolsService>("kestrelvane/Tools");
export const Agents = Context.Service<AgentsService>("kestrelvane/Agents");
export const Hooks = Context.Service<HooksService>("kestrelvane/Hooks");
export const Fs = Context.Service<FsService>("kestrelvane/Fs");
export const Net = Context.Service<NetService>("kestrelvane/Net");
export const Process = Context.Service<ProcessService>("kestrelvane/Process");
export const Env = Context.Service<EnvService>("kestrelvane/Env");
export const Storage = Context.Service<StorageService>("kestrelvane/Storage");
export const Settings = Context.Service<SettingsService>("kestrelvane/Settings");
export const Notify = Context.Service<NotifyService>("kestrelvane/Notify");
export const Services = Context.Service<ServicesService>("kestrelvane/Services");

export type PluginServices =
  | PluginService
  | HostService
  | KernelService
  | EventsService
  | AppService
  | ViewsService
  | CommandsService
  | SlashService
  | PaletteService
  | ToolsService
  | AgentsService
  | HooksService
  | FsService
  | NetService
  | ProcessService
  | EnvService
  | StorageService
  | SettingsService
  | NotifyService
  | ServicesService;

export type BrokerServices = FsService | NetService | ProcessService | EnvService | StorageService | SettingsService;

// ---- helpers

function isObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === "object";
}

// The tagged error for a rejected host call. The optional fields are read only when every one
// present has its type; a refusal without a permission names the empty one.
export function hostError(method: string, error: unknown): HostError {
  let name: unknown, message: unknown, code: unknown, permission: unknown, data: unknown;
  if (isObject(error)) {
    const fields = { name: error.name, message: error.message, code: error.code, permission: error.permission };
    const typed =
      (fields.name === undefined || typeof fields.name === "string") &&
      (fields.message === undefined || typeof fields.message === "string") &&
      (fields.code === undefined || typeof fields.code === "number") &&
      (fields.permission === undefined || typeof fields.permission === "string");
    if (typed) {
      ({ name, message, code, permission } = fields);
      data = error.data;
    }
  }
  const text = typeof message === "string" ? message : String(error);
  if (name === "PermissionNotGranted") {
    return new PermissionNotGranted({ permission: typeof permission === "string" ? permission : "", message: text });
  }
  if (name === "NeedsReview") return new NeedsReview({ message: text });
  const fields: { method: string; code: number; message: string; data?: unknown } = {
    method,
    code: typeof code === "number" ? code : -32603,
    message: text,
  };
  if (data !== undefined) fields.data = data;
  return new HostCallFailed(fields);
}

// An effect of a promise-returning call; a rejection or a throw is the call's HostError. A call
// that takes a parameter gets a signal that aborts when the effect is interrupted; one that takes
// none is only no longer waited for.
export function promise<A>(
  method: string,
  run: ((signal: AbortSignal) => PromiseLike<A>) | (() => PromiseLike<A>),
): Effect.Effect<A, HostError> {
  const catcher = (error: unknown) => hostError(method, error);
  if (run.length > 0) return Effect.tryPromise({ try: (signal: AbortSignal) => run(signal), catch: catcher });
  return Effect.tryPromise({ try: () => (run as () => PromiseLike<A>)(), catch: catcher });
}

function issueText(issue: { path: readonly PropertyKey[]; message: string }): string {
  return `${issue.path.map((part) => String(part)).join(".")}: ${issue.message}`;
}

// Checks a value with a zod schema: the parsed value, or ParseFailed naming what was checked.
export function parse<S extends z.ZodType>(what: string, schema: S, value: unknown): Effect.Effect<z.output<S>, ParseFailed> {
  return Effect.suspend(() => {
    const result = schema.safeParse(value);
    if (result.success) return Effect.succeed(result.data as z.output<S>);
    return Effect.fail(new ParseFailed({ what, issues: result.error.issues.map(issueText) }));
  });
}

// A stream fed by a callback source: `subscribe` starts the source and gives the function that
// stops it. The queue is unbounded so no value is dropped; when the stream ends the source stops
// first, and only then does the queue shut down.
export function subscription<A>(subscribe: (emit: (value: A) => void) => () => void): Stream.Stream<A> {
  return Stream.unwrap(
    Effect.map(
      Effect.acquireRelease(
        Effect.flatMap(Queue.unbounded<A>(), (queue) =>
          Effect.sync(() => ({ queue, stop: subscribe((value) => void Queue.offerUnsafe(queue, value)) })),
        ),
        ({ queue, stop }) => Effect.andThen(Effect.sync(() => stop()), Queue.shutdown(queue)),
      ),
      ({ queue }) => Stream.fromQueue(queue),
    ),
  );
}

// Registers through `register` in the current scope; the scope's release calls `release`.
function scoped<H>(register: () => H, release: (handle: H) => void): Effect.Effect<H, never, Scope.Scope> {
  return Effect.acquireRelease(Effect.sync(register), (handle) => Effect.sync(() => release(handle)));
}

// ---- the broker services

function fsService(api: PluginApi): FsService {
  return {
    read: (path, options) =>
      promise("fs.read", () => api.fs.read(path, options)).pipe(
        Effect.map((value) =>
          options?.encoding === "binary" || typeof value === "string" ? value : new TextDecoder().decode(value),
        ),
      ),
    write: (path, data, options) => promise("fs.write", () => api.fs.write(path, data, options)),
    list: (path, options) => promise("fs.list", () => api.fs.list(path, options)),
    stat: (path, options) => promise("fs.stat", () => api.fs.stat(path, options)),
    mkdir: (path, options) => promise("fs.mkdir", () => api.fs.mkdir(path, options)),
    remove: (path, options) => promise("fs.remove", () => api.fs.remove(path, options)),
    rename: (from, to, options) => promise("fs.rename", () => api.fs.rename(from, to, options)),
    watch: (path, fn, options) =>
      Effect.acquireRelease(promise("fs.watch", () => api.fs.watch(path, fn, options)), (watch) =>
        Effect.orDie(promise("fs.watch.close", () => watch.close())),
      ),
  };
}

// Server-sent events: the controller aborts before the sequence is closed, since an idle
// sequence has a read pending that only the abort ends.
function sseStream(api: PluginApi, url: string, init?: Record<string, unknown>): Stream.Stream<ServerSentEvent, HostError> {
  const open = Effect.try({
    try: () => {
      const controller = new AbortController();
      const sequence = api.net.sse(url, { ...(init ?? {}), signal: controller.signal })[Symbol.asyncIterator]();
      return { controller, sequence };
    },
    catch: (error) => hostError("net.sse", error),
  });
  const close = ({ controller, sequence }: { controller: AbortController; sequence: AsyncIterator<ServerSentEvent> }) =>
    Effect.andThen(
      Effect.sync(() => controller.abort()),
      Effect.promise(() => Promise.resolve(sequence.return?.()).then(
        () => undefined,
        () => undefined,
      )),
    );
  return Stream.unwrap(
    Effect.map(Effect.acquireRelease(open, close), ({ sequence }) =>
      Stream.fromEffectRepeat(
        Effect.flatMap(promise("net.sse", () => sequence.next()), (step) =>
          step.done ? Cause.done() : Effect.succeed(step.value),
        ),
      ),
    ),
  );
}

// A program spawned in a scope: at release, one that still runs is killed; one that has exited
// is not the host's to kill any more. A failing kill lost the race with the exit and is ignored.
function spawnScoped(
  api: PluginApi,
  program: string,
  args?: readonly string[],
  options?: SpawnOptions,
): Effect.Effect<ChildProcess, HostError, Scope.Scope> {
  const start = Effect.map(
    promise("process.spawn", () => api.process.spawn(program, args, options)),
    (child) => {
      const watched = { child, exited: false };
      const mark = () => {
        watched.exited = true;
      };
      Promise.resolve(child.exited).then(mark, mark);
      return watched;
    },
  );
  return Effect.map(
    Effect.acquireRelease(start, (watched) =>
      watched.exited
        ? Effect.void
        : Effect.promise(() => Promise.resolve().then(() => watched.child.kill()).then(
            () => undefined,
            () => undefined,
          )),
    ),
    (watched) => watched.child,
  );
}

// The file, network, process, environment, storage and settings services over the api's brokers.
export function brokerLayer(api: PluginApi): Layer.Layer<FsService | NetService | ProcessService | EnvService | StorageService | SettingsService> {
  const net: NetService = {
    fetch: (url, init) => promise("net.fetch", (signal: AbortSignal) => api.net.fetch(url, { ...(init ?? {}), signal })),
    sse: (url, init) => sseStream(api, url, init),
    websocket: (url, protocols) => promise("net.websocket", () => api.net.websocket(url, protocols)),
  };
  const processes: ProcessService = {
    spawn: (program, args, options) => spawnScoped(api, program, args, options),
    kill: (pid, signal) => promise("process.kill", () => api.process.kill(pid, signal)),
    which: (program) => promise("process.which", () => api.process.which(program)),
  };
  const env: EnvService = { get: (name) => promise("env.get", () => api.env.get(name)) };
  const storage: StorageService = {
    get: (key, schema) =>
      Effect.flatMap(promise("host/storage.get", () => api.host.storage.get({ key })), (answer) => {
        const value = isObject(answer) ? answer.value : undefined;
        return value === undefined || value === null ? Effect.succeed(undefined) : parse(`storage.${key}`, schema, value);
      }),
    set: (key, value) => Effect.asVoid(promise("host/storage.set", () => api.host.storage.set({ key, value }))),
  };
  const settings: SettingsService = {
    get: (key, schema) =>
      Effect.suspend(() => {
        const value = api.settings.get(key);
        return parse(`settings.${key}`, schema, value === undefined ? null : value);
      }),
    changes: Stream.flatMap(
      subscription<Record<string, unknown>>((emit) => api.settings.onChange(emit)),
      (values) =>
        Stream.fromIterable(
          Object.keys(isObject(values) ? values : {}).map((key) => ({ key, value: (values as Record<string, unknown>)[key] })),
        ),
    ),
    secret: (key) =>
      Effect.map(promise("settings.secret", () => api.settings.secret(key)), (value) =>
        value === null || value === undefined ? undefined : value,
      ),
  };
  return Layer.mergeAll(
    Layer.succeed(Fs)(fsService(api)),
    Layer.succeed(Net)(net),
    Layer.succeed(Process)(processes),
    Layer.succeed(Env)(env),
    Layer.succeed(Storage)(storage),
    Layer.succeed(Settings)(settings),
  );
}

// ---- the live services

// Runs an effect to a promise; aborting the signal interrupts it.
export type Runner = <A, E>(effect: Effect.Effect<A, E, OnPluginRuntime>, signal?: AbortSignal) => Promise<A>;
// Starts an effect for a view, named for its failures.
export type ViewRunner = <A, E>(effect: Effect.Effect<A, E, OnPluginRuntime>, name: string) => void;

// A failure as the thing a promise rejects with: a declared service error goes over as the plain
// object of its tag and fields, which the services runtime answers as that error.
function declared(error: unknown): unknown {
  if (!isObject(error) || typeof error._tag !== "string") return error;
  const plain: Record<string, unknown> = { _tag: error._tag };
  for (const key of Object.keys(error)) if (key !== "stack") plain[key] = error[key];
  if (typeof error.message === "string" && error.message !== "" && !("message" in plain)) plain.message = error.message;
  return plain;
}

type Outcome = { readonly ok: boolean; readonly value?: unknown; readonly error?: unknown };

function effectClient<D extends AnyDefinition>(client: ServiceClient<D>): EffectClient<D> {
  const source = client as unknown as Record<string, unknown> & {
    on(event: string, fn: (payload: unknown) => void): () => void;
  };
  const target: Record<PropertyKey, unknown> = {};
  return new Proxy(target, {
    get(own, property) {
      if (typeof property === "symbol") return Reflect.get(own, property);
      if (property === "on") return (event: string) => subscription((emit) => source.on(event, emit));
      // Not a thenable: a client handed to a promise stays a client.
      if (property === "then") return undefined;
      const method = source[property] as unknown as ((...args: unknown[]) => unknown) & { result?: unknown };
      if (typeof method !== "function" || typeof method.result !== "function") return undefined;
      const result = method.result as (params: unknown, options: { signal: AbortSignal }) => Promise<Outcome>;
      return (params: unknown) =>
        Effect.withSpan(
          Effect.flatMap(
            Effect.promise((signal: AbortSignal) => result.call(method, params, { signal })),
            (outcome) => (outcome.ok ? Effect.succeed(outcome.value) : Effect.fail(outcome.error)),
          ),
          `Service.${property}`,
        );
    },
  }) as unknown as EffectClient<D>;
}

// Everything but the brokers; `run` and `runView` start the effects the callbacks make.
function otherLayer(api: PluginApi, run: Runner, runView: ViewRunner) {
  const host: HostService = {
    call: (method, params) => promise(method, (signal: AbortSignal) => api.host.call(method, params, { signal })),
  };
  const kernel: KernelService = {
    call: (method, params) =>
      Effect.mapError(promise(method, (signal: AbortSignal) => api.host.kernel(method, params, { signal })), (error) =>
        error._tag === "PermissionNotGranted" ? error : new KernelCallFailed({ method, message: error.message }),
      ),
  };
  const events: EventsService = {
    stream: (name) => subscription((emit) => api.on(name, emit)),
    all: subscription((emit) => api.on("*", emit)),
  };
  const app: AppService = {
    state: Effect.sync(() => api.app.state),
    changes: subscription((emit) => api.app.onChange(emit)),
    update: (patch) => Effect.sync(() => api.app.update(patch)),
    select: (chatId, workspaceId) => Effect.sync(() => api.app.select(chatId, workspaceId)),
    route: (name) => Effect.sync(() => api.app.route(name)),
  };
  const views: ViewsService = {
    slot: (slot, render, options) => {
      const name = typeof options?.title === "string" ? options.title : slot;
      const effectRender = (context: ViewContext) =>
        render({ ...context, run: (effect) => runView(effect, name) } as EffectViewContext);
      return scoped(
        () => api.slot(slot, effectRender, options),
        (handle) => handle.remove(),
      );
    },
    focus: (id) => Effect.sync(() => api.focus(id)),
  };
  const commands: CommandsService = {
    register: (id, effect, metadata) =>
      scoped(
        () => api.command({ ...(metadata ?? {}), id, run: () => run(effect) }),
        (handle) => handle.remove(),
      ),
  };
  const slash: SlashService = {
    register: (def) =>
      scoped(
        () => api.slash({ ...def, run: (input: string, ctx: unknown) => run(def.run(input, ctx)) }),
        (handle) => handle.remove(),
      ),
  };
  const palette: PaletteService = {
    provider: (def) =>
      scoped(
        () =>
          api.palette.provider({
            ...def,
            search: (query: string) => run(def.search(query)),
            run: (item: PaletteItem) => run(def.run(item)),
          }),
        (handle) => handle.remove(),
      ),
  };
  const tools: ToolsService = {
    register: (def) =>
      scoped(
        () => {
          const { input, output, run: toolRun, ...rest } = def;
          const tool: Record<string, unknown> = { ...rest, inputSchema: z.toJSONSchema(input, { io: "input" }) };
          if (output !== undefined) tool.outputSchema = z.toJSONSchema(output);
          tool.run = (raw: unknown, ctx: CallContext) => {
            const work = Effect.gen(function* () {
              const parsed = yield* parse(`tool.${def.name}`, input, raw);
              const result = yield* toolRun(parsed, ctx);
              return output === undefined ? result : yield* parse(`tool.${def.name}.result`, output, result);
            });
            return run(work, ctx?.signal).catch((error: unknown) => {
              throw toolFailure(error);
            });
          };
          return api.tools.register(tool);
        },
        (handle) => handle.remove(),
      ),
  };
  const agents: AgentsService = {
    register: (agent) =>
      scoped(
        () => {
          const def: Record<string, unknown> = {
            id: agent.id,
            name: agent.name,
            icon: agent.icon,
            description: agent.description,
          };
          for (const key of Object.keys(agent)) {
            const handler = agent[key];
            if (typeof handler === "function") {
              def[key] = (params: unknown, ctx: CallContext) => run(handler.call(agent, params, ctx), ctx?.signal);
            }
          }
          return api.agents.register(def);
        },
        (handle) => {
          handle.unregister();
        },
      ),
  };
  const hooks: HooksService = {
    on: (hook, fn) => Effect.asVoid(scoped(() => api.hooks.on(hook, (payload) => run(fn(payload))), (remove) => remove())),
  };
  const notify: NotifyService = {
    info: (message) => Effect.sync(() => api.notify(message, "info")),
    warning: (message) => Effect.sync(() => api.notify(message, "warning")),
    error: (message) => Effect.sync(() => api.notify(message, "error")),
  };
  const services: ServicesService = {
    provide: (def, impl) => {
      const implementation: Record<string, unknown> = {};
      for (const key of Object.keys(impl)) {
        const method = (impl as Record<string, unknown>)[key];
        if (typeof method !== "function") continue;
        implementation[key] = (params: unknown, context: ServiceContext) =>
          run(method.call(impl, params, context), context?.signal).catch((error: unknown) => {
            throw declared(error);
          });
      }
      // A refused registration is a defect of the program, not a failure it could handle.
      return Effect.acquireRelease(
        Effect.promise(() => api.services.provide(def, implementation)),
        (handle) => Effect.sync(() => handle.remove()),
      ) as Effect.Effect<ServiceHandle<typeof def>, never, Scope.Scope>;
    },
    client: <D extends AnyDefinition>(name: D["name"]) =>
      Effect.sync(() => effectClient(api.services.get(name) as unknown as ServiceClient<D>)),
    when: <D extends AnyDefinition>(name: D["name"]) =>
      subscription<Option.Option<EffectClient<D>>>((emit) =>
        api.services.when(name, (client) => {
          emit(client === undefined ? Option.none() : Option.some(effectClient(client as unknown as ServiceClient<D>)));
        }),
      ),
  };
  return Layer.mergeAll(
    Layer.succeed(Plugin)({ name: api.plugin, id: api.id, api }),
    Layer.succeed(Host)(host),
    Layer.succeed(Kernel)(kernel),
    Layer.succeed(Events)(events),
    Layer.succeed(App)(app),
    Layer.succeed(Views)(views),
    Layer.succeed(Commands)(commands),
    Layer.succeed(Slash)(slash),
    Layer.succeed(Palette)(palette),
    Layer.succeed(Tools)(tools),
    Layer.succeed(Agents)(agents),
    Layer.succeed(Hooks)(hooks),
    Layer.succeed(Notify)(notify),
    Layer.succeed(Services)(services),
  );
}

// A failed tool run: a schema failure says what failed and how, since it has no message of its
// own and the tool's result shows the message.
function toolFailure(error: unknown): unknown {
  if (error instanceof ParseFailed) {
    const failure = new Error(`${error.what}: ${error.issues.join("; ")}`);
    failure.name = "ParseFailed";
    return Object.assign(failure, { _tag: "ParseFailed", what: error.what, issues: error.issues });
  }
  return error;
}

// Every service of the api, the brokers included.
export function liveLayer(api: PluginApi, run: Runner, runView: ViewRunner): Layer.Layer<PluginServices> {
  return Layer.merge(brokerLayer(api), otherLayer(api, run, runView)) as Layer.Layer<PluginServices>;
}

// ---- running a plugin

// The bridge's fibers run their scheduled work as microtasks: the runtime drains them within the
// turn that made them, so an unload's releases finish before the plugin's timers are cleared.
type Task = () => void;
const jobScheduler = {
  executionMode: "sync" as const,
  shouldYield: (fiber: { readonly currentOpCount: number }) => fiber.currentOpCount >= 2048,
  makeDispatcher() {
    let tasks: Array<[number, Task]> = [];
    let armed = false;
    const runAll = () => {
      while (tasks.length > 0) {
        const batch = tasks;
        tasks = [];
        batch.sort((a, b) => a[0] - b[0]);
        for (const [, task] of batch) task();
      }
    };
    return {
      scheduleTask(task: Task, priority: number) {
        tasks.push([priority, task]);
        if (armed) return;
        armed = true;
        queueMicrotask(() => {
          armed = false;
          runAll();
        });
      },
      flush: runAll,
    };
  },
};
const runOptions = (signal?: AbortSignal) => ({ scheduler: jobScheduler as never, signal });

// A cause as a person reads it: the failure's or the defect's message with its tag or name.
function causeText(cause: Cause.Cause<unknown>): string {
  const error = Cause.squash(cause);
  if (isObject(error)) {
    const tag = typeof error._tag === "string" ? error._tag : typeof error.name === "string" ? error.name : "";
    const message = typeof error.message === "string" ? error.message : "";
    if (tag !== "" && message !== "") return message.startsWith(`${tag}:`) ? message : `${tag}: ${message}`;
    if (tag !== "" || message !== "") return tag + message;
  }
  return String(error);
}

function failureOf(cause: Cause.Cause<unknown>): unknown {
  return Cause.squash(cause);
}

type Program<E> = Effect.Effect<unknown, E, PluginServices | Scope.Scope>;

export type Activate = (api: PluginApi) => () => Promise<void>;

// Gives the function to export as `activate`: it starts the program with every service of the
// api (and those of `layer`, built over them) and returns the plugin's disposer.
export function runPlugin<E>(program: Program<E>): Activate;
export function runPlugin<R, E, LE>(
  layer: Layer.Layer<R, LE, PluginServices>,
  program: Effect.Effect<unknown, E, R | PluginServices | Scope.Scope>,
): Activate;
export function runPlugin(...args: unknown[]): Activate {
  const [layer, program] = (args.length >= 2 ? args : [undefined, args[0]]) as [
    Layer.Layer<unknown, unknown, PluginServices> | undefined,
    Effect.Effect<unknown, unknown, unknown>,
  ];
  return (api) => {
    // Its finalizers run side by side: a release that waits for the host's answer (a kill, a
    // watch's close) holds up no other, and at unload every release is sent at once.
    const scope = Scope.makeUnsafe("parallel");
    let runtime: ManagedRuntime.ManagedRuntime<unknown, unknown>;
    const run: Runner = (effect, signal) =>
      runtime.runPromiseExit(effect, runOptions(signal)).then((exit) => {
        if (Exit.isSuccess(exit)) return exit.value;
        throw failureOf(exit.cause);
      }) as Promise<never>;
    const runView: ViewRunner = (effect, name) => {
      const shown = Effect.onError(effect, (cause) =>
        Cause.hasInterruptsOnly(cause) ? Effect.void : Effect.sync(() => api.notify(`View ${name}: ${causeText(cause)}`, "error")),
      );
      runtime.runFork(Effect.forkIn(shown, scope, { startImmediately: true }), runOptions());
    };
    const live = liveLayer(api, run, runView);
    const full = layer === undefined ? live : Layer.provideMerge(layer, live);
    runtime = ManagedRuntime.make(full as Layer.Layer<unknown, unknown, never>);
    const main = Effect.onError(Scope.provide(scope)(program as Effect.Effect<unknown, unknown, Scope.Scope>), (cause) =>
      Cause.hasInterruptsOnly(cause)
        ? Effect.void
        : Effect.sync(() => api.notify(`Plugin ${api.plugin}: ${causeText(cause)}`, "error")),
    );
    const fiber = runtime.runFork(main as Effect.Effect<unknown, unknown, never>, runOptions());
    let disposed: Promise<void> | undefined;
    const step = (work: () => PromiseLike<unknown>) =>
      Promise.resolve()
        .then(work)
        .then(
          () => undefined,
          () => undefined,
        );
    return () =>
      (disposed ??= step(() => Effect.runPromise(Fiber.interrupt(fiber), runOptions()))
        .then(() => step(() => Effect.runPromise(Scope.close(scope, Exit.void), runOptions())))
        .then(() => step(() => runtime.dispose())));
  };
}
