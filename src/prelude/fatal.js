// True for the engine's out-of-memory error. Running out of memory stops the plugin, so every
// catch of the prelude hands this error on instead of keeping it.
export function fatal(error) {
  return (
    error !== null &&
    typeof error === "object" &&
    error.name === "InternalError" &&
    error.message === "out of memory"
  );
}
