#include "platform/linux/disk/queue/verify_command_queue.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace zeb {

namespace {

class VerifyCommandQueue final : public ReadQueue {
 public:
  VerifyCommandQueue(VerifyCommand verify, unsigned depth)
      : verify_(std::move(verify)), depth_(depth) {
    // Room for every command of the window up front: a worker never allocates, so running out
    // of memory cannot end a worker with a command half reported.
    queued_.reserve(depth_);
    waiting_.reserve(depth_);
    finished_.reserve(depth_);
  }

  ~VerifyCommandQueue() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    work_.notify_all();
    // A command still running is waited for here; none is left running past the drive.
    for (std::thread& worker : workers_) worker.join();
  }

  // Starts the workers; how many run (fewer where the system refuses more threads).
  size_t StartWorkers() {
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    try {
      workers_.reserve(depth_);
      while (workers_.size() < depth_) workers_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      // Too many threads for the system (ulimit -u): fewer commands in flight.
    } catch (const std::bad_alloc&) {
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return workers_.size();
  }

  bool Start(uint32_t tag, uint64_t offset, size_t bytes, uint8_t* /*buffer*/) override {
    if (queued_.size() + Open() >= depth_) return false;
    queued_.push_back(Job{tag, offset, bytes});
    return true;
  }

  void Submit() override {
    if (queued_.empty()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (const Job& job : queued_) waiting_.push_back(job);
      open_ += queued_.size();
    }
    queued_.clear();
    work_.notify_all();
  }

  Completion Next() override {
    Submit();
    std::unique_lock<std::mutex> lock(mutex_);
    if (open_ == 0) return Completion{UINT32_MAX, 0, -1};  // nothing in flight to wait for
    done_.wait(lock, [this] { return !finished_.empty(); });
    const Completion done = finished_.front();
    finished_.erase(finished_.begin());
    --open_;
    return done;
  }

 private:
  struct Job {
    uint32_t tag;
    uint64_t offset;
    size_t bytes;
  };

  size_t Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
  }

  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      work_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
      if (waiting_.empty()) return;  // stopping, and nothing left to do
      const Job job = waiting_.front();
      waiting_.erase(waiting_.begin());
      lock.unlock();
      const DeviceVerifyResult result = verify_(job.offset, job.bytes);
      Completion done{job.tag, static_cast<int64_t>(job.bytes), -1};
      if (result.unsupported) {
        done.result = -EOPNOTSUPP;
      } else if (result.status != 0) {
        done.result = -EIO;
        done.status = result.status;
      }
      lock.lock();
      finished_.push_back(done);
      done_.notify_one();
    }
  }

  VerifyCommand verify_;
  const unsigned depth_;
  std::vector<Job> queued_;  // started and not yet submitted; the program's thread only
  std::vector<std::thread> workers_;

  std::mutex mutex_;  // guards everything below
  std::condition_variable work_;
  std::condition_variable done_;
  std::vector<Job> waiting_;          // submitted, not yet taken by a worker
  std::vector<Completion> finished_;  // done, in the order they finished
  size_t open_ = 0;                   // submitted and not yet handed to the window
  bool stopping_ = false;
};

}  // namespace

std::unique_ptr<ReadQueue> MakeVerifyCommandQueue(VerifyCommand verify, unsigned depth) {
  auto queue = std::make_unique<VerifyCommandQueue>(std::move(verify), depth < 1 ? 1 : depth);
  if (queue->StartWorkers() == 0) return nullptr;
  return queue;
}

}  // namespace zeb
