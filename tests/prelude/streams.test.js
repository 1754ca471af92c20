// @prelude sources
// Read and write streams: the table, acknowledgement on take, waiting readers, iteration that
// gives up when left early, the readers of whole bodies and lines, and what the host may get
// wrong.
import { eq, ok, rejects, throws } from "./support/assert.js";
import { stateOf, stateIfTouched } from "../../src/prelude/features/runtime.js";
import { WriteStream } from "../../src/prelude/features/streams/write_stream.js";

const b64 = (text) => btoa(text);
const bytesOf = (list) => new Uint8Array(list);
const data = (stream, text) => host.message({ jsonrpc: "2.0", method: "stream/data", params: { stream, data: b64(text) } });
const raw = (stream, bytes) =>
  host.message({ jsonrpc: "2.0", method: "stream/data", params: { stream, data: btoa(String.fromCharCode(...bytes)) } });
const end = (stream, error) =>
  host.message({ jsonrpc: "2.0", method: "stream/end", params: error === undefined ? { stream } : { stream, error } });
const table = () => stateOf("streams").streams;
const decoded = (chunk) => (chunk === null ? null : typeof chunk === "string" ? chunk : String.fromCharCode(...chunk));

function loaded(grants = ["net"]) {
  let api;
  host.load((given) => {
    api = given;
  }, { grants });
  host.take();
  return api;
}

// A fetch whose answer names `stream`; resolves with the response.
async function fetched(api, answer) {
  const response = api.net.fetch("https://example.test/");
  const sent = host.take().find((m) => m.method === "host/net.fetch");
  host.message({ jsonrpc: "2.0", id: sent.id, result: { status: 200, ...answer } });
  return response;
}

test("data that comes before the answer waits for it, and is acknowledged only when taken", async () => {
  const api = loaded();
  data("s1", "ab");
  data("s1", "cde");
  eq(host.take(), [], "nothing is acknowledged on arrival");
  eq(table().get("s1").queued, 5);
  const response = await fetched(api, { stream: "s1" });
  eq(decoded(await response.body.read()), "ab");
  eq(host.take(), [{ jsonrpc: "2.0", method: "host/stream.ack", params: { stream: "s1", bytes: 2 } }]);
  end("s1");
  eq(decoded(await response.body.read()), "cde");
  eq(await response.body.read(), null);
  eq(host.take().map((m) => m.params.bytes), [3]);
  ok(!table().has("s1"), "a stream read to its end leaves the table");
});

test("a stream ended with an error gives its chunks first, then rejects with the host's text", async () => {
  const api = loaded();
  const response = await fetched(api, { stream: "s" });
  data("s", "one");
  data("s", "two");
  end("s", "connection reset");
  eq(decoded(await response.body.read()), "one");
  eq(decoded(await response.body.read()), "two");
  await rejects(response.body.read(), { message: "connection reset" });
  ok(!table().has("s"), "gone from the table");
});

test("several waiting readers: each arrival wakes them in order, each takes at most one chunk", async () => {
  const api = loaded();
  const body = (await fetched(api, { stream: "w" })).body;
  const got = [];
  const readers = [1, 2, 3].map((n) => body.read().then((chunk) => got.push([n, decoded(chunk)])));
  data("w", "x");
  await host.idle();
  eq(got, [[1, "x"]]);
  data("w", "y");
  end("w");
  await Promise.all(readers);
  eq(got, [[1, "x"], [2, "y"], [3, null]]);
});

test("leaving a loop early gives the stream up once; data still in flight for it is dropped", async () => {
  const api = loaded();
  const body = (await fetched(api, { stream: "it" })).body;
  data("it", "a");
  data("it", "b");
  host.take();
  for await (const chunk of body) {
    eq(decoded(chunk), "a");
    break;
  }
  eq(host.take(), [
    { jsonrpc: "2.0", method: "host/stream.ack", params: { stream: "it", bytes: 1 } },
    { jsonrpc: "2.0", method: "host/stream.close", params: { stream: "it" } },
  ]);
  eq(await body.read(), null);
  body.cancel();
  data("it", "late");
  end("it");
  eq(host.take(), [], "one close only");
  ok(!table().has("it"), "late data makes no stream nobody reads");
  data("it", "reused after its end");
  ok(table().has("it"), "after the host's end the id is forgotten");
});

test("leaving a loop early over a body the host already ended lets go of its queue", async () => {
  const api = loaded();
  const body = (await fetched(api, { stream: "done" })).body;
  for (const part of ["a", "b", "c"]) data("done", part);
  end("done");
  for await (const chunk of body) {
    eq(decoded(chunk), "a");
    break;
  }
  ok(!table().has("done"), "out of the table");
  eq(body.queued, 0);
  eq(host.take().map((m) => m.method), ["host/stream.ack"], "no close for a stream the host ended");
});

test("the ids this side gave up are remembered, but only so many", async () => {
  loaded();
  const streams = table();
  for (let i = 0; i < 300; i++) streams.giveUp(`gone-${i}`);
  eq(host.take().length, 300, "each is closed");
  ok(streams.given.size <= 256, `remembered ${streams.given.size}`);
  data("gone-299", "dropped");
  ok(!streams.has("gone-299"), "a recent one drops its data");
  data("gone-0", "a new stream");
  ok(streams.has("gone-0"), "the oldest was forgotten");
});

test("a stream nobody reads holds no more than the host's window", async () => {
  const api = loaded();
  await fetched(api, { stream: "big" });
  // The host keeps at most 1 MiB unacknowledged: it sends until the window is full.
  const chunk = "x".repeat(64 * 1024);
  let unacknowledged = 0;
  while (unacknowledged + chunk.length <= 1024 * 1024) {
    data("big", chunk);
    unacknowledged += chunk.length;
    for (const message of host.take()) unacknowledged -= message.params.bytes;
  }
  eq(table().get("big").queued, 1024 * 1024);
  eq(table().get("big").chunks.length - table().get("big").head, 16);
});

test("bytes, text and json join the chunks; text decodes characters split across chunks", async () => {
  const api = loaded();
  const cases = [
    { chunks: [[0xef, 0xbb, 0xbf, 0x68], [0xc3], [0xa9, 0xe2, 0x82], [0xac]], text: "hé€", why: "BOM dropped, split characters" },
    { chunks: [[0x61, 0xff, 0x62]], text: "a\ufffdb", why: "malformed bytes become replacement characters" },
    { chunks: [], text: "", why: "no chunks" },
  ];
  let n = 0;
  for (const { chunks, text, why } of cases) {
    const id = `t${n++}`;
    for (const bytes of chunks) raw(id, bytes);
    end(id);
    const response = await fetched(api, { stream: id });
    eq(await response.text(), text, why);
  }
  data("j", '{"a":');
  data("j", "[1,2]}");
  end("j");
  eq(await (await fetched(api, { stream: "j" })).json(), { a: [1, 2] });
  host.message({ jsonrpc: "2.0", method: "stream/data", params: { stream: "mixed", text: "é" } });
  data("mixed", "!");
  end("mixed");
  const response = await fetched(api, { stream: "mixed" });
  eq([...(await response.arrayBuffer())], [0xc3, 0xa9, 0x21], "a text chunk counts as its UTF-8 bytes");
});

test("lines: split at line feeds, a carriage return before one dropped, decoded incrementally", async () => {
  const api = loaded();
  const cases = [
    [["a\r\nb"], ["a", "b"]],
    [["one\ntwo\n"], ["one", "two"]],
    [["x\n\ny"], ["x", "", "y"]],
    [["par", "tial\nli", "ne"], ["partial", "line"]],
    [["a\r", "\nb"], ["a", "b"]],
    [["last\r"], ["last\r"]],
    [["\n"], [""]],
    [[], []],
    [[[0x68, 0xc3], [0xa9, 0x0a, 0xe2, 0x82], [0xac]], ["hé", "€"]],
    [[[0x61, 0xe2, 0x82]], ["a\ufffd"]],
  ];
  let n = 0;
  for (const [chunks, lines] of cases) {
    const id = `l${n++}`;
    for (const chunk of chunks) {
      if (typeof chunk === "string") data(id, chunk);
      else raw(id, chunk);
    }
    end(id);
    const body = (await fetched(api, { stream: id })).body;
    const got = [];
    for await (const line of body.lines()) got.push(line);
    eq(got, lines, JSON.stringify(chunks));
  }
  // Text messages are taken as they are.
  host.message({ jsonrpc: "2.0", method: "stream/data", params: { stream: "tx", text: "é\nx" } });
  end("tx");
  const got = [];
  for await (const line of (await fetched(api, { stream: "tx" })).body.lines()) got.push(line);
  eq(got, ["é", "x"]);
});

test("leaving lines early gives the stream up", async () => {
  const api = loaded();
  const body = (await fetched(api, { stream: "ll" })).body;
  data("ll", "first\nsecond\n");
  for await (const line of body.lines()) {
    eq(line, "first");
    break;
  }
  eq(host.take().map((m) => m.method), ["host/stream.ack", "host/stream.close"]);
});

test("bad chunks throw to the runtime and never reach a reader", async () => {
  const api = loaded();
  throws(() => host.message({ jsonrpc: "2.0", method: "stream/data", params: { data: b64("x") } }), {
    name: "TypeError",
    message: "stream/data names no stream",
  });
  throws(() => host.message({ jsonrpc: "2.0", method: "stream/end", params: { stream: 7 } }), { name: "TypeError" });
  const body = (await fetched(api, { stream: "bad" })).body;
  data("bad", "good");
  for (const broken of ["***", 12]) {
    throws(() => host.message({ jsonrpc: "2.0", method: "stream/data", params: { stream: "bad", data: broken } }), {
      name: "TypeError",
      message: "stream/data for bad holds data that is not base64",
    });
  }
  eq(host.take(), [{ jsonrpc: "2.0", method: "host/stream.close", params: { stream: "bad" } }], "the host stops");
  data("bad", "after");
  eq(decoded(await body.read()), "good");
  await rejects(body.read(), { message: "stream/data for bad holds data that is not base64" });
  data("bad", "still in flight");
  ok(!table().has("bad"), "data in flight after the failure is dropped");
});

test("data for a stream that ended but is unread is dropped; an answer naming a given-up id reads nothing", async () => {
  const api = loaded();
  data("e", "kept");
  end("e");
  data("e", "dropped");
  const body = (await fetched(api, { stream: "e" })).body;
  eq(decoded(await body.read()), "kept");
  eq(await body.read(), null);
  table().giveUp("old");
  host.take();
  const late = (await fetched(api, { stream: "old" })).body;
  eq(await late.read(), null);
  eq(host.take(), [], "nothing more is sent for it");
});

test("write streams: bytes as base64, text only with the text flag, each write awaits the host", async () => {
  loaded();
  const bytes = new WriteStream("w1");
  const text = new WriteStream("w2", true);
  let done = false;
  const first = bytes.write("hé").then((value) => {
    done = true;
    return value;
  });
  bytes.write(bytesOf([1, 2, 3]));
  bytes.write(new Uint16Array([0x0201]).buffer);
  text.write("hi");
  text.write(bytesOf([255]));
  const closed = text.close();
  const sent = host.take();
  eq(sent.map((m) => [m.method, m.params]), [
    ["host/stream.write", { stream: "w1", data: b64("h\xc3\xa9") }],
    ["host/stream.write", { stream: "w1", data: "AQID" }],
    ["host/stream.write", { stream: "w1", data: "AQI=" }],
    ["host/stream.write", { stream: "w2", text: "hi" }],
    ["host/stream.write", { stream: "w2", data: "/w==" }],
    ["host/stream.close", { stream: "w2" }],
  ]);
  await host.idle();
  eq(done, false, "a write waits for the host to take it");
  host.message({ jsonrpc: "2.0", id: sent[0].id, result: {} });
  eq(await first, undefined);
  host.message({ jsonrpc: "2.0", id: sent[5].id, result: {} });
  eq(await closed, undefined);
  await rejects(bytes.write({}), { name: "TypeError" });
});

test("streams outlive an unload, and body ids count on across it", async () => {
  let api = loaded();
  data("kept", "x");
  api.net.fetch("u", { body: ["a"] });
  host.glue.unload(true);
  ok(stateIfTouched("streams").streams.has("kept"), "the old code's stream is still there");
  api = loaded();
  api.net.fetch("u", { body: ["b"] });
  const ids = host.take().filter((m) => m.method === "host/net.fetch").map((m) => m.params.bodyStream);
  eq(ids, ["body-2"], "the first fetch went out before the reload");
});
