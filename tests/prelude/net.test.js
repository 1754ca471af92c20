// The network broker: Headers, fetch with its bodies, aborts and response, server-sent events
// and web sockets.
import { eq, ok, rejects } from "./support/assert.js";

function loaded(grants = ["net"]) {
  let api;
  host.load((given) => {
    api = given;
  }, { grants });
  host.take();
  return api;
}

const answer = (id, result) => host.message({ jsonrpc: "2.0", id, result });
const data = (stream, text) => host.message({ jsonrpc: "2.0", method: "stream/data", params: { stream, data: btoa(text) } });
const fetchOf = (messages) => messages.find((m) => m.method === "host/net.fetch");
const end = (stream) => host.message({ jsonrpc: "2.0", method: "stream/end", params: { stream } });

test("Headers: names lower-cased, values strings, appends joined, in first-seen order", () => {
  const cases = [
    [() => new Headers({ "Content-Type": "a", X: 1 }), [["content-type", "a"], ["x", "1"]]],
    [() => new Headers([["A", "1"], ["a", "2"], ["B", true]]), [["a", "1, 2"], ["b", "true"]]],
    [() => new Headers(new Headers({ k: "v" })), [["k", "v"]]],
    [() => new Headers(), []],
    [() => { const h = new Headers({ a: "1", b: "2" }); h.set("A", "3"); return h; }, [["a", "3"], ["b", "2"]]],
    [() => { const h = new Headers({ a: "1", b: "2" }); h.delete("A"); return h; }, [["b", "2"]]],
    [() => { const h = new Headers(); h.append("Accept", "x"); h.append("ACCEPT", "y"); return h; }, [["accept", "x, y"]]],
  ];
  for (const [make, entries] of cases) {
    const headers = make();
    eq([...headers], entries, make.toString());
    eq([...headers.entries()], entries);
    eq(headers.toJSON(), Object.fromEntries(entries));
  }
  const headers = new Headers({ Accept: "x" });
  eq([headers.get("ACCEPT"), headers.get("nope"), headers.has("accept"), headers.has("nope")], ["x", null, true, false]);
  const seen = [];
  headers.forEach((value, name, self) => seen.push([value, name, self === headers]));
  eq(seen, [["x", "accept", true]]);
  for (const bad of ["text", 5]) {
    let error;
    try {
      new Headers(bad);
    } catch (caught) {
      error = caught;
    }
    eq(error?.name, "TypeError", String(bad));
  }
});

test("fetch sends the url, the method in upper case, the headers and a whole body as base64", async () => {
  const api = loaded();
  const bodies = [
    ["hé", "aMOp"],
    [new Uint8Array([1, 2, 3]), "AQID"],
    [new Uint8Array([9, 1, 2]).buffer, "CQEC"],
    [new DataView(new Uint8Array([0, 7, 0]).buffer, 1, 1), "Bw=="],
    [new Uint16Array([0x0201]), "AQI="],
  ];
  for (const [body, base64] of bodies) {
    api.net.fetch(new URL("https://example.test/a"), { method: "post", headers: { "X-One": 1 }, body });
    const [sent] = host.take();
    eq(sent.method, "host/net.fetch");
    eq(sent.params, { url: "https://example.test/a", method: "POST", headers: { "x-one": "1" }, body: base64 });
  }
  api.net.fetch("u");
  eq(host.take()[0].params, { url: "u", method: "GET", headers: {} });
});

class URL {
  constructor(text) {
    this.text = text;
  }
  toString() {
    return this.text;
  }
}

test("fetch streams an iterable body through a body stream while the request is out", async () => {
  const api = loaded();
  const response = api.net.fetch("u", { method: "PUT", body: ["ab", "é"] });
  let [sent] = host.take();
  eq(sent.params.bodyStream, "body-1");
  await host.idle();
  let [write] = host.take();
  eq([write.method, write.params], ["host/stream.write", { stream: "body-1", data: "YWI=" }]);
  answer(write.id, {});
  await host.idle();
  [write] = host.take();
  eq(write.params, { stream: "body-1", data: "w6k=" });
  answer(write.id, {});
  await host.idle();
  const [close] = host.take();
  eq([close.method, close.params], ["host/stream.close", { stream: "body-1" }]);
  answer(close.id, {});
  answer(sent.id, { status: 201, stream: "r" });
  eq((await response).status, 201);

  async function* chunks() {
    yield new Uint8Array([1]);
  }
  api.net.fetch("u", { body: chunks() });
  [sent] = host.take();
  eq(sent.params.bodyStream, "body-2");
  await host.idle();
  host.take();
  await rejects(api.net.fetch("u", { body: { not: "iterable" } }), {
    name: "TypeError",
    message: "a request body is a string, bytes, or an iterable of them",
  });
  eq(host.take(), [], "a bad body sends nothing");
});

test("a failing body is reported, unless the request was aborted; an abort stops the pump quietly", async () => {
  const api = loaded();
  function* failing() {
    yield "a";
    throw new Error("no more");
  }
  api.net.fetch("u", { body: failing() });
  host.take();
  await host.idle();
  const [write] = host.take();
  answer(write.id, {});
  await host.idle();
  const logged = host.take();
  eq(logged.map((m) => [m.method, m.params.level]), [["host/log", "error"]]);
  ok(logged[0].params.message.startsWith("sending a request body failed: Error: no more"), logged[0].params.message);

  const controller = new AbortController();
  const call = api.net.fetch("u", { body: ["x", "y"], signal: controller.signal });
  host.take();
  await host.idle();
  const [first] = host.take();
  controller.abort();
  answer(first.id, {});
  await rejects(call, { name: "AbortError" });
  await host.idle();
  eq(host.take().map((m) => m.method), ["host/cancel"], "no further write, no close, no report");
});

test("fetch without the grant, or with an aborted signal, sends nothing", async () => {
  let api = loaded([]);
  await rejects(api.net.fetch("u"), {
    name: "PermissionNotGranted",
    message: "PermissionNotGranted: demo has no grant for net",
    permission: "net",
  });
  await rejects(api.net.websocket("u"), { name: "PermissionNotGranted", permission: "net" });
  const events = api.net.sse("u");
  eq(host.take(), [], "sse asks nothing before its first read");
  await rejects(events.next(), { name: "PermissionNotGranted", permission: "net" });
  api = loaded();
  const controller = new AbortController();
  controller.abort("gone");
  eq(await rejects(api.net.fetch("u", { signal: controller.signal, body: ["x"] }), {}), "gone");
  eq(host.take(), []);
});

test("an abort before the answer cancels the call; the late answer's stream is closed", async () => {
  const api = loaded();
  const controller = new AbortController();
  const call = api.net.fetch("u", { signal: controller.signal });
  const [sent] = host.take();
  controller.abort();
  await rejects(call, { name: "AbortError", message: "the operation was aborted" });
  eq(host.take(), [{ jsonrpc: "2.0", method: "host/cancel", params: { id: sent.id } }]);
  data("late", "in flight");
  answer(sent.id, { status: 200, stream: "late" });
  data("late", "more in flight");
  eq(host.take(), [{ jsonrpc: "2.0", method: "host/stream.close", params: { stream: "late" } }]);
  eq(controller.signal.listeners.length, 0, "no listener stays on the signal");
});

test("an abort after the answer ends the body early; the listener goes once the body is done", async () => {
  const api = loaded();
  const controller = new AbortController();
  const signal = controller.signal;
  const call = api.net.fetch("u", { signal });
  answer(host.take()[0].id, { status: 200, stream: "b" });
  const response = await call;
  eq(signal.listeners.length, 1);
  data("b", "x");
  controller.abort();
  eq(await response.body.read(), null);
  eq(host.take().map((m) => m.method), ["host/stream.close"]);

  // Many fetches read to their end leave no listener behind on one long-lived signal.
  const long = new AbortController();
  for (let i = 0; i < 3; i++) {
    const next = api.net.fetch("u", { signal: long.signal });
    answer(fetchOf(host.take()).id, { status: 200, stream: `n${i}` });
    data(`n${i}`, "body");
    end(`n${i}`);
    eq(await (await next).text(), "body");
  }
  const bodiless = api.net.fetch("u", { signal: long.signal });
  answer(fetchOf(host.take()).id, { status: 204 });
  await bodiless;
  eq(long.signal.listeners.length, 0);
});

test("the response: status, ok, texts, headers, and an empty body without a stream", async () => {
  const api = loaded();
  const call = api.net.fetch("u");
  answer(host.take()[0].id, { status: 404, headers: { "Content-Type": "text/plain" } });
  const response = await call;
  eq([response.status, response.ok, response.statusText, response.url], [404, false, "", ""]);
  ok(response.headers instanceof Headers, "a Headers");
  eq(response.headers.get("content-type"), "text/plain");
  eq(await response.text(), "");
  const cases = [[199, false], [200, true], [299, true], [300, false]];
  for (const [status, good] of cases) {
    const next = api.net.fetch("u");
    answer(host.take()[0].id, { status, statusText: "S", url: "final" });
    const got = await next;
    eq([got.ok, got.statusText, got.url], [good, "S", "final"], String(status));
  }
  const wrong = api.net.fetch("u");
  answer(host.take()[0].id, "not a response");
  await rejects(wrong, { name: "TypeError" });
  const failing = api.net.fetch("u");
  host.message({ jsonrpc: "2.0", id: host.take()[0].id, error: { code: -32000, message: "refused", data: { code: "PermissionNotGranted", message: "no", permission: "net", scope: "example.test" } } });
  await rejects(failing, { name: "PermissionNotGranted", permission: "net", scope: "example.test", code: -32000 });
});

test("event-stream fields, line by line", async () => {
  const api = loaded();
  const cases = [
    [["data: a", "data: b", ""], [{ event: "message", data: "a\nb" }]],
    [["data:x", ""], [{ event: "message", data: "x" }]],
    [["data:  two", ""], [{ event: "message", data: " two" }]],
    [["data", ""], [{ event: "message", data: "" }]],
    [["event: tick", "data: 1", "", "data: 2", ""], [{ event: "tick", data: "1" }, { event: "message", data: "2" }]],
    [["event: lost", "", "data: 3", ""], [{ event: "message", data: "3" }]],
    [["id: 7", "data: a", "", "data: b", ""], [{ event: "message", data: "a", id: "7" }, { event: "message", data: "b", id: "7" }]],
    [["retry: 150", "data: a", ""], [{ event: "message", data: "a", retry: 150 }]],
    [["retry: 1.5", "retry: x1", "data: a", ""], [{ event: "message", data: "a" }]],
    [[": a comment", "data: a", ""], [{ event: "message", data: "a" }]],
    [["other: z", "data: a", ""], [{ event: "message", data: "a" }]],
    [["", "", "data: tail"], [{ event: "message", data: "tail" }]],
    [["data: a:b", ""], [{ event: "message", data: "a:b" }]],
  ];
  let n = 0;
  for (const [lines, events] of cases) {
    const id = `e${n++}`;
    const sequence = api.net.sse("u");
    const first = sequence.next();
    await host.idle();
    const sent = fetchOf(host.take());
    eq(sent.params.headers, { accept: "text/event-stream" });
    answer(sent.id, { status: 200, stream: id });
    data(id, lines.join("\n"));
    end(id);
    const got = [];
    for (let step = await first; !step.done; step = await sequence.next()) {
      const event = { event: step.value.event, data: step.value.data };
      if (step.value.id !== undefined) event.id = step.value.id;
      if (step.value.retry !== undefined) event.retry = step.value.retry;
      got.push(event);
    }
    eq(got, events, JSON.stringify(lines));
  }
});

test("sse keeps a given accept header, fails on a status that is not ok and lets that body go", async () => {
  const api = loaded();
  const sequence = api.net.sse("https://x.test/events", { headers: { Accept: "text/plain" } });
  const first = sequence.next();
  await host.idle();
  const [sent] = host.take();
  eq(sent.params.headers, { accept: "text/plain" });
  answer(sent.id, { status: 503, stream: "fail" });
  await rejects(first, { message: "https://x.test/events answered 503" });
  eq(host.take(), [{ jsonrpc: "2.0", method: "host/stream.close", params: { stream: "fail" } }]);
});

test("leaving sse early or aborting it cancels the body", async () => {
  const api = loaded();
  const events = api.net.sse("u");
  const first = events.next();
  await host.idle();
  answer(host.take()[0].id, { status: 200, stream: "s" });
  data("s", "data: 1\n\ndata: 2\n\n");
  eq((await first).value.data, "1");
  await events.return();
  eq(host.take().map((m) => m.method), ["host/stream.ack", "host/stream.close"]);

  const controller = new AbortController();
  const aborted = api.net.sse("u", { signal: controller.signal });
  const next = aborted.next();
  await host.idle();
  answer(host.take()[0].id, { status: 200, stream: "a" });
  data("a", "data: only\n");
  await host.idle();
  controller.abort();
  eq((await next).value.data, "only", "ends as at the body's end: the event being built is given");
  eq(await aborted.next(), { done: true, value: undefined });
  eq(host.take().map((m) => m.method), ["host/stream.ack", "host/stream.close"]);
});

test("websocket: protocols as a list, text and binary messages both ways", async () => {
  const api = loaded();
  const cases = [[undefined, []], ["chat", ["chat"]], [["a", 2], ["a", "2"]]];
  for (const [protocols, sent] of cases) {
    api.net.websocket("wss://x", protocols);
    const [message] = host.take();
    eq([message.method, message.params], ["host/net.websocket", { url: "wss://x", protocols: sent }]);
  }
  const opening = api.net.websocket("wss://x");
  answer(host.take()[0].id, { stream: "ws" });
  const socket = await opening;
  eq(socket.protocol, "");
  socket.send("hi");
  socket.send(new Uint8Array([1, 2]));
  socket.close();
  eq(host.take().map((m) => m.params), [{ stream: "ws", text: "hi" }, { stream: "ws", data: "AQI=" }, { stream: "ws" }]);
  host.message({ jsonrpc: "2.0", method: "stream/data", params: { stream: "ws", text: "hello" } });
  host.message({ jsonrpc: "2.0", method: "stream/data", params: { stream: "ws", data: "AQI=" } });
  end("ws");
  const got = [];
  for await (const message of socket) got.push(typeof message === "string" ? message : [...message]);
  eq(got, ["hello", [1, 2]]);
  eq(host.take().map((m) => m.params.bytes), [5, 2]);
});
