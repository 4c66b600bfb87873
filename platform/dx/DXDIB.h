// Stored pictures: a device-independent bitmap, and a component that only
// holds one.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "Forms.h"

class TDIB : public TGraphic {
  public:
    TDIB() = default;
    TDIB(const TDIB&) = default;
    // Device-independent bitmap data without a file header.
    void LoadFromDIBData(std::span<const uint8_t> data);
    int BitCount() const { return bitCount_; }
    const std::vector<uint32_t>& Palette() const { return palette_; }
    std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<TDIB>(*this); }
    const char* ClassName() const override { return "TDIB"; }

  private:
    int bitCount_ = 24;
    std::vector<uint32_t> palette_;
};

// A component that only holds a picture.
class TDXDIB : public TComponent {
  public:
    using TComponent::TComponent;
    TDIB DIB;
    bool ReadProperty(std::string_view name, const TValue& value, TReader& reader) override;
};
