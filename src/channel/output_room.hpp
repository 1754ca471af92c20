#pragma once
// Room in the queue of frames a plugin has sent and the host has not read yet. A plugin whose
// queued output passes its bound waits before it goes on, so a host that reads slowly, or not
// at all, holds the plugin back instead of growing the process.
namespace quorvalent::channel {

class OutputRoom {
 public:
  virtual ~OutputRoom() = default;
  // True while the plugin's queued output is over its bound. Cheap.
  virtual bool full() const = 0;
  // Returns once there is room again, or at once when the plugin is being ended or nothing is
  // written to the host any more.
  virtual void wait() = 0;
};

}  // namespace quorvalent::channel
