// Server-sent events: the event-stream text, line by line, into events of `event`, `data`, `id`
// and `retry`.
import { Headers } from "../../web/headers.js";
import { fetchUrl } from "./fetch.js";

const DIGITS = /^[0-9]+$/;

export class EventStreamParser {
  constructor() {
    this.data = [];
    this.type = "";
    this.id = undefined;
    this.retry = undefined;
  }

  // One line of the stream: the event it completes, or null.
  line(text) {
    if (text === "") return this.dispatch();
    if (text.charCodeAt(0) === 58 /* ":" */) return null;
    const colon = text.indexOf(":");
    let field = text;
    let value = "";
    if (colon !== -1) {
      field = text.slice(0, colon);
      value = text.slice(text.charCodeAt(colon + 1) === 32 /* " " */ ? colon + 2 : colon + 1);
    }
    if (field === "data") this.data.push(value);
    else if (field === "event") this.type = value;
    else if (field === "id") this.id = value;
    else if (field === "retry" && DIGITS.test(value)) this.retry = Number(value);
    return null;
  }

  // The event whose data lines were collected, if any; the type goes with it, and `id` and
  // `retry` carry over.
  dispatch() {
    if (this.data.length === 0) {
      this.type = "";
      return null;
    }
    const event = {
      event: this.type === "" ? "message" : this.type,
      data: this.data.join("\n"),
      id: this.id,
      retry: this.retry,
    };
    this.data = [];
    this.type = "";
    return event;
  }
}

export async function* sse(url, init) {
  const options = init !== null && typeof init === "object" ? init : {};
  const headers = new Headers(options.headers);
  if (!headers.has("accept")) headers.set("accept", "text/event-stream");
  const response = await fetchUrl(url, { ...options, headers });
  if (!response.ok) {
    // Nobody reads the body of a failed answer: it goes at once instead of stalling the host.
    response.body.cancel();
    throw new Error(`${String(url)} answered ${response.status} ${response.statusText}`.trim());
  }
  const parser = new EventStreamParser();
  for await (const line of response.body.lines()) {
    const event = parser.line(line);
    if (event !== null) yield event;
  }
  const last = parser.dispatch();
  if (last !== null) yield last;
}
