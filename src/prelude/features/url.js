// The `URL` and `URLSearchParams` globals, from the whatwg-url package (the URL standard's own
// reference implementation). Its code and Unicode tables are large, so the globals load this
// module at their first read: a plugin that never parses a URL never pays for it.
import { URL, URLSearchParams } from "whatwg-url";

export default {
  name: "url",
  state: () => ({ URL, URLSearchParams }),
};
