// The ZEB_* settings of the environment, read once, before any drive is opened.
//
// ReadHostSettings reads them all and checks each; the first that cannot be used is the one
// line zeb shows before it refuses to start (error), so that Main has one way out for all of
// them. The values are as the user gave them: ZEB_DRIVES and the record files are checked
// further where they are used (host_drives.h, run_recorder.h).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/linux/certificate/certificate_run.h"
#include "platform/linux/record/run_recorder.h"
#include "platform/linux/unattended.h"

namespace zeb {

struct HostSettings {
  std::optional<std::string> drives;  // ZEB_DRIVES; no value: not set (the machine's disks)
  KeySetting keys;                    // ZEB_KEYS
  unsigned queue_depth = 0;           // ZEB_QUEUE_DEPTH, or the default
  bool pin_cpu = false;               // ZEB_PIN_CPU=1
  bool verify = false;                // ZEB_VERIFY=1: the dialog's Overwrite is read back
  bool show_names = true;             // not ZEB_SHOW_NAMES=0
  RecorderSettings record;  // ZEB_LOG (with XDG_STATE_HOME, HOME), ZEB_REPORT, ZEB_MAPFILE
  // ZEB_CERTIFICATE, ZEB_OPERATOR, ZEB_ORGANISATION, ZEB_CUSTOMER, ZEB_PAPER (with
  // XDG_CONFIG_HOME, HOME for zeb.conf)
  CertificateEnvironment certificate;
  std::string error;  // the first unusable setting, one line; empty when none

  // The value of ZEB_DRIVES as OpenHostDrives takes it (nullptr: not set).
  const char* DrivesValue() const { return drives ? drives->c_str() : nullptr; }
};

// `lookup` gives a variable's value or nullptr (the process environment by default).
using EnvironmentLookup = std::function<const char*(const char*)>;
HostSettings ReadHostSettings(const EnvironmentLookup& lookup = nullptr);

}  // namespace zeb
