import type Foo from "foo";
import type { A, B } from "ab";
import type * as NS from "ns";
import { type C, D, type E as F, type G, } from "cdefg";
import H, { type I } from "hi";
import type from "type-default";
import { type } from "type-named";
import { type as } from "type-as";
import { type as as } from "type-as-as";
import { type as as as } from "type-as-as-as";
import json from "./x.json" with { type: "json" };
export { type A, D };
export type { B } from "ab";
export type * from "all";
export type * as all2 from "all2";
export * as all3 from "all3";
export { type C as CC } from "c";
export declare const dc: number;
export declare function df(): void;
export declare namespace DN { const x: number }
export namespace TN { export type T = 1; export interface I {} }
export namespace TN2.Inner { type T = 1 }
declare module "mod" { export const x: number }
declare global { interface Window { foo: string } }
export type T2<in out T, const U> = T;
export const x = 1
type Z = 1
export { x as y }
