// bench/read_compare: the least a Compare of two devices costs, as a peer for bench/run.
//
//   read_compare [--no-look] FIRST SECOND
//
// Reads both devices from start to end in blocks of 32 KiB (a part block at the end is left),
// direct I/O, one io_uring per device with 32 reads in flight: the requests zeb's host makes
// when it reads ahead on a fast device, with the same ring set-up (registered buffers and file,
// completions taken in at the next call where the kernel offers that). Each block pair is
// copied into a buffer of its own, as into the program's two transfer buffers, and compared
// with memcmp. There is nothing else: no dialog, no screen, no record, no retry. --no-look makes
// the same reads and looks at no byte.
//
// Exit status 0 when both devices were read whole and agree; 1 with a message on the first
// difference or failed read; 2 for wrong arguments.
#include <fcntl.h>
#include <liburing.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kBlock = 32768;
constexpr unsigned kDepth = 32;
// Reads sent to the kernel at once, as zeb sends them where the queue merges nothing.
constexpr unsigned kBatch = 8;

struct Device {
  const char* path = nullptr;
  int fd = -1;
  uint64_t bytes = 0;
  uint64_t blocks = 0;
  uint8_t* slots = nullptr;  // kDepth buffers of kBlock bytes
  std::vector<int32_t> result;
  uint64_t started = 0;  // blocks sent so far
  io_uring ring{};
  bool fixed = false;  // the buffers are registered with the ring
};

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "read_compare: %s\n", what.c_str());
  std::exit(1);
}

constexpr int32_t kPending = INT32_MIN;

void Open(Device& d) {
  d.fd = open(d.path, O_RDONLY | O_DIRECT | O_CLOEXEC);
  if (d.fd < 0) Fail(std::string(d.path) + ": " + std::strerror(errno));
  const off_t size = lseek(d.fd, 0, SEEK_END);
  if (size < 0) Fail(std::string(d.path) + ": " + std::strerror(errno));
  d.bytes = static_cast<uint64_t>(size);
  d.blocks = d.bytes / kBlock;
  d.slots = static_cast<uint8_t*>(std::aligned_alloc(4096, kDepth * kBlock));
  if (d.slots == nullptr) Fail("out of memory");
  std::memset(d.slots, 0, kDepth * kBlock);
  d.result.assign(kDepth, kPending);
  bool ready = false;
  for (unsigned flags :
       {IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN, IORING_SETUP_COOP_TASKRUN, 0u}) {
    if (io_uring_queue_init(kDepth, &d.ring, flags) == 0) {
      ready = true;
      break;
    }
  }
  if (!ready) Fail("no io_uring");
  if (io_uring_register_files(&d.ring, &d.fd, 1) != 0) Fail("io_uring_register_files refused");
  // Where the ring may not pin them (ulimit -l), the reads go into the same buffers unpinned, as
  // zeb's do.
  iovec region{d.slots, kDepth * kBlock};
  d.fixed = io_uring_register_buffers(&d.ring, &region, 1) == 0;
}

// Sends the reads of the blocks before `end` (at most kDepth ahead of `next`, the block wanted
// next) once a batch of them has room.
void TopUp(Device& d, uint64_t next) {
  const uint64_t end = std::min<uint64_t>(next + kDepth, d.blocks);
  if (d.started >= end || (end - d.started < kBatch && end < d.blocks)) return;
  while (d.started < end) {
    const uint64_t block = d.started++;
    const unsigned slot = static_cast<unsigned>(block % kDepth);
    d.result[slot] = kPending;
    io_uring_sqe* sqe = io_uring_get_sqe(&d.ring);
    if (sqe == nullptr) Fail("ring full");
    if (d.fixed) {
      io_uring_prep_read_fixed(sqe, 0, d.slots + slot * kBlock, kBlock, block * kBlock, 0);
    } else {
      io_uring_prep_read(sqe, 0, d.slots + slot * kBlock, kBlock, block * kBlock);
    }
    io_uring_sqe_set_flags(sqe, IOSQE_FIXED_FILE);
    io_uring_sqe_set_data64(sqe, slot);
  }
  io_uring_submit_and_get_events(&d.ring);
}

// Waits for the read of `block` and gives its bytes.
const uint8_t* Take(Device& d, uint64_t block) {
  const unsigned slot = static_cast<unsigned>(block % kDepth);
  while (d.result[slot] == kPending) {
    io_uring_cqe* cqe = nullptr;
    if (io_uring_peek_cqe(&d.ring, &cqe) != 0 || cqe == nullptr) {
      const int waited = io_uring_submit_and_wait(&d.ring, 1);
      if (waited < 0 && waited != -EINTR && waited != -EAGAIN) Fail("io_uring_enter failed");
      continue;
    }
    d.result[io_uring_cqe_get_data64(cqe)] = cqe->res;
    io_uring_cqe_seen(&d.ring, cqe);
  }
  if (d.result[slot] != static_cast<int32_t>(kBlock)) {
    Fail(std::string(d.path) + ": block " + std::to_string(block) + ": " +
         (d.result[slot] < 0 ? std::strerror(-d.result[slot]) : "short read"));
  }
  return d.slots + slot * kBlock;
}

}  // namespace

int main(int argc, char** argv) {
  bool look = true;
  int first = 1;
  if (argc > 1 && std::strcmp(argv[1], "--no-look") == 0) {
    look = false;
    first = 2;
  }
  if (argc - first != 2) {
    std::fprintf(stderr, "usage: read_compare [--no-look] FIRST SECOND\n");
    return 2;
  }
  Device devices[2];
  devices[0].path = argv[first];
  devices[1].path = argv[first + 1];
  for (Device& d : devices) Open(d);
  if (devices[0].bytes != devices[1].bytes) Fail("the devices differ in size");
  const uint64_t blocks = devices[0].blocks;
  // The program's two transfer buffers.
  static_assert(kBlock % 4096 == 0);
  auto* memory = static_cast<uint8_t*>(std::aligned_alloc(4096, 2 * kBlock));
  if (memory == nullptr) Fail("out of memory");
  uint8_t* buffers[2] = {memory, memory + kBlock};
  for (Device& d : devices) TopUp(d, 0);
  for (uint64_t block = 0; block < blocks; ++block) {
    for (int k = 0; k < 2; ++k) {
      const uint8_t* bytes = Take(devices[k], block);
      if (look) std::memcpy(buffers[k], bytes, kBlock);
      TopUp(devices[k], block + 1);
    }
    if (look && std::memcmp(buffers[0], buffers[1], kBlock) != 0) {
      Fail("the devices differ in block " + std::to_string(block));
    }
  }
  return 0;
}
