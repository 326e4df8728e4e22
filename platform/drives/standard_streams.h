// For the start of a program that opens drives: standard input, output and error that the
// caller closed are opened on /dev/null. Otherwise the first file opened (an image, a device, a
// log) would take one of their numbers, and the output meant for the terminal would be written
// into it. Where not even /dev/null can be opened, the process ends with status 1 at once.
#pragma once

namespace zeb {

void OpenClosedStandardStreams();

}  // namespace zeb
