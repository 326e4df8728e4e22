// A drive that wraps another and passes every call through; fault and timing layers derive from
// it and override what they change.
#pragma once

#include <memory>

#include "platform/drive.h"

namespace zeb {

class DriveLayer : public Drive {
 public:
  explicit DriveLayer(std::unique_ptr<Drive> inner) : inner_(std::move(inner)) {}

  uint64_t SectorCount() const override { return inner_->SectorCount(); }
  uint32_t SectorSize() const override { return inner_->SectorSize(); }
  DriveExtensions Extensions() const override { return inner_->Extensions(); }
  bool ParametersReadable() const override { return inner_->ParametersReadable(); }
  uint8_t Read(uint64_t lba, uint32_t count, uint8_t* data) override {
    return inner_->Read(lba, count, data);
  }
  uint8_t Write(uint64_t lba, uint32_t count, const uint8_t* data) override {
    return inner_->Write(lba, count, data);
  }
  uint8_t Verify(uint64_t lba, uint32_t count) override { return inner_->Verify(lba, count); }
  int Flush() override { return inner_->Flush(); }

  Drive& Inner() { return *inner_; }

 private:
  std::unique_ptr<Drive> inner_;
};

// The drive below every layer: the store that holds the sectors. Reading it directly sees the
// content without faults and spends no time; tests use it to inspect what a run wrote.
Drive& InnermostDrive(Drive& drive);

}  // namespace zeb
