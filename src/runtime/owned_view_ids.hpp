#pragma once
// The view ids a plugin owns. The host gives each plugin the ids above its view base; the
// runtime hands them out one by one, and refuses to send a view id it never handed out, so a
// plugin whose prelude was tampered with cannot draw or announce another plugin's view.
#include <cstdint>
#include <vector>

namespace quorvalent::runtime {

class OwnedViewIds {
 public:
  // A load's view base: the next id is at least base + 1. The counter never goes down, so a
  // reload with a lower base keeps counting where it was.
  void start_above(std::uint64_t base);
  // The next id, from then on owned. At the top of the range the last id is handed out again.
  std::uint64_t take();
  bool owns(std::uint64_t id) const;

 private:
  struct Span {
    std::uint64_t first;
    std::uint64_t last;  // inclusive
  };
  std::uint64_t next_ = 1;
  std::vector<Span> taken_;  // ascending, not touching
};

}  // namespace quorvalent::runtime
