// Elements: what a view's render function returns. An element is a plain object of `type`, an
// optional `key`, and its props as members of its own. Functions anywhere in the props are event
// handlers: they stay in the plugin's runtime, and the kernel's event calls them with its payload.

/** What a render function, or a container's child list, may hold. */
export type Child = Element | string | number | null | undefined | boolean | readonly Child[];
export type Children = Child | readonly Child[];

/** A handler; what it returns is ignored (a rejected promise is logged). */
export type Handler<Payload = undefined> = (payload: Payload) => unknown;

export type Size = "none" | "small" | "medium" | "large" | number;
export type Tone = "foreground" | "muted" | "faint" | "primary" | "info" | "success" | "warning" | "danger";
export type Surface = "background" | "card" | "muted" | "subtle" | "sidebar" | "popover" | "accent" | "stage" | "bubble";
export type TextStyle = "body" | "heading" | "muted" | (string & {});
export type Variant = "default" | "primary" | "secondary" | "ghost" | "outline" | "destructive" | (string & {});

/** Members every element may carry. */
export interface Base {
  /** Identifies the element among its siblings, so a reordered list moves nodes instead of redrawing them. */
  key?: string | number;
  id?: string;
}

/** A drop target: what the user dropped (file paths, or text). */
export interface DropPayload {
  paths?: string[];
  text?: string;
}

/** The layout props of a container (`div`, and the older `column` and `row`). */
export interface LayoutProps extends Base {
  gap?: Size;
  padding?: Size;
  paddingX?: Size;
  paddingY?: Size;
  align?: "start" | "center" | "end" | "stretch" | "baseline";
  justify?: "start" | "center" | "end" | "between" | "around";
  fill?: boolean;
  full?: boolean;
  center?: boolean;
  wrap?: boolean;
  scroll?: boolean;
  scrollX?: boolean;
  width?: number | string;
  height?: number | string;
  maxWidth?: number | string;
  maxHeight?: number | string;
  surface?: Surface;
  tone?: Tone;
  bordered?: boolean;
  rounded?: boolean | Size;
  radius?: number;
  opacity?: number;
  hover?: boolean;
  revealOnHover?: boolean;
  hideOnHover?: boolean;
  plainCursor?: boolean;
  stopClick?: boolean;
  floatEnd?: boolean;
  stack?: boolean;
  textSize?: "small" | "body" | "large";
  lineHeight?: number;
  /** Scroll to the end whenever the content grows (a streaming log). */
  followEnd?: boolean;
  onClick?: Handler;
  onPress?: Handler;
  onDoubleClick?: Handler;
  onContextMenu?: Handler;
  drop?: { onDrop: Handler<DropPayload>; accept?: "files" | "text" | "any" };
  /** Keys while the element holds the focus, by name ("escape", "enter", "mod+k"). */
  keys?: Record<string, Handler>;
  style?: Omit<LayoutProps, "style" | "key">;
  /** Further kernel style members (display, flexDirection, ...) pass through unchanged. */
  [style: string]: unknown;
}

export interface DivElement extends LayoutProps {
  type: "div";
  children?: Child[];
}

export interface TextProps extends Base {
  style?: TextStyle;
  tone?: Tone;
  weight?: "normal" | "medium" | "bold";
  truncate?: boolean;
  selectable?: boolean;
  onClick?: Handler;
}
export interface TextElement extends TextProps {
  type: "text";
  text: string;
}

export interface MarkdownProps extends Base {
  /** Called with the link's URL when the user follows a link. */
  onLink?: Handler<string>;
}
export interface MarkdownElement extends MarkdownProps {
  type: "markdown";
  text: string;
}

export interface CodeElement extends Base {
  type: "code";
  text: string;
  language?: string;
}

export interface DiffElement extends Base {
  type: "diff";
  diff?: string;
  path?: string;
  before?: string;
  after?: string;
}

export interface IconProps extends Base {
  size?: number;
  tone?: Tone;
  onClick?: Handler;
}
export interface IconElement extends IconProps {
  type: "icon";
  name: string;
}

export interface ImageProps extends Base {
  /** An attachment the kernel holds (from pickImages or attachImage). */
  id?: string;
  /** A file on disk. */
  path?: string;
  width?: number;
  height?: number;
  alt?: string;
  onClick?: Handler;
}
export interface ImageElement extends ImageProps {
  type: "image";
}

export interface ButtonProps extends Base {
  label?: string;
  icon?: string;
  variant?: Variant;
  size?: "small" | "medium" | "large";
  disabled?: boolean;
  title?: string;
  onClick?: Handler;
}
export interface ButtonElement extends ButtonProps {
  type: "button";
}

export interface InputProps extends Base {
  value?: string;
  placeholder?: string;
  multiline?: boolean;
  password?: boolean;
  disabled?: boolean;
  autoFocus?: boolean;
  /** The text after each edit. */
  onChange?: Handler<string>;
  /** The text, when the user presses Enter. */
  onSubmit?: Handler<string>;
  onBlur?: Handler<string>;
}
export interface InputElement extends InputProps {
  type: "input";
}

export interface ToggleProps extends Base {
  checked?: boolean;
  label?: string;
  disabled?: boolean;
  /** The new state. */
  onChange?: Handler<boolean>;
}
export interface CheckboxElement extends ToggleProps {
  type: "checkbox";
}
export interface SwitchElement extends ToggleProps {
  type: "switch";
}

export interface Option {
  value: string;
  label?: string;
  detail?: string;
  icon?: string;
}

export interface SelectProps extends Base {
  value?: string;
  options: readonly Option[];
  placeholder?: string;
  disabled?: boolean;
  /** The chosen option's value. */
  onChange?: Handler<string>;
}
export interface SelectElement extends SelectProps {
  type: "select";
}

export interface ComboboxProps extends Base {
  value?: string;
  query?: string;
  options?: readonly Option[];
  placeholder?: string;
  /** The text typed so far. */
  onQuery?: Handler<string>;
  /** The chosen option's value. */
  onChange?: Handler<string>;
  children?: Child[];
}
export interface ComboboxElement extends ComboboxProps {
  type: "combobox";
}

export type BadgeVariant = "default" | "secondary" | "outline" | "success" | "warning" | "danger" | "info" | (string & {});
export interface BadgeElement extends Base {
  type: "badge";
  text: string;
  variant?: BadgeVariant;
}

export interface ListAction {
  icon?: string;
  label?: string;
  title?: string;
  onClick?: Handler;
}
export interface ListItem {
  id?: string;
  label: string;
  detail?: string;
  icon?: string;
  badge?: string;
  selected?: boolean;
  onClick?: Handler;
  actions?: readonly ListAction[];
}
export interface ListProps extends Base {
  items?: readonly (ListItem | null | undefined | false)[];
  empty?: string;
}
export interface ListElement extends Base {
  type: "list";
  items: ListItem[];
  empty?: string;
}

export interface Tab {
  value: string;
  label: string;
  icon?: string;
}
export interface TabsProps extends Base {
  tabs: readonly Tab[];
  value?: string;
  /** The chosen tab's value. */
  onChange?: Handler<string>;
}
export interface TabsElement extends TabsProps {
  type: "tabs";
}

export interface CollapsibleProps extends Base {
  title: string;
  open?: boolean;
  /** Whether it is open now. */
  onToggle?: Handler<boolean>;
  children?: Child[];
}
export interface CollapsibleElement extends CollapsibleProps {
  type: "collapsible";
  children: Element[];
}

export interface ItemProps extends Base {
  title?: string;
  detail?: string;
  icon?: string;
  selected?: boolean;
  onClick?: Handler;
  children?: Child[];
}
export interface ItemElement extends ItemProps {
  type: "item";
  children: Element[];
}

export interface CardProps extends Base {
  title?: string;
  subtitle?: string;
  icon?: string;
  onClick?: Handler;
  children?: Child[];
}
export interface CardElement extends CardProps {
  type: "card";
  children: Element[];
}

export interface PanelProps extends Base {
  title?: string;
  children?: Child[];
}
export interface PanelElement extends PanelProps {
  type: "panel";
  children: Element[];
}

export interface SlotElement extends Base {
  type: "slot";
  name: string;
  children: Element[];
}

export interface SettingProps extends Base {
  label: string;
  description?: string;
  children?: Child[];
}
export interface SettingElement extends SettingProps {
  type: "setting";
  children: Element[];
}

export interface CalloutProps extends Base {
  tone?: "info" | "success" | "warning" | "danger";
  title?: string;
  icon?: string;
  children?: Child[];
}
export interface CalloutElement extends CalloutProps {
  type: "callout";
  children: Element[];
}

export interface ProgressProps extends Base {
  /** From 0 to 1; absent for a progress of unknown length. */
  value?: number;
  label?: string;
}
export interface ProgressElement extends ProgressProps {
  type: "progress";
}

export interface ViewProps extends Base {
  /** The id of a registered view, this plugin's or another's. */
  view: number;
}
export interface ViewElement extends ViewProps {
  type: "view";
}

export interface PopoverProps extends Base {
  open?: boolean;
  anchor?: Element;
  /** Whether it is open now. */
  onOpenChange?: Handler<boolean>;
  children?: Child[];
}
export interface PopoverElement extends PopoverProps {
  type: "popover";
  children: Element[];
}

export interface OverlayProps extends Base {
  open?: boolean;
  title?: string;
  onClose?: Handler;
  children?: Child[];
}
export interface OverlayElement extends OverlayProps {
  type: "overlay";
  children: Element[];
}

export interface SplitProps extends Base {
  direction?: "row" | "column";
  /** The first child's share, from 0 to 1. */
  ratio?: number;
  /** The new share after the user dragged the handle. */
  onResize?: Handler<number>;
  children?: Child[];
}
export interface SplitElement extends SplitProps {
  type: "split";
  children: Element[];
}

export interface DividerElement extends Base {
  type: "divider";
}
export interface SpacerElement extends Base {
  type: "spacer";
}
export interface SpinnerElement extends Base {
  type: "spinner";
}
export interface EmptyElement extends Base {
  type: "empty";
  text: string;
}

export interface ScrollerProps extends Base {
  followEnd?: boolean;
  /** Called when the user scrolled near the end (to load more). */
  onEnd?: Handler;
  items?: Child[];
}
export interface ScrollerElement extends ScrollerProps {
  type: "scroller";
  items: Element[];
}

export interface TreeItem {
  id: string;
  label: string;
  icon?: string;
  detail?: string;
  open?: boolean;
  children?: readonly TreeItem[];
}
export interface TreeProps extends Base {
  items?: readonly TreeItem[];
  selected?: string;
  /** The chosen item's id. */
  onSelect?: Handler<string>;
  /** The item's id and whether it is open now. */
  onToggle?: Handler<{ id: string; open: boolean }>;
}
export interface TreeElement extends Base {
  type: "tree";
  items: TreeItem[];
  selected?: string;
  onSelect?: Handler<string>;
  onToggle?: Handler<{ id: string; open: boolean }>;
}

export interface EditorProps extends Base {
  value?: string;
  language?: string;
  readOnly?: boolean;
  /** The text after each edit. */
  onChange?: Handler<string>;
  onSave?: Handler<string>;
}
export interface EditorElement extends EditorProps {
  type: "editor";
}

export interface PluginPanelProps extends Base {
  plugin: string;
}
export interface PluginPanelElement extends PluginPanelProps {
  type: "plugin_panel";
}

export interface TerminalProps extends Base {
  /** The id the host's terminal call handed back; the session runs on while it is not drawn. */
  terminal: string;
}
export interface TerminalElement extends TerminalProps {
  type: "terminal";
}

export interface CanvasCommand {
  op: string;
  [argument: string]: unknown;
}
export interface CanvasProps extends Base {
  width: number;
  height: number;
  /** The draw list. */
  commands: readonly CanvasCommand[];
  onClick?: Handler<{ x: number; y: number }>;
}
export interface CanvasElement extends CanvasProps {
  type: "canvas";
}

export interface SecurityCardProps {
  kind: "approval" | "request";
  id: string;
  chatId?: string;
}
export interface SecurityCardElement extends SecurityCardProps {
  type: "security_card";
}

export interface SecretInputProps {
  id?: string | number;
  plugin?: string;
  setting: string;
  placeholder?: string;
  /** Called once the kernel stored the typed secret; the secret itself never reaches the plugin. */
  onSaved?: Handler;
}
export interface SecretInputElement {
  type: "secret_input";
  id: string;
  plugin?: string;
  setting: string;
  placeholder?: string;
  onSaved?: Handler;
}

export interface ToolViewElement {
  type: "tool_view";
  call: ToolCallShown;
  id: string;
}

/** A tool call as a renderer or a tool view sees it. */
export interface ToolCallShown {
  id: string;
  name: string;
  kind?: string;
  title?: string;
  status?: "pending" | "running" | "completed" | "failed" | (string & {});
  input?: unknown;
  output?: unknown;
  content?: readonly unknown[];
  [member: string]: unknown;
}

/** Every element a plugin can make. "column" and "row" never reach the kernel: they become "div". */
export type Element =
  | DivElement
  | TextElement
  | MarkdownElement
  | CodeElement
  | DiffElement
  | IconElement
  | ImageElement
  | ButtonElement
  | InputElement
  | CheckboxElement
  | SwitchElement
  | SelectElement
  | ComboboxElement
  | BadgeElement
  | ListElement
  | TabsElement
  | CollapsibleElement
  | ItemElement
  | CardElement
  | PanelElement
  | SlotElement
  | SettingElement
  | CalloutElement
  | ProgressElement
  | ViewElement
  | PopoverElement
  | OverlayElement
  | SplitElement
  | DividerElement
  | SpacerElement
  | SpinnerElement
  | EmptyElement
  | ScrollerElement
  | TreeElement
  | EditorElement
  | PluginPanelElement
  | TerminalElement
  | CanvasElement
  | SecurityCardElement
  | SecretInputElement
  | ToolViewElement;

/** The props `h` and `html` take for each type, by name. */
export interface IntrinsicProps {
  div: LayoutProps;
  column: LayoutProps;
  row: LayoutProps;
  text: TextProps & { text?: string };
  markdown: MarkdownProps & { text?: string };
  code: Base & { text?: string; language?: string };
  diff: Omit<DiffElement, "type">;
  icon: IconProps & { name: string };
  image: ImageProps;
  button: ButtonProps;
  input: InputProps;
  checkbox: ToggleProps;
  switch: ToggleProps;
  select: SelectProps;
  combobox: ComboboxProps;
  badge: Base & { text?: string; variant?: BadgeVariant };
  list: ListProps;
  tabs: TabsProps;
  collapsible: CollapsibleProps;
  item: ItemProps;
  card: CardProps;
  panel: PanelProps;
  slot: Base & { name: string };
  setting: SettingProps;
  callout: CalloutProps;
  progress: ProgressProps;
  view: ViewProps;
  popover: PopoverProps;
  overlay: OverlayProps;
  split: SplitProps;
  divider: Base;
  spacer: Base;
  spinner: Base;
  empty: Base & { text?: string };
  scroller: ScrollerProps;
  tree: TreeProps;
  editor: EditorProps;
  plugin_panel: PluginPanelProps;
  terminal: TerminalProps;
  canvas: CanvasProps;
  security_card: SecurityCardProps;
  secret_input: SecretInputProps;
  tool_view: { call: ToolCallShown; id?: string };
}

/** A component: a function `h` calls with its props and `children`. */
export type Component<P = {}> = (props: P & { children: Child[] }) => Child;
