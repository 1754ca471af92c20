const f1 = async <T,>(x: T): Promise<T> => x;
const f2 = <T extends object = {}>(x: T) => x;
const f3 = (x?: number, ...rest: string[]): void => {};
const f4 = ({ a, b }: { a: number; b: string }, [c]: [number]) => a;
const f5 = (a = 1, b: number = 2) => a + b;
const f6 = x => x;
const f7 = async x => x;
const f8 = async (x) => x;
const f9 = a ? (b) : c;
const f10 = a ? (b): string => b : c;
const f11 = a ? (b) : (c): d => e;
const f12 = (x: number)
  : string => String(x);
const f13 = function <T>(this: Window, x: T): T { return x };
const f14 = (a, b) => (c, d);
const f15 = () => ({} as Foo);
const f17 = (a satisfies B);
const v1 = x as unknown as string;
const v2 = x! as string;
const v3 = (x as any)!;
let v4!: number;
let v5: number | undefined, v6: string = "s";
const { a: aa, ...rest }: Record<string, number> = obj;
const [p, q]: [number, number] = pair;
for (const k of items as string[]) {}
for (let z in obj as object) {}
try {} catch (e: any) {} finally {}
label: for (;;) { break label }
switch (x as number) { case 1 as number: break; default: }
void (x as any);
delete (obj as any).x;
typeof (y as any);
await (p as Promise<void>);
new (C as any)();
const yy = a as any as B;
x = y as T
(z)
