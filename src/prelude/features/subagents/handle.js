// A subagent shown under a tool call: the host makes a task for it, and the handle streams the
// task's transcript (text, reasoning, steps, tool rows) and its updates, then ends it. The end is
// a request sent after every notification of the handle, so the host has all of them first; the
// call's answer waits for it.
import { AbortSignal } from "../../web/abort.js";
import { notify, request } from "../../rpc.js";
import { report } from "../../log.js";
import { stateOf } from "../runtime.js";

const END_STATES = ["completed", "failed", "cancelled"];
const UPDATE_FIELDS = ["title", "activity", "summary", "usage", "toolUses", "model", "effort"];

function absent(value) {
  return value === undefined || value === null;
}

function isObject(value) {
  return value !== null && typeof value === "object";
}

function text(value) {
  return absent(value) ? "" : String(value);
}

// ctx.subagent.start: a handle shown when the call belongs to a chat and the host gave a task.
export function startSubagent(call, options) {
  const given = isObject(options) ? options : {};
  if (absent(call.scope)) return Promise.resolve(makeHandle(call, null));
  return request("host/subagent.start", {
    scope: call.scope,
    title: absent(given.title) ? "Subagent" : String(given.title),
    name: given.name,
    agent: given.agent,
    model: given.model,
    effort: given.effort,
    prompt: given.prompt,
  }).then((answer) =>
    makeHandle(call, isObject(answer) && typeof answer.taskId === "string" ? answer.taskId : null),
  );
}

function makeHandle(call, taskId) {
  const shown = taskId !== null;
  const scope = shown ? call.scope : null;
  const signal = new AbortSignal();
  // The call's own abort stops its subagents too, with the call's reason.
  const callSignal = call.signal;
  if (callSignal.aborted) signal.abort(callSignal.reason);
  else callSignal.addEventListener("abort", () => signal.abort(callSignal.reason));

  const own = { signal, ended: false, counter: 0, textItem: null, reasoningItem: null, step: null, toolUses: 0 };
  const signals = shown ? stateOf("subagents").signals : null;
  if (shown) signals.set(taskId, own);
  const live = () => shown && !own.ended;

  const event = (body) => {
    if (live()) notify("host/subagent.event", { scope, taskId, event: body });
  };
  const update = (fields) => {
    if (live()) notify("host/subagent.update", { scope, taskId, ...fields });
  };
  const nextId = (prefix) => `${prefix}-${++own.counter}`;

  // A row (a step or a tool) closes the open text and reasoning items: the next delta opens a
  // new item after the row.
  const startRow = (row, prefix) => {
    own.textItem = null;
    own.reasoningItem = null;
    const given = isObject(row) ? row : {};
    const title = !absent(given.title) ? given.title : !absent(given.name) ? given.name : "Tool";
    const started = {
      event: "tool_call_started",
      id: absent(given.id) ? nextId(prefix) : String(given.id),
      name: absent(given.name) ? "tool" : String(given.name),
      kind: absent(given.kind) ? "other" : given.kind,
      title: String(title),
      status: absent(given.status) ? "running" : given.status,
      input: absent(given.input) ? {} : given.input,
      content: absent(given.content) ? [] : given.content,
      locations: absent(given.locations) ? [] : given.locations,
    };
    event(started);
    return started;
  };
  const rowUpdate = (id, fields) => event(eventOf("tool_call_updated", fields, id));

  const handle = {
    id: taskId,
    scope,
    shown,
    signal,
    text(delta) {
      if (!live()) return;
      own.reasoningItem = null;
      if (own.textItem === null) own.textItem = nextId("text");
      event({ event: "text_delta", itemId: own.textItem, text: text(delta), mode: "append" });
    },
    reasoning(delta) {
      if (!live()) return;
      own.textItem = null;
      if (own.reasoningItem === null) own.reasoningItem = nextId("reasoning");
      event({ event: "reasoning_delta", itemId: own.reasoningItem, text: text(delta), mode: "append" });
    },
    step(title) {
      if (!live()) return;
      if (own.step !== null) rowUpdate(own.step, { status: "completed" });
      own.step = startRow({ name: "step", title: absent(title) ? "step" : title }, "step").id;
      update({ activity: text(title) });
    },
    tool(call) {
      const given = isObject(call) ? call : {};
      if (!live()) return rowHandle(null);
      const started = startRow(given, "tool");
      own.toolUses += 1;
      update({ toolUses: own.toolUses, activity: started.title });
      return rowHandle(started.id);
    },
    usage(usage) {
      event(eventOf("usage", usage));
    },
    notice(message, level) {
      event({ event: "notice", level: absent(level) ? "info" : level, message: text(message) });
    },
    event(kind) {
      if (isObject(kind) && typeof kind.event === "string") event(kind);
    },
    update(fields) {
      if (!isObject(fields)) return;
      const chosen = {};
      for (let i = 0; i < UPDATE_FIELDS.length; i++) {
        const key = UPDATE_FIELDS[i];
        if (fields[key] !== undefined) chosen[key] = fields[key];
      }
      update(chosen);
    },
    end(options) {
      if (own.ended) return Promise.resolve();
      const given = isObject(options) ? options : {};
      const status = END_STATES.includes(given.status) ? given.status : "completed";
      if (own.step !== null) rowUpdate(own.step, { status });
      own.ended = true;
      if (!shown) return Promise.resolve();
      if (signals.get(taskId) === own) signals.delete(taskId);
      const params = { scope, taskId, status };
      if (!absent(given.summary)) params.summary = String(given.summary);
      const ended = request("host/subagent.update", params).then(
        () => undefined,
        (error) => report("ending a subagent", error),
      );
      call.ends.push(ended);
      return ended;
    },
  };

  // A tool row: its updates, output and end, all under the row's id.
  function rowHandle(id) {
    return {
      id,
      update(patch) {
        rowUpdate(id, patch);
      },
      output(delta) {
        rowUpdate(id, { outputDelta: text(delta) });
      },
      end(status, content) {
        const fields = { status: absent(status) ? "completed" : status };
        if (content !== undefined) fields.content = Array.isArray(content) ? content : [content];
        rowUpdate(id, fields);
      },
    };
  }

  return handle;
}

// An event of a kind with the given fields after its name (and its row's id, for a row's
// update); fields named like those two do not replace them.
function eventOf(kind, fields, id) {
  const body = { event: kind };
  if (id !== undefined) body.id = id;
  if (!isObject(fields)) return body;
  const keys = Object.keys(fields);
  for (let i = 0; i < keys.length; i++) {
    const key = keys[i];
    if (key !== "event" && (id === undefined || key !== "id")) body[key] = fields[key];
  }
  return body;
}
