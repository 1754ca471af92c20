// A plugin that gives the application's agents one tool, "research". The tool hands the
// question to a subagent the user can watch under the call: the subagent asks one of the user's
// agents, streams that run into its own transcript, and ends before the tool answers.
interface Subagent {
  shown: boolean;
  signal: AbortSignal;
  step(title: string): void;
  text(delta: string): void;
  event(event: { event: string }): void;
  end(options?: { status?: string; summary?: string }): Promise<void>;
}

interface ToolContext {
  chatId?: string;
  agentId?: string;
  signal: AbortSignal;
  subagent: { start(options: { title?: string; prompt?: string }): Promise<Subagent> };
}

interface Answer {
  text: string;
  status: string;
}

interface Api {
  tools: { register(def: unknown): { remove(): void } };
  models: { prompt(options: unknown): Promise<Answer> };
}

export function activate(api: Api) {
  api.tools.register({
    name: "research",
    title: "Research",
    description: "Looks a question up with a helper agent and answers in a few sentences.",
    inputSchema: {
      type: "object",
      properties: { question: { type: "string" } },
      required: ["question"],
    },
    async run(input: { question: string }, ctx: ToolContext) {
      const helper = await ctx.subagent.start({ title: "Researcher", prompt: input.question });
      helper.step("Asking a helper agent");
      try {
        const answer = await api.models.prompt({
          agentId: ctx.agentId,
          prompt: `Answer briefly: ${input.question}`,
          subagent: helper,
          signal: ctx.signal,
          onEvent: (event: { event: string }) => helper.event(event),
        });
        helper.text(answer.text);
        helper.end({ summary: answer.text.slice(0, 80) });
        return { answer: answer.text, status: answer.status };
      } catch (error) {
        helper.end({ status: "cancelled" });
        throw error;
      }
    },
  });
}
