// How the content probe's child process hands its answer to zeb: each field as its length,
// ':' and its bytes, partitions one after the other. Nothing else is ever read from the child.
#pragma once

#include <string>
#include <string_view>

#include "platform/linux/system/content_probe.h"

namespace zeb {

std::string EncodeContent(const DriveContent& facts);

// The content read back; false (and `facts` left as it was) for anything not written so.
bool DecodeContent(std::string_view in, DriveContent& facts);

}  // namespace zeb
