// The udev database (/run/udev/data/bMAJ:MIN): the properties udev keeps of a block device.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>

namespace zeb {

using UdevProperties = std::map<std::string, std::string>;

// The properties (E: lines) of a block device in the database folder `udev_data`; empty
// without udev data.
UdevProperties ReadUdev(const std::string& udev_data, dev_t device);

// udev's *_ENC values write unsafe bytes (blanks among them) as \xHH: the bytes themselves.
std::string DecodeUdev(const std::string& text);

// A property's value; empty when it is not there.
std::string Property(const UdevProperties& properties, const std::string& name);

// A property that udev gives both encoded (NAME_ENC) and plain (NAME, blanks as '_').
std::string EncodedProperty(const UdevProperties& properties, const std::string& name);

}  // namespace zeb
