/*
 * Writes drive content as a flat run of length-prefixed fields and reads it back in the same
 * order. The first three describe the whole drive, then six follow for each partition until the
 * input ends. There is no count of partitions and no field name, so encoder and decoder must
 * change together.
 */
#include "platform/linux/system/content_wire.h"

#include <cstdlib>

namespace zeb {

namespace {

// Fields of the probe's answer, each as its length, ':' and its bytes.
void PutField(std::string& out, const std::string& field) {
  out += std::to_string(field.size()) + ":" + field;
}

// Takes one field off the front of `in`: "3:dos0:" gives "dos" and leaves "0:".
bool TakeField(std::string_view& in, std::string& field) {
  const size_t colon = in.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > 20) return false;
  size_t length = 0;
  for (char c : in.substr(0, colon)) {
    if (c < '0' || c > '9') return false;
    length = length * 10 + static_cast<size_t>(c - '0');
  }
  // Compared by subtraction, since adding a huge length to the colon's position could overflow;
  // the colon lies within the input, so this side cannot wrap.
  if (in.size() - colon - 1 < length) return false;
  field = std::string(in.substr(colon + 1, length));
  in.remove_prefix(colon + 1 + length);
  return true;
}

}  // namespace

std::string EncodeContent(const DriveContent& facts) {
  std::string out;
  PutField(out, facts.table_type);
  PutField(out, facts.fs_type);
  PutField(out, facts.fs_label);
  for (const PartitionFacts& partition : facts.partitions) {
    PutField(out, std::to_string(partition.number));
    PutField(out, partition.name);
    PutField(out, std::to_string(partition.start_bytes));
    PutField(out, std::to_string(partition.size_bytes));
    PutField(out, partition.fs_type);
    PutField(out, partition.label);
  }
  return out;
}

bool DecodeContent(std::string_view in, DriveContent& facts) {
  // Filled apart from `facts`, so that a failure halfway leaves the caller's content untouched.
  DriveContent decoded;
  if (!TakeField(in, decoded.table_type) || !TakeField(in, decoded.fs_type) ||
      !TakeField(in, decoded.fs_label)) {
    return false;
  }
  while (!in.empty()) {
    PartitionFacts partition;
    std::string number, start, size;
    if (!TakeField(in, number) || !TakeField(in, partition.name) || !TakeField(in, start) ||
        !TakeField(in, size) || !TakeField(in, partition.fs_type) ||
        !TakeField(in, partition.label)) {
      return false;
    }
    partition.number = std::atoi(number.c_str());
    partition.start_bytes = std::strtoull(start.c_str(), nullptr, 10);
    partition.size_bytes = std::strtoull(size.c_str(), nullptr, 10);
    decoded.partitions.push_back(partition);
  }
  facts = decoded;
  return true;
}

}  // namespace zeb
