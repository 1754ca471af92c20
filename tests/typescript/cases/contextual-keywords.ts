function* gen() { const x: number = yield 1; yield* other() }
async function af() { for await (const x of y as AsyncIterable<number>) {} await using r = res as Disposable; }
using u = getRes();
let accessor = 1, type = 2, declare = 3, abstract = 4, namespace = 5, module = 6, as = 7, satisfies = 8;
type
namespace
declare
abstract
module
let k = type < declare;
let o2 = { type: 1, declare: 2, abstract: 3, readonly: 4, get: 5, set: 6, async: 7, static: 8 };
class KW { type = 1; declare = 2; readonly = 3; get = 4; set = 5; static = 6; async = 7; abstract = 8; accessor = 9 }
class KW2 { get; set; static; async
  foo() {} }
