function over(a: string): string;
function over(a: number): number;
function over(a: any) { return a }
export function over2(): void;
export function over2() {}
class O {
  m(a: string): void;
  m(a: any) {}
  constructor(a: string);
  constructor(a?: any) {}
}
let x = 1
declare const y: number
let z = 2
interface I {}
;(function () {})()
const o = { m<T>(a: T): T { return a }, async n(): Promise<void> {}, *g(): Generator {}, get p(): number { return 1 }, set p(v: number) {}, [k as string]: 1 }
let re = /[/]<a>/g.test(s), div = a / b / c;
let tplx = `${a as any}${`${b!}`}`;
let big = 10n, num = 0x1F_FF, flt = .5e-3;
let q2 = a ?? (b as any);
let r2 = (a && b) as any;
const x = y as T
[1, 2].forEach(f)
const z = w satisfies U
`tpl`
class A {
  a = 1 as number
  [b] = 2
  c = 3
  private [d] = 4
  static e = 5
  readonly [f] = 6
}
let q = 1
export type X = 1
;[1].map(x => x)
