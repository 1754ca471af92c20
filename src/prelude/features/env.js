// The environment the user logs in with, behind the "env" grant.
import { request } from "../rpc.js";
import { brokerCall, field, orNull } from "./brokers/call.js";

const ENV = ["env"];

function get(name) {
  return brokerCall(ENV, () =>
    request("host/env.get", { __proto__: null, name: String(name) }).then((answer) => orNull(field(answer, "value"))),
  );
}

export default {
  name: "env",
  api: { env: () => ({ get }) },
};
