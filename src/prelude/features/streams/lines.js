// The lines of a stream's text, without their line ends. Bytes are decoded as they come, so a
// character split across two chunks is joined; text chunks are taken as they are.
import { TextDecoder } from "../../web/encoding.js";

const CR = 13;

// Lines end at every "\n", and a "\r" just before it goes too. What is left after the last
// "\n" at the end is the last line when it is not empty (a "\r" at its end is kept).
export async function* splitLines(stream) {
  const decoder = new TextDecoder();
  let rest = "";
  for await (const chunk of stream) {
    const text = typeof chunk === "string" ? chunk : decoder.decode(chunk, { stream: true });
    if (text === "") continue;
    let start = 0;
    let end = text.indexOf("\n");
    if (end === -1) {
      rest += text;
      continue;
    }
    let line = rest + text.slice(0, end);
    rest = "";
    for (;;) {
      yield line.charCodeAt(line.length - 1) === CR ? line.slice(0, -1) : line;
      start = end + 1;
      end = text.indexOf("\n", start);
      if (end === -1) break;
      line = text.slice(start, end);
    }
    rest = text.slice(start);
  }
  rest += decoder.decode();
  if (rest !== "") yield rest;
}
