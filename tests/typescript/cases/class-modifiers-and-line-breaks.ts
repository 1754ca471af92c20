abstract class A {
  private static async *[Symbol.asyncIterator]() {}
  protected abstract readonly x: number;
  public override toString(): string { return "" }
  declare static y: number;
  static declare z: number;
}
let f = (a: number) =>
  a;
let g = (a: number):
  string => "";
let h = async (a) => {
  interface Inner { }
  type T = 1
  return a
}
function outer() {
  let x = 1
  type T = 1
  ;[1].map(g)
}
let arrowObj = () => ({}) as Foo;
let v = x as any
++y
let w = x satisfies any
-z
let t = (x as any)
(y)
let inst = f<number>
[1].map(g)
