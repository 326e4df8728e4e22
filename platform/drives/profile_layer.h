// What a drive tells the BIOS about itself beyond its size: the answer to the extensions check
// (41h) and whether its parameters (48h) can be read.
#pragma once

#include "platform/drives/drive_layer.h"

namespace zeb {

class ProfileLayer : public DriveLayer {
 public:
  ProfileLayer(std::unique_ptr<Drive> inner, DriveExtensions extensions, bool parameters_readable)
      : DriveLayer(std::move(inner)),
        extensions_(extensions),
        parameters_readable_(parameters_readable) {}

  DriveExtensions Extensions() const override { return extensions_; }
  bool ParametersReadable() const override { return parameters_readable_; }

 private:
  DriveExtensions extensions_;
  bool parameters_readable_;
};

}  // namespace zeb
