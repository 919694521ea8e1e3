#pragma once

#include <juce_dsp/juce_dsp.h>

namespace nebulor::fx
{
// What the bipolar filter knob asks of the main filter for one block.
struct BipolarFilterDescriptor
{
    juce::dsp::StateVariableTPTFilterType type = juce::dsp::StateVariableTPTFilterType::lowpass;
    float cutoffHz = 18000.0f;
    bool active = false;
};

// Negative amounts close a low-pass from 18 kHz down to 20 Hz, positive ones
// open a high-pass from 20 Hz up to 18 kHz; a small dead zone around 0 is off.
BipolarFilterDescriptor makeBipolarFilterDescriptor (float amount);

// How much of the resonant peak joins the main path: strongest just outside the
// centre, gone at the ends of the knob.
float getSharedPeakMix (float amount, float resonance);

// Centre of the resonant peak: 80 Hz at -1, rising exponentially to 9 kHz at +1.
float mapSharedPeakFrequency (float amount);
} // namespace nebulor::fx
