// Assertions for the prelude's JavaScript tests. Values are compared as JSON texts, with the
// JSON functions taken before any test runs.
const stringifyJson = JSON.stringify;

export class AssertionError extends Error {
  get name() {
    return "AssertionError";
  }
}

function show(value) {
  try {
    const text = stringifyJson(value);
    return text === undefined ? String(value) : text;
  } catch {
    return String(value);
  }
}

export function eq(actual, expected, what = "value") {
  if (show(actual) !== show(expected) || typeof actual !== typeof expected) {
    throw new AssertionError(`${what}: expected ${show(expected)}, got ${show(actual)}`);
  }
}

export function ok(condition, what) {
  if (!condition) throw new AssertionError(what);
}

// Checks that fn throws an error whose members match `like`.
export function throws(fn, like, what = "call") {
  let error;
  try {
    fn();
  } catch (caught) {
    error = caught;
  }
  if (error === undefined) throw new AssertionError(`${what}: expected a throw`);
  matches(error, like, what);
  return error;
}

export async function rejects(promise, like, what = "promise") {
  let error;
  let rejected = false;
  try {
    await promise;
  } catch (caught) {
    error = caught;
    rejected = true;
  }
  if (!rejected) throw new AssertionError(`${what}: expected a rejection`);
  matches(error, like, what);
  return error;
}

export function matches(value, like, what = "value") {
  for (const key of Object.keys(like)) {
    if (like[key] instanceof Function) {
      if (!(value instanceof like[key])) {
        throw new AssertionError(`${what}: expected ${key} to be a ${like[key].name}`);
      }
    } else {
      eq(value?.[key], like[key], `${what}.${key}`);
    }
  }
}
