// TextEncoder, TextDecoder (streaming and the byte order mark), btoa and atob.
import { eq, throws } from "./support/assert.js";

const bytes = (...list) => new Uint8Array(list);

test("TextEncoder gives UTF-8 bytes of the text converted to a string", () => {
  const encoder = new TextEncoder();
  eq(encoder.encoding, "utf-8");
  eq([...encoder.encode("é€")], [0xc3, 0xa9, 0xe2, 0x82, 0xac]);
  eq([...encoder.encode()], []);
  eq([...encoder.encode(12)], [0x31, 0x32]);
});

test("labels are trimmed and lower-cased; other encodings are refused", () => {
  for (const label of [" UTF8 ", "utf-8", "Unicode-1-1-UTF-8", undefined]) {
    eq(new TextDecoder(label).encoding, "utf-8", String(label));
  }
  for (const label of ["latin1", "utf-16le", ""]) {
    throws(() => new TextDecoder(label), {
      name: "RangeError",
      message: `the encoding ${label} is not supported; only UTF-8 is`,
    });
  }
});

test("a four-byte character split over two streaming calls", () => {
  const decoder = new TextDecoder();
  eq(decoder.decode(bytes(0xf0, 0x9f), { stream: true }), "");
  eq(decoder.decode(bytes(0x98, 0x80), { stream: true }), "😀");
  eq(decoder.decode(), "");
});

test("the incomplete tail is held back only for characters that can still complete", () => {
  const cases = [
    [[0x61, 0xe2, 0x82], "a", "€"],
    [[0x61, 0xc3], "a", "é"],
    [[0x80, 0x80, 0x80], "\ufffd\ufffd\ufffd", null], // three continuation bytes: no tail
    [[0x61], "a", null],
  ];
  for (const [input, first, completed] of cases) {
    const decoder = new TextDecoder();
    eq(decoder.decode(new Uint8Array(input), { stream: true }), first, input.join(","));
    if (completed !== null) {
      const rest = completed === "€" ? bytes(0xac) : bytes(0xa9);
      eq(decoder.decode(rest), completed);
    }
  }
});

test("a byte order mark is dropped at the start of each stream only", () => {
  const decoder = new TextDecoder();
  const bom = [0xef, 0xbb, 0xbf];
  eq(decoder.decode(bytes(...bom, 0x61), { stream: true }), "a");
  eq(decoder.decode(bytes(...bom, 0x62), { stream: true }), "\ufeffb");
  eq(decoder.decode(bytes(...bom)), "\ufeff");
  eq(decoder.decode(bytes(...bom, 0x63)), "c", "a new stream drops it again");
  eq(new TextDecoder("utf-8", { ignoreBOM: true }).decode(bytes(...bom)), "\ufeff");
});

test("a final decode flushes held bytes: a replacement character, or a throw when fatal", () => {
  const loose = new TextDecoder();
  loose.decode(bytes(0xe2, 0x82), { stream: true });
  eq(loose.decode(), "\ufffd");
  const strict = new TextDecoder("utf-8", { fatal: true });
  eq(strict.fatal, true);
  strict.decode(bytes(0xe2, 0x82), { stream: true });
  throws(() => strict.decode(), { name: "TypeError", message: "The encoded data was not valid UTF-8" });
  eq(strict.decode(bytes(0x61)), "a", "the failed stream is over");
});

test("decode takes strings, buffers and views, and refuses anything else", () => {
  const decoder = new TextDecoder();
  const buffer = new Uint8Array([0x78, 0x61, 0x62, 0x79]).buffer;
  eq(decoder.decode("text"), "text");
  eq(decoder.decode(buffer), "xaby");
  eq(decoder.decode(new DataView(buffer, 1, 2)), "ab");
  eq(decoder.decode(new Uint16Array(buffer, 2, 1)), "by");
  for (const value of [5, {}, [0x61], null]) {
    throws(() => decoder.decode(value), {
      name: "TypeError",
      message: "expected a string, an ArrayBuffer or a typed array",
    });
  }
});

test("btoa and atob round-trip Latin-1 text and skip whitespace", () => {
  eq(btoa("hello"), "aGVsbG8=");
  eq(btoa(""), "");
  eq(btoa("\u00ff\u0000"), "/wA=");
  eq(atob(" aGVs\nbG8=\t\r\f"), "hello");
  eq(atob("aGk"), "hi");
  const long = "x".repeat(70000);
  eq(atob(btoa(long)), long);
});

test("btoa refuses characters above Latin-1; atob refuses what is not base64", () => {
  throws(() => btoa("€"), {
    name: "InvalidCharacterError",
    message: "btoa takes characters in the Latin-1 range only",
  });
  for (const text of ["a", "a$==", "aGk=="]) {
    throws(() => atob(text), { name: "InvalidCharacterError", message: "atob takes base64 text only" });
  }
});

// Large texts are converted in slices; no character is cut where two slices meet.
test("large texts and buffers convert as a whole, characters whole across slices", () => {
  const encoder = new TextEncoder();
  const units = 1 << 18;
  const bytesPerSlice = 1 << 20;
  const join = (...parts) => {
    const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
    let at = 0;
    for (const part of parts) {
      out.set(part, at);
      at += part.length;
    }
    return out;
  };
  const cases = [
    // A surrogate pair across the first slice's end, then two-byte characters past the next.
    ["a".repeat(units - 1), "😀", "é".repeat(units), "€"],
    // A lone high surrogate at a slice's end stays a replacement character.
    ["b".repeat(units - 1), "\ud800", "c"],
  ];
  for (const pieces of cases) {
    const text = pieces.join("");
    const expected = join(...pieces.map((piece) => encoder.encode(piece)));
    const encoded = encoder.encode(text);
    eq(encoded.length, expected.length);
    eq(encoded.every((byte, i) => byte === expected[i]), true);
  }
  // A three-byte character across the first slice of bytes, and a byte order mark kept out.
  const text = "\ufeff" + "x".repeat(bytesPerSlice - 4) + "€" + "y".repeat(10);
  const decoded = new TextDecoder().decode(encoder.encode(text));
  eq(decoded.length, text.length - 1);
  eq(decoded === text.slice(1), true);
  // Faults past the first slice are still found.
  const broken = join(encoder.encode("z".repeat(bytesPerSlice + 5)), new Uint8Array([0xff]));
  throws(() => new TextDecoder("utf-8", { fatal: true }).decode(broken), { name: "TypeError" });
  eq(new TextDecoder().decode(broken).endsWith("z\ufffd"), true);
});
