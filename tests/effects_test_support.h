// Helpers of the effect and render tests: descriptors that play a whole parameter set, star
// fields from the generator, and measurements on documents.
#pragma once

#include <cstdint>
#include <string>

#include "hostkit/host_document.h"
#include "hostkit/host_session.h"
#include "params/parameter_set.h"

namespace effects_testing {

// The fifteen settings as a recorded descriptor, played without a dialog.
hostkit::ScriptDescriptor DescriptorFor(const ParameterSet &settings);
hostkit::HostOptions PlayingSettings(const ParameterSet &settings);

// Settings with only the spikes on: P points at the angle (tenths of a degree).
ParameterSet SpikesOnly(int16_t points, int16_t angle, int16_t length);

// A star field from the generator (empty document and a failed expectation when it fails).
hostkit::Document MakeStarfield(int32_t width, int32_t height, int32_t stars, uint32_t seed,
                                int depth = 16);

// Runs the filter on a copy of the document; the result code goes to *result.
hostkit::Document RunFilter(const hostkit::Document &doc, const hostkit::HostOptions &options,
                            int16_t *result);

// Sample value of colour plane `plane` at (x, y), 16-bit and 8-bit documents.
uint32_t SampleAt(const hostkit::Document &doc, int32_t x, int32_t y, int plane);
// Sum of the colour planes at (x, y).
uint32_t LevelAt(const hostkit::Document &doc, int32_t x, int32_t y);

}  // namespace effects_testing
