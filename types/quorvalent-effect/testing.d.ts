// Declarations of the module "quorvalent/effect/testing": in-memory fakes for a plugin's own tests.
import * as Layer from "effect/Layer";
import type { BrokerServices, EventsService, HostEvent, HostService, KernelService, PluginApi } from "./index.js";
export type Call = {
    readonly method: string;
    readonly args: readonly unknown[];
};
type Fake = (...args: any[]) => unknown;
export type TestOptions = {
    readonly host?: HostService;
    readonly kernel?: KernelService;
    readonly events?: EventsService;
    readonly fs?: {
        readonly [name: string]: Fake;
    };
    readonly process?: {
        readonly [name: string]: Fake;
    };
    readonly net?: {
        readonly [name: string]: Fake;
    };
    readonly storage?: Iterable<readonly [string, unknown]> | {
        readonly [key: string]: unknown;
    };
    readonly settings?: {
        readonly [key: string]: unknown;
    };
};
export type TestServices = BrokerServices | HostService | KernelService | EventsService;
export type TestLayer = Layer.Layer<TestServices> & {
    readonly api: PluginApi;
    readonly calls: Call[];
    readonly storage: Map<string, unknown>;
    readonly files: Map<string, string | Uint8Array>;
    emit(event: HostEvent): void;
};
export declare function testLayer(options?: TestOptions): TestLayer;
export {};
