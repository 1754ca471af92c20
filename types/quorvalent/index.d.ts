// The module "quorvalent" (also importable as "kestrelvane"): the element constructors, the
// element factory and template, and the types of the api object a plugin's `activate` receives.
import type * as E from "./elements.d.ts";
import type { ServicesApi } from "./services.d.ts";

export type * from "./elements.d.ts";
export type { ServicesApi } from "./services.d.ts";

type Child = E.Child;
type Element = E.Element;

// ---- Elements -------------------------------------------------------------------------------

/** The element factory: `h(type, props, ...children)`, or a component and its props. */
export declare function h<T extends keyof E.IntrinsicProps>(
  type: T,
  props: E.IntrinsicProps[T] | null,
  ...children: Child[]
): Element;
export declare function h<P>(type: E.Component<P>, props: P | null, ...children: Child[]): Child;

/** A tagged template building elements with `h`: html`<div padding=${8}>${title}</div>`. */
export declare function html(strings: TemplateStringsArray, ...values: unknown[]): Element | Element[];

type Nested<P> = (props: P, children?: Child[]) => Element;

export interface Ui {
  h: typeof h;
  html: typeof html;
  div(props?: E.LayoutProps | null, children?: Child[]): E.DivElement;
  column(props?: E.LayoutProps | null, children?: Child[]): E.DivElement;
  row(props?: E.LayoutProps | null, children?: Child[]): E.DivElement;
  canvas(props: E.CanvasProps): E.CanvasElement;
  text(text: string | number | null | undefined, props?: E.TextProps): E.TextElement;
  heading(text: string | number | null | undefined): E.TextElement;
  muted(text: string | number | null | undefined): E.TextElement;
  markdown(text: string | null | undefined, props?: E.MarkdownProps): E.MarkdownElement;
  code(text: string | null | undefined, language?: string): E.CodeElement;
  diff(diff: string | Omit<E.DiffElement, "type"> | null | undefined, path?: string): E.DiffElement;
  icon(name: string, props?: E.IconProps): E.IconElement;
  image(props: E.ImageProps): E.ImageElement;
  button(props: E.ButtonProps): E.ButtonElement;
  input(props: E.InputProps): E.InputElement;
  checkbox(props: E.ToggleProps): E.CheckboxElement;
  switch(props: E.ToggleProps): E.SwitchElement;
  select(props: E.SelectProps): E.SelectElement;
  combobox(props: E.ComboboxProps): E.ComboboxElement;
  badge(text: string | number | null | undefined, variant?: E.BadgeVariant): E.BadgeElement;
  list(props: E.ListProps): E.ListElement;
  tabs(props: E.TabsProps): E.TabsElement;
  collapsible: Nested<E.CollapsibleProps>;
  item: Nested<E.ItemProps>;
  card: Nested<E.CardProps>;
  panel: Nested<E.PanelProps>;
  slot(name: string, children?: Child[]): E.SlotElement;
  setting: Nested<E.SettingProps>;
  callout: Nested<E.CalloutProps>;
  progress(props: E.ProgressProps): E.ProgressElement;
  view(props: E.ViewProps): E.ViewElement;
  popover: Nested<E.PopoverProps>;
  overlay: Nested<E.OverlayProps>;
  split: Nested<E.SplitProps>;
  divider(): E.DividerElement;
  spacer(): E.SpacerElement;
  spinner(): E.SpinnerElement;
  empty(text?: string | null): E.EmptyElement;
  scroller(props: E.ScrollerProps, items?: Child[]): E.ScrollerElement;
  tree(props: E.TreeProps): E.TreeElement;
  editor(props: E.EditorProps): E.EditorElement;
  pluginPanel(props: E.PluginPanelProps): E.PluginPanelElement;
  terminal(props: E.TerminalProps): E.TerminalElement;
  securityCard(props: E.SecurityCardProps): E.SecurityCardElement;
  secretInput(props: E.SecretInputProps): E.SecretInputElement;
  toolView(props: { call: E.ToolCallShown; id?: string | number }): E.ToolViewElement;
}

export declare const ui: Ui;

// ---- Views ----------------------------------------------------------------------------------

/** The application's state, as the host last sent it. */
export interface AppState {
  chatId?: string | null;
  workspaceId?: string | null;
  route?: string;
  shared?: Record<string, unknown>;
  [member: string]: unknown;
}

/** What a render function is given. */
export interface ViewContext<S extends object = Record<string, any>> {
  /** The view's own state: change it freely; it survives reloads. */
  state: S;
  /** The app state, parsed afresh for this render. */
  app: AppState;
  /** Marks the view for drawing again after this turn. */
  update(): void;
  plugin: string;
}

/** What a render function may return: an element, a text, a list (drawn inside a div), or nothing. */
export type Rendered = Element | string | number | readonly Child[] | null | undefined;

export interface SlotOptions {
  /** Identifies the view within the slot across reloads. */
  key?: string | number;
  /** Host events that draw the view again; "app_state" for app state changes, "*" for all. */
  on?: readonly string[];
  order?: number;
  title?: string;
  flyout?: { width: number; height?: number; align: "top" | "bottom" };
}

export interface ViewHandle {
  readonly id: number;
  update(): void;
  remove(): void;
}

// ---- Host calls -----------------------------------------------------------------------------

export interface CallOptions {
  signal?: AbortSignal;
}

/** One host area: each member sends "host/{area}.{member in snake case}" and resolves with the answer. */
export type HostArea<Members extends string> = { readonly [M in Members]: (params?: object) => Promise<any> };

export interface Host {
  workspaces: HostArea<"list" | "add" | "remove" | "setColor">;
  chats: HostArea<
    | "list" | "create" | "transcript" | "send" | "cancel" | "cancelTask" | "respondQuestion" | "update"
    | "delete" | "setOption" | "options" | "commands" | "skills" | "checkpoints" | "restoreCheckpoint"
    | "import" | "loadHistory" | "compact" | "fork" | "editMessage" | "checkpointCoverage" | "turnChanges"
  >;
  inputs: HostArea<"list" | "enqueue" | "update" | "dispatch" | "policy">;
  agents: HostArea<"list" | "all" | "setEnabled" | "authenticate" | "logout" | "options" | "update" | "refreshUsage">;
  fs: HostArea<"read" | "write" | "search">;
  git: HostArea<"status" | "diff" | "run" | "watch">;
  tools: HostArea<"list" | "call">;
  storage: HostArea<"get" | "set">;
  settings: HostArea<"get" | "update">;
  updates: HostArea<"status" | "check" | "applyPlugins" | "installApp">;
  plugins: HostArea<"list" | "requestEnable" | "setEnabled" | "revoke" | "reload">;
  security: HostArea<"pending">;
  /** Any host method by name. */
  call(method: string, params?: object, options?: CallOptions): Promise<any>;
  ui: {
    notify(message: string, level?: NoticeLevel): Promise<unknown>;
    context(): Promise<any>;
  };
  /** "kernel/{method}": kernel calls that are not part of the host's api. */
  kernel(method: string, params?: object, options?: CallOptions): Promise<any>;
}

export type NoticeLevel = "info" | "success" | "warning" | "error";

export interface App {
  readonly state: AppState;
  /** Returns a function that stops listening. */
  onChange(fn: (state: AppState) => void): () => void;
  update(patch: Partial<AppState>): void;
  select(chatId: string | null, workspaceId?: string | null): void;
  route(route: string): void;
  share(key: string, value: unknown): void;
}

/** A host event: its name in `event`, and the event's own members. */
export interface HostEvent {
  event: string;
  [member: string]: unknown;
}

// ---- Streams and network --------------------------------------------------------------------

export interface ReadStream<Chunk = Uint8Array> extends AsyncIterable<Chunk> {
  /** The next chunk, or null at the end. */
  read(): Promise<Chunk | null>;
  cancel(): void;
  bytes(): Promise<Uint8Array>;
  text(): Promise<string>;
  json(): Promise<any>;
  lines(): AsyncIterable<string>;
}

export interface WriteStream {
  write(data: string | ArrayBuffer | ArrayBufferView): Promise<void>;
  close(): Promise<void>;
}

export interface FetchInit {
  method?: string;
  headers?: HeadersInit;
  body?: string | ArrayBuffer | ArrayBufferView | Iterable<string | Uint8Array> | AsyncIterable<string | Uint8Array>;
  signal?: AbortSignal;
}

export interface Response {
  readonly status: number;
  readonly statusText: string;
  readonly ok: boolean;
  readonly url: string;
  readonly headers: Headers;
  readonly body: ReadStream;
  text(): Promise<string>;
  json(): Promise<any>;
  bytes(): Promise<Uint8Array>;
  /** The same bytes as `bytes`. */
  arrayBuffer(): Promise<Uint8Array>;
}

export interface ServerSentEvent {
  /** "message" when the server named none. */
  event: string;
  data: string;
  id: string;
  retry: number | null;
}

/** A web socket: iterate it for its messages (text as strings, binary as bytes). */
export interface WebSocketConnection extends AsyncIterable<string | Uint8Array> {
  readonly protocol: string;
  send(data: string | ArrayBuffer | ArrayBufferView): Promise<void>;
  close(): Promise<void>;
}

export interface Net {
  /** Needs the "net" grant. */
  fetch(url: string | URL, init?: FetchInit): Promise<Response>;
  /** The server-sent events of the answer, as they come. */
  sse(url: string | URL, init?: FetchInit): AsyncGenerator<ServerSentEvent, void, undefined>;
  websocket(url: string | URL, protocols?: string | readonly string[]): Promise<WebSocketConnection>;
}

// ---- Brokers --------------------------------------------------------------------------------

export interface FsOptions {
  workspaceId?: string;
}

export interface DirectoryEntry {
  name: string;
  path?: string;
  kind?: "file" | "directory" | "symlink" | (string & {});
  size?: number;
  [member: string]: unknown;
}

export interface Fs {
  /** Needs "fs.read". Text by default; `encoding: "base64"` gives base64 text, `encoding: "binary"` a Uint8Array. */
  read(path: string, options?: FsOptions & { encoding?: "utf8" | "base64" }): Promise<string>;
  read(path: string, options: FsOptions & { encoding: "binary" }): Promise<Uint8Array>;
  /** Needs "fs.write". */
  write(path: string, data: string | ArrayBuffer | ArrayBufferView, options?: FsOptions): Promise<void>;
  list(path: string, options?: FsOptions): Promise<DirectoryEntry[]>;
  stat(path: string, options?: FsOptions): Promise<any>;
  mkdir(path: string, options?: FsOptions & { recursive?: boolean }): Promise<unknown>;
  remove(path: string, options?: FsOptions & { recursive?: boolean }): Promise<unknown>;
  rename(from: string, to: string, options?: FsOptions): Promise<unknown>;
  watch(path: string, fn: (change: { path: string; kind?: string; [member: string]: unknown }) => void, options?: FsOptions): Promise<{ watchId: string; close(): Promise<unknown> }>;
}

export interface ChildProcess {
  readonly pid: number;
  readonly stdin: WriteStream;
  readonly stdout: ReadStream | null;
  readonly stderr: ReadStream | null;
  readonly exited: Promise<{ code: number | null; signal: string | null }>;
  kill(signal?: string): Promise<unknown>;
}

export interface ProcessApi {
  /** Needs "process" or "process.any". */
  spawn(program: string, args?: readonly (string | number)[], options?: { cwd?: string; env?: Record<string, string> }): Promise<ChildProcess>;
  kill(pid: number, signal?: string): Promise<unknown>;
  which(program: string): Promise<{ path: string | null; realPath: string | null }>;
}

export interface Env {
  /** Needs "env"; null when the variable is not set. */
  get(name: string): Promise<string | null>;
}

export interface Settings {
  /** All settings, or one (null when it has none): a copy, local, no message. */
  get(): Record<string, unknown>;
  get(key: string): unknown;
  set(key: string, value: unknown): Promise<unknown>;
  /** A secret typed into the kernel's secret input, or null. */
  secret(key: string): Promise<string | null>;
  onChange(fn: (settings: Record<string, unknown>) => void): () => void;
}

// ---- Tools, hooks, agents, models, subagents ------------------------------------------------

export type JsonSchema = { readonly [keyword: string]: unknown };

export interface ToolContext {
  chatId?: string;
  workspaceId?: string;
  workspace?: unknown;
  agentId?: string;
  callId?: string;
  scope?: string;
  signal: AbortSignal;
  subagent: { start(options: SubagentStart): Subagent };
}

export interface ToolResult {
  content: ({ type: "text"; text: string } | { type: string; [member: string]: unknown })[];
  structuredContent?: unknown;
  isError?: boolean;
}

export interface ToolDefinition<Input = any> {
  name: string;
  description?: string;
  title?: string;
  inputSchema?: JsonSchema;
  outputSchema?: JsonSchema;
  annotations?: Record<string, unknown>;
  scope?: "plugins-workspace" | (string & {});
  /** A string becomes a text block; a result is passed on; any other value is structured content. */
  run(input: Input, context: ToolContext): unknown;
}

export interface Registration {
  remove(): void;
}

export interface Tools {
  /** Needs "tools.provide". */
  register<Input = any>(definition: ToolDefinition<Input>): Registration;
}

export type HookName = "before_prompt" | "tool_approval" | "after_turn" | "tool_call";

export interface Hooks {
  on(hook: "before_prompt", fn: (payload: { prompt: string; chatId?: string; [member: string]: unknown }) => unknown): () => void;
  on(hook: "tool_approval", fn: (payload: { call: ToolCallShown; chatId?: string; [member: string]: unknown }) => unknown): () => void;
  on(hook: "after_turn" | "tool_call", fn: (payload: any) => void): () => void;
}

type ToolCallShown = E.ToolCallShown;

export interface AgentDefinition {
  id: string;
  name?: string;
  description?: string;
  [member: string]: unknown;
}

export interface Agents {
  /** Needs "agents.provide". */
  register(definition: AgentDefinition): Registration;
  unregister(id: string): boolean;
}

export interface Usage {
  inputTokens?: number;
  outputTokens?: number;
  [member: string]: unknown;
}

export interface PromptOptions {
  agentId?: string;
  model?: string;
  effort?: string;
  prompt?: string;
  blocks?: readonly unknown[];
  workspaceId?: string;
  onEvent?: (event: { event: string; [member: string]: unknown }) => void;
  signal?: AbortSignal;
  subagent?: Subagent;
}

export interface Models {
  /** Needs "models.use". */
  list(options?: { workspaceId?: string }): Promise<{ agents: any[] }>;
  prompt(options: PromptOptions): Promise<{ text: string; usage?: Usage; [member: string]: unknown }>;
}

export interface SubagentStart {
  title?: string;
  type?: string;
  show?: boolean;
  [member: string]: unknown;
}

export interface ToolRow {
  readonly id: string;
  update(patch: object): void;
  output(delta: string): void;
  end(status?: string, content?: unknown): void;
}

export interface Subagent {
  readonly id: string | null;
  readonly scope: string | null;
  readonly shown: boolean;
  readonly signal: AbortSignal;
  text(delta: string): void;
  reasoning(delta: string): void;
  step(title: string): void;
  tool(call: Partial<ToolCallShown>): ToolRow;
  usage(usage: Usage): void;
  notice(message: string, level?: NoticeLevel): void;
  event(event: { event: string; [member: string]: unknown }): void;
  update(fields: { title?: string; activity?: string; summary?: string; usage?: Usage; toolUses?: number; model?: string; effort?: string }): void;
  end(options?: { status?: string; summary?: string }): void;
}

export interface SubagentType<Input = any> {
  id: string;
  title?: string;
  description?: string;
  inputSchema?: JsonSchema;
  run(input: Input, subagent: Subagent, context: unknown): unknown;
}

export interface Subagents {
  /** Needs "models.use". */
  defineType<Input = any>(definition: SubagentType<Input>): Registration;
  types(): Promise<any[]>;
  run(options: { type: string; input: unknown; title?: string }, context: ToolContext): Promise<any>;
}

// ---- Contributions --------------------------------------------------------------------------

export interface CommandDefinition {
  /** Declared in the manifest's contributes.commands. */
  id: string;
  title?: string;
  keybinding?: string;
  when?: string;
  run(api: Api): unknown;
}

export interface SlashDefinition {
  name: string;
  description?: string;
  inputHint?: string;
  run(input: string, context: Record<string, unknown>, api: Api): unknown;
}

export interface PaletteItem {
  label: string;
  detail?: string;
  icon?: string;
  [member: string]: unknown;
}

export interface PaletteProvider<Item extends PaletteItem = PaletteItem> {
  id: string;
  prefix?: string;
  title?: string;
  search(query: string): Item[] | Promise<Item[]>;
  run(item: Item): unknown;
}

export interface ToolRendererDefinition {
  /** Matches calls of this tool name, or of this kind. */
  name?: string;
  kind?: string;
  render(call: ToolCallShown, context: ViewContext): Rendered;
}

export interface Mention {
  token: string;
  id?: string;
  label?: string;
  detail?: string;
  icon?: string;
  keywords?: string;
  prompt?: string;
}

// ---- The api object -------------------------------------------------------------------------

export interface UnloadInfo {
  reloading: boolean;
}

export interface Api {
  readonly plugin: string;
  readonly id: string;
  ui: Ui;
  host: Host;
  app: App;
  notify(message: string, level?: NoticeLevel): void;
  focus(id: string): void;
  openUrl(url: string | URL): Promise<unknown>;
  pickFolder(): Promise<string | null>;
  sleep(ms: number): Promise<void>;
  pickImages(): Promise<any>;
  attachImage(path: string): Promise<any>;
  attachImageData(data: string, name?: string): Promise<any>;
  imageData(id: string): Promise<any>;
  forgetImage(id: string): Promise<unknown>;
  slashCommands(): { name: string; plugin: string; description: string; inputHint: string | null }[];
  runSlash(name: string, input?: string, context?: Record<string, unknown>): Promise<any>;
  toolRenderers(): any[];
  renderTool(call: ToolCallShown): Element | null;
  slot<S extends object = Record<string, any>>(slot: string, render: (context: ViewContext<S>) => Rendered, options?: SlotOptions): ViewHandle;
  /** Runs latest first when the plugin unloads; returns a function that takes it back. */
  onUnload(fn: (info: UnloadInfo) => void): () => void;
  /** Listens to one host event, or "*" for all; returns a function that stops listening. */
  on(event: string, fn: (event: HostEvent) => void): () => void;
  command(definition: CommandDefinition): Registration;
  settings: Settings;
  context: { set(key: string, value: unknown): Promise<unknown> };
  palette: { provider<Item extends PaletteItem>(definition: PaletteProvider<Item>): Registration };
  slash(definition: SlashDefinition): Registration;
  toolRenderer(definition: ToolRendererDefinition): void;
  tools: Tools;
  hooks: Hooks;
  agents: Agents;
  models: Models;
  subagents: Subagents;
  mentions: { set(list: readonly Mention[]): void; list(): Mention[] };
  paths: { readonly data: string | null };
  services: ServicesApi;
  fs: Fs;
  net: Net;
  process: ProcessApi;
  env: Env;
}

/** The shape of a plugin's entry module. */
export type Activate = (api: Api) => void | Promise<void>;
