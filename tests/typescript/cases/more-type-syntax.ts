const o = { a: <T,>(x: T): T => x, b: async <U>(y: U) => y, c(this: Foo, z: number) {} };
export default async function ef(a: number): Promise<void> {}
export { default } from "./a";
export { default as dd, type X as XX } from "./b";
class S { static readonly [k: string]: number; m?(): void {} n?: string; o!: number; readonly p = 1 }
let u1: typeof y[number], u2 = a?.b!.c, u3 = a!?.b, u4 = x!++;
let s1 = { a: 1 } satisfies Rec;
let cond = a satisfies B ? c : d;
class G<in out T, const U extends readonly unknown[] = []> {}
let fnt: (this: Window, ...a: [number, string?]) => asserts this is Foo;
let ctor: { new <T>(x: T): Foo<T> };
type Rec<T> = T extends object ? { [K in keyof T]: Rec<T[K]> } : T;
type Str = `prefix-${"a" | "b"}-${number}`;
let gen = function* <T>(x: T): Generator<T> { yield x };
let nested = f(g<A>(h<B, C>(i)));
let arr = [a as any, b!, <T,>(c: T) => c];
let mixed = a < b ? c > d : e;
let shift = a << b >> c >>> d;
let cmpg = a >= b, cmpl = a <= b;
let genshift = f<<T>(x: T) => T>(y);
let gt = a > b;
let q = a?.[0]?.(1)?.b;
let ne = a!;
if (a) type
  = 1
