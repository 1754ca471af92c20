// Read streams by id. They outlive an unload: a stream the old code opened still ends.
export default {
  name: "streams",
  state: () => ({ streams: new Map() }),
  unload() {},
};
