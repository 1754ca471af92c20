// The network broker: fetch, server-sent events and web sockets, all through the host and all
// behind the "net" grant.
import { request } from "../rpc.js";
import { brokerCall } from "./brokers/call.js";
import { stateOf } from "./runtime.js";
import { fetchUrl } from "./net/fetch.js";
import { sse } from "./net/event_stream.js";
import { WriteStream } from "./streams/write_stream.js";

function protocolList(protocols) {
  if (protocols === undefined || protocols === null) return [];
  if (Array.isArray(protocols)) return protocols.map((protocol) => String(protocol));
  return [String(protocols)];
}

// A socket's messages come and go under one stream id: a read stream of strings (text) and
// bytes (binary), and a write stream that sends strings as text.
function socketOf(answer) {
  const ok = answer !== null && typeof answer === "object" && typeof answer.stream === "string";
  if (!ok) throw new TypeError("host/net.websocket answered without a stream");
  const messages = stateOf("streams").streams.opened(answer.stream);
  const writer = new WriteStream(answer.stream, true);
  return {
    protocol: typeof answer.protocol === "string" ? answer.protocol : "",
    send: (data) => writer.write(data),
    close: () => writer.close(),
    [Symbol.asyncIterator]: () => messages[Symbol.asyncIterator](),
  };
}

function websocket(url, protocols) {
  return brokerCall(["net"], () =>
    request("host/net.websocket", {
      __proto__: null,
      url: String(url),
      protocols: protocolList(protocols),
    }).then(socketOf),
  );
}

export default {
  name: "net",
  api: {
    net: () => ({
      fetch: (url, init) => fetchUrl(url, init),
      sse: (url, init) => sse(url, init),
      websocket,
    }),
  },
};

