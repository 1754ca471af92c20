// The runtime has the web globals it installs and no others.
export async function activate() {
  // @fails TS2584
  const page = document.title;
  // @fails TS2304
  const answer = await fetch("https://example.com/");
  // @fails TS2304
  const size = window.innerWidth;
  // @fails TS2552
  const buffer = Buffer.from("x");
  return [page, answer, size, buffer, new URL("https://example.com/").host, new TextEncoder().encode("a")];
}
