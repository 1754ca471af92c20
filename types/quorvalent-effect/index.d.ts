// Declarations of the module "quorvalent/effect" (also "kestrelvane/effect"): the effect bridge.
// The api's own types come from "kestrelvane/services"; the effect and zod types from their packages.
import * as Cause from "effect/Cause";
import * as Context from "effect/Context";
import * as Effect from "effect/Effect";
import * as Layer from "effect/Layer";
import * as Option from "effect/Option";
import * as Scope from "effect/Scope";
import * as Stream from "effect/Stream";
import { z } from "zod";
import type { ServiceClient, ServiceContext, ServiceDefinition, ServiceHandle, HostServiceError, Methods, Events as EventSchemas } from "kestrelvane/services";
type Json = unknown;
type Remove = () => void;
type Handle = {
    readonly remove: () => void;
};
export type HostEvent = {
    readonly event: string;
    readonly [field: string]: unknown;
};
export type AppState = {
    readonly [key: string]: unknown;
};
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
export type ViewHandle = {
    readonly id: number;
    update(): void;
    remove(): void;
};
export type ReadOptions = {
    readonly encoding?: "utf8" | "base64" | "binary";
    readonly workspaceId?: string;
};
export type FsOptions = {
    readonly workspaceId?: string;
    readonly recursive?: boolean;
    readonly encoding?: string;
};
export type WatchHandle = {
    readonly watchId: string;
    close(): Promise<unknown>;
};
export type ChildProcess = {
    readonly pid: number;
    readonly stdin: unknown;
    readonly stdout: unknown;
    readonly stderr: unknown;
    readonly exited: Promise<{
        code: number | null;
        signal: string | null;
    }>;
    kill(signal?: string): Promise<unknown>;
};
export type SpawnOptions = {
    readonly cwd?: string;
    readonly env?: Record<string, string>;
};
export type ServerSentEvent = {
    event: string;
    data: string;
    id?: string;
    retry?: number;
};
export type AgentHandle = {
    emit(event: Record<string, unknown>): void;
    unregister(): boolean;
};
export type CallContext = {
    readonly signal?: AbortSignal;
    readonly [field: string]: unknown;
};
export type PluginApi = {
    readonly plugin: string;
    readonly id: string;
    readonly host: {
        call(method: string, params?: Json, options?: {
            signal?: AbortSignal;
        }): Promise<Json>;
        kernel(method: string, params?: Json, options?: {
            signal?: AbortSignal;
        }): Promise<Json>;
        readonly storage: {
            get(params: {
                key: string;
            }): Promise<Json>;
            set(params: {
                key: string;
                value: Json;
            }): Promise<Json>;
        };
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
    readonly palette: {
        provider(def: Record<string, unknown>): Handle;
    };
    readonly tools: {
        register(def: Record<string, unknown>): Handle;
    };
    readonly agents: {
        register(def: Record<string, unknown>): AgentHandle;
    };
    readonly hooks: {
        on(hook: string, fn: (payload: unknown) => unknown): Remove;
    };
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
        which(program: string): Promise<{
            path: string | null;
            realPath: string | null;
        }>;
    };
    readonly env: {
        get(name: string): Promise<string | null>;
    };
    readonly settings: {
        get(key?: string): unknown;
        set?(key: string, value: unknown): Promise<unknown>;
        secret(key: string): Promise<string | null>;
        onChange(fn: (values: Record<string, unknown>) => void): Remove;
    };
};
declare const PermissionNotGranted_base: new <A extends Record<string, any> = {}>(args: import("effect/Types").VoidIfEmpty<{ readonly [P in keyof A as P extends "_tag" ? never : P]: A[P]; }>) => Cause.YieldableError & {
    readonly _tag: "PermissionNotGranted";
} & Readonly<A>;
export declare class PermissionNotGranted extends PermissionNotGranted_base<{
    readonly permission: string;
    readonly message: string;
}> {
}
declare const NeedsReview_base: new <A extends Record<string, any> = {}>(args: import("effect/Types").VoidIfEmpty<{ readonly [P in keyof A as P extends "_tag" ? never : P]: A[P]; }>) => Cause.YieldableError & {
    readonly _tag: "NeedsReview";
} & Readonly<A>;
export declare class NeedsReview extends NeedsReview_base<{
    readonly message: string;
}> {
}
declare const HostCallFailed_base: new <A extends Record<string, any> = {}>(args: import("effect/Types").VoidIfEmpty<{ readonly [P in keyof A as P extends "_tag" ? never : P]: A[P]; }>) => Cause.YieldableError & {
    readonly _tag: "HostCallFailed";
} & Readonly<A>;
export declare class HostCallFailed extends HostCallFailed_base<{
    readonly method: string;
    readonly code: number;
    readonly message: string;
    readonly data?: unknown;
}> {
}
declare const KernelCallFailed_base: new <A extends Record<string, any> = {}>(args: import("effect/Types").VoidIfEmpty<{ readonly [P in keyof A as P extends "_tag" ? never : P]: A[P]; }>) => Cause.YieldableError & {
    readonly _tag: "KernelCallFailed";
} & Readonly<A>;
export declare class KernelCallFailed extends KernelCallFailed_base<{
    readonly method: string;
    readonly message: string;
}> {
}
declare const ParseFailed_base: new <A extends Record<string, any> = {}>(args: import("effect/Types").VoidIfEmpty<{ readonly [P in keyof A as P extends "_tag" ? never : P]: A[P]; }>) => Cause.YieldableError & {
    readonly _tag: "ParseFailed";
} & Readonly<A>;
export declare class ParseFailed extends ParseFailed_base<{
    readonly what: string;
    readonly issues: readonly string[];
}> {
}
export type HostError = PermissionNotGranted | NeedsReview | HostCallFailed;
export type OnPluginRuntime = any;
export type PluginService = {
    readonly name: string;
    readonly id: string;
    readonly api: PluginApi;
};
export type HostService = {
    call(method: string, params?: Json): Effect.Effect<Json, HostError>;
};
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
export type EffectViewContext = ViewContext & {
    run<A, E>(effect: Effect.Effect<A, E, OnPluginRuntime>): void;
};
export type ViewsService = {
    slot(slot: string, render: (context: EffectViewContext) => unknown, options?: ViewOptions): Effect.Effect<ViewHandle, never, Scope.Scope>;
    focus(id: number): Effect.Effect<void>;
};
export type CommandMetadata = {
    readonly title?: string;
    readonly [field: string]: unknown;
};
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
export type SlashService = {
    register(def: EffectSlash): Effect.Effect<Handle, never, Scope.Scope>;
};
export type PaletteItem = {
    readonly [field: string]: unknown;
};
export type EffectPalette = {
    readonly id: string;
    readonly prefix?: string;
    readonly title?: string;
    search(query: string): Effect.Effect<readonly PaletteItem[], unknown, OnPluginRuntime>;
    run(item: PaletteItem): Effect.Effect<unknown, unknown, OnPluginRuntime>;
};
export type PaletteService = {
    provider(def: EffectPalette): Effect.Effect<Handle, never, Scope.Scope>;
};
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
export type AgentsService = {
    register(agent: EffectAgent): Effect.Effect<AgentHandle, never, Scope.Scope>;
};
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
    which(program: string): Effect.Effect<{
        path: string | null;
        realPath: string | null;
    }, HostError>;
};
export type EnvService = {
    get(name: string): Effect.Effect<string | null, HostError>;
};
export type StorageService = {
    get<S extends z.ZodType>(key: string, schema: S): Effect.Effect<z.output<S> | undefined, HostError | ParseFailed>;
    set(key: string, value: Json): Effect.Effect<void, HostError>;
};
export type SettingsService = {
    get<S extends z.ZodType>(key: string, schema: S): Effect.Effect<z.output<S>, ParseFailed>;
    readonly changes: Stream.Stream<{
        key: string;
        value: unknown;
    }>;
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
type DeclaredErrors<S> = S extends {
    readonly errors: readonly (infer Err)[];
} ? (Err extends z.ZodType ? z.output<Err> : never) : never;
export type EffectImpl<D extends AnyDefinition> = {
    readonly [K in keyof MethodsOf<D> & string]: (params: z.output<MethodsOf<D>[K]["params"]>, context: ServiceContext) => Effect.Effect<z.input<MethodsOf<D>[K]["result"]>, DeclaredErrors<MethodsOf<D>[K]>, OnPluginRuntime>;
};
export type EffectClient<D extends AnyDefinition> = {
    readonly [K in keyof MethodsOf<D> & string]: (params: z.input<MethodsOf<D>[K]["params"]>) => Effect.Effect<z.output<MethodsOf<D>[K]["result"]>, DeclaredErrors<MethodsOf<D>[K]> | HostServiceError>;
} & {
    on<Ev extends keyof EventsOf<D> & string>(event: Ev): Stream.Stream<z.output<EventsOf<D>[Ev]>>;
};
export type ServicesService = {
    provide<D extends AnyDefinition>(def: D, impl: EffectImpl<D>): Effect.Effect<ServiceHandle<D>, never, Scope.Scope>;
    client<D extends AnyDefinition>(name: D["name"]): Effect.Effect<EffectClient<D>>;
    when<D extends AnyDefinition>(name: D["name"]): Stream.Stream<Option.Option<EffectClient<D>>>;
};
export declare const Plugin: Context.Service<PluginService, PluginService>;
export declare const Host: Context.Service<HostService, HostService>;
export declare const Kernel: Context.Service<KernelService, KernelService>;
export declare const Events: Context.Service<EventsService, EventsService>;
export declare const App: Context.Service<AppService, AppService>;
export declare const Views: Context.Service<ViewsService, ViewsService>;
export declare const Commands: Context.Service<CommandsService, CommandsService>;
export declare const Slash: Context.Service<SlashService, SlashService>;
export declare const Palette: Context.Service<PaletteService, PaletteService>;
export declare const Tools: Context.Service<ToolsService, ToolsService>;
export declare const Agents: Context.Service<AgentsService, AgentsService>;
export declare const Hooks: Context.Service<HooksService, HooksService>;
export declare const Fs: Context.Service<FsService, FsService>;
export declare const Net: Context.Service<NetService, NetService>;
export declare const Process: Context.Service<ProcessService, ProcessService>;
export declare const Env: Context.Service<EnvService, EnvService>;
export declare const Storage: Context.Service<StorageService, StorageService>;
export declare const Settings: Context.Service<SettingsService, SettingsService>;
export declare const Notify: Context.Service<NotifyService, NotifyService>;
export declare const Services: Context.Service<ServicesService, ServicesService>;
export type PluginServices = PluginService | HostService | KernelService | EventsService | AppService | ViewsService | CommandsService | SlashService | PaletteService | ToolsService | AgentsService | HooksService | FsService | NetService | ProcessService | EnvService | StorageService | SettingsService | NotifyService | ServicesService;
export type BrokerServices = FsService | NetService | ProcessService | EnvService | StorageService | SettingsService;
export declare function hostError(method: string, error: unknown): HostError;
export declare function promise<A>(method: string, run: ((signal: AbortSignal) => PromiseLike<A>) | (() => PromiseLike<A>)): Effect.Effect<A, HostError>;
export declare function parse<S extends z.ZodType>(what: string, schema: S, value: unknown): Effect.Effect<z.output<S>, ParseFailed>;
export declare function subscription<A>(subscribe: (emit: (value: A) => void) => () => void): Stream.Stream<A>;
export declare function brokerLayer(api: PluginApi): Layer.Layer<FsService | NetService | ProcessService | EnvService | StorageService | SettingsService>;
export type Runner = <A, E>(effect: Effect.Effect<A, E, OnPluginRuntime>, signal?: AbortSignal) => Promise<A>;
export type ViewRunner = <A, E>(effect: Effect.Effect<A, E, OnPluginRuntime>, name: string) => void;
export declare function liveLayer(api: PluginApi, run: Runner, runView: ViewRunner): Layer.Layer<PluginServices>;
type Program<E> = Effect.Effect<unknown, E, PluginServices | Scope.Scope>;
export type Activate = (api: PluginApi) => () => Promise<void>;
export declare function runPlugin<E>(program: Program<E>): Activate;
export declare function runPlugin<R, E, LE>(layer: Layer.Layer<R, LE, PluginServices>, program: Effect.Effect<unknown, E, R | PluginServices | Scope.Scope>): Activate;
export {};
