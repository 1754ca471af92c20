// Generated from src/runtime/builtins/quorvalent/services.ts by tests/types/check.mjs services --write.
// The module "quorvalent/services" (also "kestrelvane/services"): service contracts.
import { z } from "zod";
export type ErrorSchema = z.ZodObject<{
    _tag: z.ZodLiteral<string>;
} & z.ZodRawShape>;
export type MethodSpec = {
    readonly params: z.ZodType;
    readonly result: z.ZodType;
    readonly errors?: readonly ErrorSchema[];
};
export type Methods = {
    readonly [method: string]: MethodSpec;
};
export type Events = {
    readonly [event: string]: z.ZodType;
};
export type Access = "any" | "official" | readonly string[];
export type JsonSchema = {
    readonly [key: string]: unknown;
};
export type JsonMethod = {
    params: JsonSchema;
    result: JsonSchema;
    errors: JsonSchema[];
};
export type ServiceDefinition<Name extends string = string, M extends Methods = Methods, E extends Events = Events> = {
    readonly name: Name;
    readonly version: string;
    readonly access: Access;
    readonly methods: M;
    readonly events: E;
    readonly json: {
        readonly methods: {
            [K in keyof M]: JsonMethod;
        };
        readonly events: {
            [K in keyof E]: JsonSchema;
        };
    };
};
type AnyDefinition = ServiceDefinition<string, Methods, Events>;
type MethodsOf<D> = D extends ServiceDefinition<string, infer M, Events> ? M : never;
type EventsOf<D> = D extends ServiceDefinition<string, Methods, infer E> ? E : never;
type MethodName<D> = keyof MethodsOf<D> & string;
type EventName<D> = keyof EventsOf<D> & string;
export type Params<D extends AnyDefinition, K extends MethodName<D>> = z.output<MethodsOf<D>[K]["params"]>;
export type Result<D extends AnyDefinition, K extends MethodName<D>> = z.output<MethodsOf<D>[K]["result"]>;
type DeclaredErrors<S> = S extends {
    readonly errors: readonly (infer Err)[];
} ? Err extends z.ZodType ? z.output<Err> : never : never;
export type ErrorOf<D extends AnyDefinition, K extends MethodName<D>> = DeclaredErrors<MethodsOf<D>[K]>;
export type HostServiceError = {
    readonly _tag: "ServiceUnavailable" | "ContractViolation" | "NotAllowed" | "InvalidParams" | "Interrupted";
    readonly message: string;
};
export type Outcome<D extends AnyDefinition, K extends MethodName<D>> = {
    readonly ok: true;
    readonly value: Result<D, K>;
} | {
    readonly ok: false;
    readonly error: ErrorOf<D, K> | HostServiceError;
};
export type CallOptions = {
    readonly signal?: AbortSignal;
};
type MethodCaller<D extends AnyDefinition, K extends MethodName<D>> = {
    (params: Params<D, K>, options?: CallOptions): Promise<Result<D, K>>;
    result(params: Params<D, K>, options?: CallOptions): Promise<Outcome<D, K>>;
};
export type ServiceClient<D extends AnyDefinition> = {
    readonly [K in MethodName<D>]: MethodCaller<D, K>;
} & {
    on<Ev extends EventName<D>>(event: Ev, fn: (payload: z.output<EventsOf<D>[Ev]>) => void): () => void;
};
export type ServiceContext = {
    readonly caller: {
        readonly plugin?: string;
        readonly id?: string;
    };
    readonly signal: AbortSignal;
};
export type ServiceImplementation<D extends AnyDefinition> = {
    readonly [K in MethodName<D>]: (params: Params<D, K>, context: ServiceContext) => Result<D, K> | Promise<Result<D, K>>;
};
export type ServiceHandle<D extends AnyDefinition> = {
    emit<Ev extends EventName<D>>(event: Ev, payload: z.input<EventsOf<D>[Ev]>): void;
    remove(): void;
};
export type ServicesApi = {
    provide<D extends AnyDefinition>(def: D, impl: ServiceImplementation<D>): Promise<ServiceHandle<D>>;
    get<D extends AnyDefinition>(name: D["name"]): ServiceClient<D>;
    available(name: string): boolean;
    when<D extends AnyDefinition>(name: D["name"], fn: (client?: ServiceClient<D>) => void | (() => void)): () => void;
};
export type ServiceSpec<M extends Methods, E extends Events> = {
    readonly methods: M;
    readonly events?: E;
    readonly access?: Access;
};
export declare function defineService<const Name extends string, const M extends Methods>(name: Name, version: string, spec: {
    readonly methods: M;
    readonly events?: undefined;
    readonly access?: Access;
}): ServiceDefinition<Name, M, {}>;
export declare function defineService<const Name extends string, const M extends Methods, const E extends Events>(name: Name, version: string, spec: ServiceSpec<M, E>): ServiceDefinition<Name, M, E>;
type TagOf<D extends AnyDefinition, K extends MethodName<D>> = ErrorOf<D, K> extends {
    _tag: infer T;
} ? T : never;
type FieldsOf<D extends AnyDefinition, K extends MethodName<D>, T> = Omit<Extract<ErrorOf<D, K>, {
    _tag: T;
}>, "_tag">;
export declare function serviceError<D extends AnyDefinition, K extends MethodName<D>, T extends TagOf<D, K>>(def: D, method: K, tag: T, ...fields: {} extends FieldsOf<D, K, T> ? [fields?: FieldsOf<D, K, T>] : [fields: FieldsOf<D, K, T>]): never;
export {};
