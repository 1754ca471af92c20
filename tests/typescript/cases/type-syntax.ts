// generics vs comparisons
const a = f < g, b = h > (i);
const c = f<string, number>(1);
const d = x < y && z > w;
if (a < b) { c > d }
const e = f<T>
(1)
for (let i = 0; i < n; i++) {}
const g = a<b>c;
const h = new Foo<Bar>;
const k = f?.<T>(x)?.y!.z<string>();
const t = tag<A>`x${y as any}z`;
type F = <T>(x: T) => T extends string ? 1 : 2;
let fn: new (...args: any[]) => object;
let af: abstract new () => void;
let tpl: `a${string}b${number}`;
let tup: [a: string, b?: number, ...rest: boolean[]];
let tup2: readonly [string, number?];
let m: { readonly [K in keyof T as `get${K & string}`]-?: () => T[K] };
let u: | A | B;
let i2: & A & B;
let q: typeof import("./x", { with: { "resolution-mode": "import" } }).Foo<string>;
let idx: T["a"]["b"][number];
let inf: T extends [infer H extends string, ...infer R] ? H : never;
let obj: { (x: number): string; new (x: string): Foo; method?<T>(a: T): void; readonly [k: string]: any; get p(): number; set p(v); };
declare let ty: unique symbol;
let pr: asserts;
function isT(this: Foo, x: unknown): x is T { return true }
function asrt(x: unknown): asserts x is string {}
function asrt2(this: any): asserts this {}
