#include "platform/linux/disk/queue/read_ahead.h"

#include <cerrno>
#include <cstdlib>

namespace zeb {

namespace {

constexpr size_t kAlignBytes = 4096;

}  // namespace

QueueDepthSetting ParseQueueDepth(const char* text) {
  QueueDepthSetting setting;
  if (text == nullptr || *text == '\0') return setting;
  unsigned long value = 0;
  bool digits = true;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9' || value > kMaxQueueDepth) {
      digits = false;
      break;
    }
    value = value * 10 + static_cast<unsigned long>(*p - '0');
  }
  if (!digits || value < 1 || value > kMaxQueueDepth) {
    setting.error = "ZEB_QUEUE_DEPTH must be a whole number from 1 (one request at a time) to " +
                    std::to_string(kMaxQueueDepth);
    return setting;
  }
  setting.depth = static_cast<unsigned>(value);
  return setting;
}

ReadWindow::ReadWindow(ReadQueue& queue, unsigned depth, uint64_t end_bytes)
    : queue_(queue), depth_(depth < 1 ? 1 : depth), end_bytes_(end_bytes), slots_(depth_) {}

ReadWindow::~ReadWindow() {
  Settle();
  if (buffers_ != nullptr) queue_.UseBuffers(nullptr, 0);
  std::free(buffers_);
}

bool ReadWindow::Eligible(const Request& request) {
  return request.kind != Kind::kOther && request.sectors > 1 && request.bytes > 0 &&
         request.bytes <= kMaxReadAheadBytes;
}

ReadWindow::Taken ReadWindow::Take(Kind kind, uint64_t offset, size_t bytes, uint32_t sectors) {
  current_ = Request{kind, offset, bytes, sectors};
  Taken taken;
  if (order_.empty() || kind != window_.kind || bytes != window_.bytes ||
      slots_[order_.front()].offset != offset) {
    Settle();
    return taken;
  }
  // Topped up two at a time: on a fast device every other block is then there when the program
  // asks, without a call to the kernel.
  const size_t batch = depth_ > 2 ? 2 : 1;
  if (healthy_ && order_.size() + batch <= depth_) Fill(depth_);
  const size_t slot = order_.front();
  WaitFor(slot);
  order_.erase(order_.begin());
  slots_[slot].used = false;
  taken.held = true;
  taken.result = slots_[slot].result;
  taken.status = slots_[slot].status;
  taken.data = Buffer(slot);
  return taken;
}

void ReadWindow::Done(bool ok) {
  healthy_ = ok;
  const bool follows = have_last_ && last_.kind == current_.kind &&
                       last_.bytes == current_.bytes && last_.sectors == current_.sectors &&
                       last_.offset + last_.bytes == current_.offset;
  last_ = current_;
  have_last_ = true;
  if (!ok || !Eligible(current_) || depth_ < 2) return;
  // A window that runs is topped up by Take; an empty one starts behind two consecutive blocks.
  if (!order_.empty() || !follows) return;
  window_ = current_;
  Fill(depth_ - 1);
}

void ReadWindow::Settle() {
  for (size_t slot : order_) {
    WaitFor(slot);
    slots_[slot].used = false;
  }
  order_.clear();
}

size_t ReadWindow::InFlight() const {
  size_t busy = 0;
  for (const Slot& slot : slots_) busy += slot.busy ? 1 : 0;
  return busy;
}

void ReadWindow::Fill(size_t slots) {
  if (buffer_bytes_ != window_.bytes) {
    // Only an empty window changes its block size.
    if (buffers_ != nullptr) queue_.UseBuffers(nullptr, 0);
    std::free(buffers_);
    buffer_bytes_ = 0;
    const size_t each = (window_.bytes + kAlignBytes - 1) / kAlignBytes * kAlignBytes;
    buffers_ = static_cast<uint8_t*>(std::aligned_alloc(kAlignBytes, each * depth_));
    if (buffers_ == nullptr) return;
    buffer_bytes_ = window_.bytes;
    queue_.UseBuffers(buffers_, each * depth_);
  }
  unsigned queued = 0;
  struct SubmitRest {
    ReadQueue& queue;
    unsigned& queued;
    ~SubmitRest() {
      if (queued > 0) queue.Submit();
    }
  } rest{queue_, queued};
  while (order_.size() < slots) {
    const uint64_t next = order_.empty() ? current_.offset + current_.bytes
                                         : slots_[order_.back()].offset + window_.bytes;
    if (next > end_bytes_ || end_bytes_ - next < window_.bytes) return;
    size_t free_slot = 0;
    while (slots_[free_slot].used) ++free_slot;
    if (!queue_.Start(static_cast<uint32_t>(free_slot), next, window_.bytes, Buffer(free_slot))) {
      return;
    }
    Slot& slot = slots_[free_slot];
    slot.offset = next;
    slot.used = true;
    slot.busy = true;
    slot.result = 0;
    slot.status = -1;
    order_.push_back(free_slot);
    // At most two reads go out in one submission: the kernel gathers larger submissions in a
    // plug, where consecutive reads merge into one request, and a fault or stall of one block
    // would then be every merged block's.
    if (++queued == 2) {
      queue_.Submit();
      queued = 0;
    }
  }
}

void ReadWindow::WaitFor(size_t slot) {
  while (slots_[slot].busy) {
    const ReadQueue::Completion done = queue_.Next();
    if (done.tag >= slots_.size()) {
      // The queue cannot be waited on any more: every read still open counts as not made, so
      // the drive makes it again itself.
      for (Slot& open : slots_) {
        if (open.busy) {
          open.result = -ECANCELED;
          open.status = -1;
        }
        open.busy = false;
      }
      return;
    }
    slots_[done.tag].busy = false;
    slots_[done.tag].result = done.result;
    slots_[done.tag].status = done.status;
  }
}

uint8_t* ReadWindow::Buffer(size_t slot) {
  const size_t each = (buffer_bytes_ + kAlignBytes - 1) / kAlignBytes * kAlignBytes;
  return buffers_ + slot * each;
}

}  // namespace zeb
