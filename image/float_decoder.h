// Float colour to linear light on the 24-bit scale, as the float images' accessor decodes it
// (std::pow of the value with the image's gamma), without a power per sample: the curve sampled
// at 4096 steps over 0..1 and interpolated stays within one unit of the power (it bends too
// little between steps to matter). Values above 1, and curves steeper near black than linear
// (gamma below 1), take the power itself.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "image/image.h"

class FloatDecoder {
public:
    explicit FloatDecoder(float gamma) : gamma_(gamma), curve_(gamma == 1.0f ? 0 : kSteps + 1) {
        for (size_t i = 0; i < curve_.size(); ++i)
            curve_[i] = float(std::pow(double(i) / kSteps, double(gamma)) * 16777215.0);
    }
    uint32_t operator()(float v) const {
        if (!(v > 0.0f)) return 0;
        float linear;
        if (gamma_ == 1.0f) {
            linear = v * 16777215.0f;
        } else if (v <= 1.0f && gamma_ >= 1.0f) {
            const float at = v * float(kSteps);
            const int i = std::min(int(at), kSteps - 1);
            const float low = curve_[size_t(i)], high = curve_[size_t(i) + 1];
            linear = low + (at - float(i)) * (high - low);
        } else {
            linear = std::pow(v, gamma_) * 16777215.0f;
        }
        return linear >= 4294967040.0f ? kFullFraction : uint32_t(linear);
    }

private:
    static constexpr int kSteps = 4096;
    float gamma_;
    std::vector<float> curve_;
};
