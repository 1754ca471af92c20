export default interface Foo { a: 1 }
export default abstract class Bar<T> implements Baz {
  abstract x: number
  protected abstract get y(): string
  public static readonly z?: string = "a"
  declare readonly w: number
  private constructor(a: string, b?: number) { super() }
  method?(): void
  override async *gen<T>(this: Bar<T>, x: T): AsyncGenerator<T> { yield x }
  #priv!: string
  static { let a: number = 1 }
  [Symbol.iterator](): Iterator<T> { return null! }
  accessor acc: number = 1
  get [k](): number { return 1 }
  set v(value: number) {}
}
class C extends D<string> implements F.G<H>, I {}
class E2 extends (foo as any)<T> {}
const K = class<T> extends Base<T> { x?: T }
