// A stream the plugin fills: each write is a request the host answers once it took the data,
// so awaiting each write is the back pressure.
import { b64Encode, stringify } from "../../natives.js";
import { request, outgoingText } from "../../rpc.js";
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
    if (this.text && typeof data === "string") {
      return request("host/stream.write", { __proto__: null, stream: this.id, text: data }).then(nothing);
    }
    let bytes;
    try {
      bytes = toBytes(data);
    } catch (error) {
      if (fatal(error)) throw error;
      return rejected(error);
    }
    // Base64 text needs no escaping: the message is written around it, not through the JSON
    // writer, which would copy it one character at a time.
    const params = `{"stream":${stringify(this.id)},"data":"${b64Encode(bytes)}"}`;
    return outgoingText("host/stream.write", params).promise.then(nothing);
  }

  close() {
    return request("host/stream.close", { __proto__: null, stream: this.id }).then(nothing);
  }
}
