// A stream the plugin fills: each write is a request the host answers once it took the data,
// so awaiting each write is the back pressure.
import { b64Encode } from "../../natives.js";
import { request } from "../../rpc.js";
import { toBytes } from "../../web/bytes.js";
import { fatal } from "../../fatal.js";
import { rejected } from "../brokers/call.js";

const nothing = () => undefined;

export class WriteStream {
  // `text` (web sockets only) sends strings as text messages.
  constructor(id, text = false) {
    this.id = id;
    this.text = Boolean(text);
  }

  write(data) {
    let params;
    if (this.text && typeof data === "string") {
      params = { __proto__: null, stream: this.id, text: data };
    } else {
      let bytes;
      try {
        bytes = toBytes(data);
      } catch (error) {
        if (fatal(error)) throw error;
        return rejected(error);
      }
      params = { __proto__: null, stream: this.id, data: b64Encode(bytes) };
    }
    return request("host/stream.write", params).then(nothing);
  }

  close() {
    return request("host/stream.close", { __proto__: null, stream: this.id }).then(nothing);
  }
}
