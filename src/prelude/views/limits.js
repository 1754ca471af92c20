// What one render of a view may draw.
export const LIMITS = { nodes: 50000, canvasCommands: 20000 };

// A render that drew too much: the view shows the message instead, and nothing is logged.
export class LimitError extends Error {
  get name() {
    return "LimitError";
  }
}
