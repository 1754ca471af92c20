// Service contracts: a service's methods, declared errors and events written once as zod
// schemas, giving both the typed view plugin code writes against and the JSON Schemas the host
// checks calls with. The JSON Schemas are derived when the contract is defined, so a contract
// JSON Schema cannot state fails there, before it can reach the host.
import { z } from "zod";

// ---- the contract

// A declared error: an object schema whose `_tag` is a string literal.
export type ErrorSchema = z.ZodObject<{ _tag: z.ZodLiteral<string> } & z.ZodRawShape>;

export type MethodSpec = {
  readonly params: z.ZodType;
  readonly result: z.ZodType;
  readonly errors?: readonly ErrorSchema[];
};

export type Methods = { readonly [method: string]: MethodSpec };

export type Events = { readonly [event: string]: z.ZodType };

export type Access = "any" | "official" | readonly string[];

// A JSON Schema document as zod writes it.
export type JsonSchema = { readonly [key: string]: unknown };

export type JsonMethod = { params: JsonSchema; result: JsonSchema; errors: JsonSchema[] };

export type ServiceDefinition<
  Name extends string = string,
  M extends Methods = Methods,
  E extends Events = Events,
> = {
  readonly name: Name;
  readonly version: string;
  readonly access: Access;
  readonly methods: M;
  readonly events: E;
  readonly json: {
    readonly methods: { [K in keyof M]: JsonMethod };
    readonly events: { [K in keyof E]: JsonSchema };
  };
};

type AnyDefinition = ServiceDefinition<string, Methods, Events>;
type MethodsOf<D> = D extends ServiceDefinition<string, infer M, Events> ? M : never;
type EventsOf<D> = D extends ServiceDefinition<string, Methods, infer E> ? E : never;
type MethodName<D> = keyof MethodsOf<D> & string;
type EventName<D> = keyof EventsOf<D> & string;

export type Params<D extends AnyDefinition, K extends MethodName<D>> = z.output<MethodsOf<D>[K]["params"]>;

export type Result<D extends AnyDefinition, K extends MethodName<D>> = z.output<MethodsOf<D>[K]["result"]>;

type DeclaredErrors<S> = S extends { readonly errors: readonly (infer Err)[] }
  ? Err extends z.ZodType
    ? z.output<Err>
    : never
  : never;

export type ErrorOf<D extends AnyDefinition, K extends MethodName<D>> = DeclaredErrors<MethodsOf<D>[K]>;

export type HostServiceError = {
  readonly _tag: "ServiceUnavailable" | "ContractViolation" | "NotAllowed" | "InvalidParams" | "Interrupted";
  readonly message: string;
};

export type Outcome<D extends AnyDefinition, K extends MethodName<D>> =
  | { readonly ok: true; readonly value: Result<D, K> }
  | { readonly ok: false; readonly error: ErrorOf<D, K> | HostServiceError };

export type CallOptions = { readonly signal?: AbortSignal };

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
  readonly caller: { readonly plugin?: string; readonly id?: string };
  readonly signal: AbortSignal;
};

export type ServiceImplementation<D extends AnyDefinition> = {
  readonly [K in MethodName<D>]: (
    params: Params<D, K>,
    context: ServiceContext,
  ) => Result<D, K> | Promise<Result<D, K>>;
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

// ---- defining a contract

type Schema = z.ZodType;

// The JSON Schemas of one definition. Each zod schema object is converted once, and the same
// JSON object serves every place it is used. Only a pipe's output would be written, so both
// sides of every pipe are converted too: a transform anywhere along a pipe makes the conversion
// throw instead of vanishing from the published schema.
function deriver(): (schema: Schema) => JsonSchema {
  const cache = new Map<Schema, JsonSchema>();
  const started = new Set<Schema>();
  const derive = (schema: Schema): JsonSchema => {
    const known = cache.get(schema);
    if (known !== undefined) return known;
    started.add(schema);
    const json = z.toJSONSchema(schema, {
      target: "draft-2020-12",
      io: "output",
      unrepresentable: "throw",
      override: (context) => {
        const def = (context.zodSchema as { _zod: { def: { type: string; in?: Schema; out?: Schema } } })._zod.def;
        if (def.type !== "pipe") return;
        if (def.in !== undefined && !started.has(def.in)) derive(def.in);
        if (def.out !== undefined && !started.has(def.out)) derive(def.out);
      },
    }) as JsonSchema;
    cache.set(schema, json);
    return json;
  };
  return derive;
}

export function defineService<const Name extends string, const M extends Methods>(
  name: Name,
  version: string,
  spec: { readonly methods: M; readonly events?: undefined; readonly access?: Access },
): ServiceDefinition<Name, M, {}>;
export function defineService<const Name extends string, const M extends Methods, const E extends Events>(
  name: Name,
  version: string,
  spec: ServiceSpec<M, E>,
): ServiceDefinition<Name, M, E>;
export function defineService(name: string, version: string, spec: ServiceSpec<Methods, Events>): AnyDefinition {
  const derive = deriver();
  const methods = spec.methods;
  const events: Events = spec.events ?? {};
  const jsonMethods: { [method: string]: JsonMethod } = {};
  for (const method of Object.keys(methods)) {
    const entry = methods[method];
    jsonMethods[method] = {
      params: derive(entry.params),
      result: derive(entry.result),
      errors: (entry.errors ?? []).map((error) => derive(error)),
    };
  }
  const jsonEvents: { [event: string]: JsonSchema } = {};
  for (const event of Object.keys(events)) jsonEvents[event] = derive(events[event]);
  return {
    name,
    version,
    access: spec.access ?? "any",
    methods,
    events,
    json: { methods: jsonMethods, events: jsonEvents },
  };
}

// ---- raising a declared error

type TagOf<D extends AnyDefinition, K extends MethodName<D>> = ErrorOf<D, K> extends { _tag: infer T } ? T : never;
type FieldsOf<D extends AnyDefinition, K extends MethodName<D>, T> = Omit<Extract<ErrorOf<D, K>, { _tag: T }>, "_tag">;

// Throws the declared error of a method: the fields with the tag, as the first of the method's
// error schemas that accepts them gives it. A tag or fields no schema accepts is a TypeError.
export function serviceError<D extends AnyDefinition, K extends MethodName<D>, T extends TagOf<D, K>>(
  def: D,
  method: K,
  tag: T,
  ...fields: {} extends FieldsOf<D, K, T> ? [fields?: FieldsOf<D, K, T>] : [fields: FieldsOf<D, K, T>]
): never {
  const value = { ...(fields[0] ?? {}), _tag: tag };
  const entry = Object.hasOwn(def.methods, method) ? def.methods[method] : undefined;
  for (const schema of entry?.errors ?? []) {
    const parsed = schema.safeParse(value);
    if (parsed.success) throw parsed.data;
  }
  throw new TypeError(`Undeclared error ${String(tag)} for ${def.name}.${method}`);
}
