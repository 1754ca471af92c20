// A plugin that provides a whole agent, "Echo": the application forwards each agent method to
// it, and it streams its answer back as agent events before the method answers.
interface AgentContext {
  agentId: string;
  emit(event: Record<string, unknown>): void;
}

interface Api {
  agents: {
    register(def: unknown): { emit(event: Record<string, unknown>): void; unregister(): boolean };
  };
}

let sessions = 0;

export function activate(api: Api) {
  api.agents.register({
    id: "echo",
    name: "Echo",
    description: "Says back what it was told, one word at a time.",
    new_session() {
      sessions += 1;
      return { sessionId: `echo-${sessions}` };
    },
    async prompt(params: { sessionId: string; text?: string }, ctx: AgentContext) {
      const words = String(params.text ?? "").split(/\s+/).filter(Boolean);
      for (const word of words) ctx.emit({ event: "text_delta", sessionId: params.sessionId, text: `${word} ` });
      return { stopReason: "end_turn" };
    },
    cancel() {
      return {};
    },
  });
}
