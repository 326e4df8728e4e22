#include "platform/linux/disk/queue/read_ahead.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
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

unsigned DepthForSpeed(double bytes_per_second) {
  return bytes_per_second >= kMemorySpeedBytesPerSecond ? kDeepQueueDepth : kDefaultQueueDepth;
}

unsigned QueueRoom(unsigned depth) {
  return depth == kQueueDepthByDevice ? kDeepQueueDepth : depth;
}

ReadWindow::ReadWindow(ReadQueue& queue, unsigned depth, uint64_t end_bytes, unsigned batch)
    : queue_(queue),
      by_device_(depth == kQueueDepthByDevice),
      depth_(by_device_ ? kDefaultQueueDepth : depth),
      end_bytes_(end_bytes),
      batch_(batch < 1 ? 1 : batch),
      // The kept buffers come on top of the window's own, so that it stays as deep.
      slots_(QueueRoom(depth) + kMaxKept) {
  leases_.reserve(slots_.size());
  for (size_t slot = 0; slot < slots_.size(); ++slot) leases_.emplace_back(*this, slot);
}

ReadWindow::~ReadWindow() {
  Settle();
  RevokeKept();
  if (buffers_ != nullptr) queue_.UseBuffers(nullptr, 0);
  std::free(buffers_);
}

void ReadWindow::Lease::Release() {
  Slot& slot = window_->slots_[slot_];
  if (!slot.kept) return;
  slot.kept = false;
  --window_->kept_;
}

HeldBytes* ReadWindow::Keep() {
  if (last_taken_ >= slots_.size() || kept_ >= kMaxKept) return nullptr;
  const size_t slot = last_taken_;
  last_taken_ = SIZE_MAX;
  slots_[slot].kept = true;
  ++kept_;
  return &leases_[slot];
}

void ReadWindow::RevokeKept() {
  for (size_t slot = 0; slot < slots_.size(); ++slot) {
    if (!slots_[slot].kept) continue;
    leases_[slot].Revoke();
    leases_[slot].Release();  // nobody held it: nothing to move
  }
}

void ReadWindow::Measure() {
  if (!by_device_ || measured_ > kMeasuredBlocks) return;
  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  if (measured_++ == 0) {
    measure_start_ns_ = now;
    return;
  }
  if (measured_ <= kMeasuredBlocks) return;
  const double seconds = static_cast<double>(now - measure_start_ns_) / 1e9;
  const double bytes = static_cast<double>(kMeasuredBlocks) * static_cast<double>(window_.bytes);
  depth_ = seconds > 0 ? DepthForSpeed(bytes / seconds) : kDeepQueueDepth;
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
  // Topped up a batch at a time, so that each call to the kernel sends a whole one; on a fast
  // device the blocks between are there when the program asks, without a call to the kernel.
  // At least half the window stays in flight meanwhile.
  const size_t batch = depth_ > 2 ? std::min<size_t>(batch_, depth_ / 2) : 1;
  if (healthy_ && order_.size() + batch <= depth_) Fill(depth_);
  const size_t slot = order_.front();
  WaitFor(slot);
  order_.erase(order_.begin());
  slots_[slot].used = false;
  last_taken_ = slot;
  if (slots_[slot].result == static_cast<int64_t>(bytes)) Measure();
  taken.held = true;
  taken.result = slots_[slot].result;
  taken.status = slots_[slot].status;
  taken.data = Buffer(slot);
  return taken;
}

void ReadWindow::Done(bool ok) {
  healthy_ = ok;
  const bool follows = have_last_ && last_.kind == current_.kind && last_.bytes == current_.bytes &&
                       last_.sectors == current_.sectors &&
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
  last_taken_ = SIZE_MAX;
  // A measurement is of one unbroken window.
  if (measured_ <= kMeasuredBlocks) measured_ = 0;
}

size_t ReadWindow::InFlight() const {
  size_t busy = 0;
  for (const Slot& slot : slots_) busy += slot.busy ? 1 : 0;
  return busy;
}

void ReadWindow::Fill(size_t slots) {
  if (buffer_bytes_ != window_.bytes) {
    // Only an empty window changes its block size; what it kept is moved over first.
    RevokeKept();
    if (buffers_ != nullptr) queue_.UseBuffers(nullptr, 0);
    std::free(buffers_);
    buffer_bytes_ = 0;
    const size_t each = (window_.bytes + kAlignBytes - 1) / kAlignBytes * kAlignBytes;
    buffers_ = static_cast<uint8_t*>(std::aligned_alloc(kAlignBytes, each * slots_.size()));
    if (buffers_ == nullptr) return;
    buffer_bytes_ = window_.bytes;
    queue_.UseBuffers(buffers_, each * slots_.size());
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
    while (slots_[free_slot].used || slots_[free_slot].kept) ++free_slot;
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
    // A submission of more than kMergingBatch reads is gathered in a plug (read_ahead.h).
    if (++queued == batch_) {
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

uint8_t* ReadWindow::Buffer(size_t slot) const {
  const size_t each = (buffer_bytes_ + kAlignBytes - 1) / kAlignBytes * kAlignBytes;
  return buffers_ + slot * each;
}

}  // namespace zeb
