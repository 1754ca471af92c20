#!/usr/bin/env node
if (x) /re/.test(y);
{ /a/g }
let d = a++ / 2 / b;
let t = f`x`;
const cc = a ? (b): c => d : e;
a?.(b);
const u = import.meta.url;
function F() { return new.target }
class P { #x = 1; has(o: unknown) { return #x in (o as object) } get get(): number { return 1 } set set(v) {} static async *[Symbol.iterator]() {} }
const ü = 1, \u0061b = 2;
outer: for (const a of b) { continue outer }
f(async () => {}, async function () {}, async (x: number) => x);
async(x);
let obj = { async, await: 1, get, set };
let re2 = a / b / c, re3 = (a) / 2, re4 = [/x/, /y/];
x = y
/re/g.test(z)
let big = 123n ** 2n;
let opt = a?.b?.[c]?.(d);
let comma = (a, b);
let paren = ((a));
let seq = (a = 1, b = 2);
let nested = ({ a = 1, b: { c } = {} }: Foo = {}) => c;
let spread = (...args: number[]) => args;
let asyncArrowObj = async ({ a }: { a: number }) => a;
class Q<T> { method<U>(this: Q<T>, u: U): [T, U] { return null as any } }
