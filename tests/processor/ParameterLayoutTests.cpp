/*
 * Pins down the full parameter list of the processor against a hand-written table: order, ids,
 * names, ranges, defaults, skew and JUCE parameter class. Further tests check the skewed mapping
 * of envelope times and the slot label and id helpers. The last test checks that every id getter
 * names a registered parameter, while indexes one past the end name none.
 */
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Kind picks the JUCE parameter class to expect. envelopeTime is a float with skew 0.35, while the
// other floats are linear.
enum class Kind
{
    floating,
    envelopeTime,
    integer,
    boolean
};

// Minimum, maximum and default are plain values, not normalised ones.
struct ExpectedParameter
{
    juce::String id;
    juce::String name;
    Kind kind;
    float minimum;
    float maximum;
    float defaultValue;
};

std::vector<ExpectedParameter> makeExpectedLayout()
{
    // There are 19 global parameters first, in registration order. Then come 16 step parameters,
    // morphX and morphY, and 4 slots of 17, which gives 19 + 16 + 2 + 68 = 105.
    std::vector<ExpectedParameter> expected {
        { "masterGain", "Master Gain", Kind::floating, 0.0f, 1.25f, 0.8f },
        { "globalOverlap", "Global Overlap", Kind::floating, -1.4f, 1.4f, 0.0f },
        { "filterCutoff", "Filter", Kind::floating, -1.0f, 1.0f, 0.0f },
        { "filterResonance", "Filter Resonance", Kind::floating, 0.0f, 1.0f, 0.2f },
        { "ampAttack", "Amp Attack", Kind::envelopeTime, 0.001f, 4.0f, 0.004f },
        { "ampDecay", "Amp Decay", Kind::envelopeTime, 0.001f, 4.0f, 0.22f },
        { "ampSustain", "Amp Sustain", Kind::floating, 0.0f, 1.0f, 0.68f },
        { "ampRelease", "Amp Release", Kind::envelopeTime, 0.001f, 4.0f, 0.18f },
        { "pitchAttack", "Pitch Attack", Kind::envelopeTime, 0.001f, 4.0f, 0.002f },
        { "pitchDecay", "Pitch Decay", Kind::envelopeTime, 0.001f, 4.0f, 0.16f },
        { "pitchSustain", "Pitch Sustain", Kind::floating, 0.0f, 1.0f, 0.0f },
        { "pitchRelease", "Pitch Release", Kind::envelopeTime, 0.001f, 4.0f, 0.12f },
        { "pitchEnvAmount", "Pitch Envelope Amount", Kind::floating, -24.0f, 24.0f, 0.0f },
        { "globalRootNote", "Root Note", Kind::integer, 24.0f, 84.0f, 60.0f },
        { "globalPitch", "Pitch", Kind::floating, -24.0f, 24.0f, 0.0f },
        { "shimmerEnabled", "Shimmer", Kind::boolean, 0.0f, 1.0f, 0.0f },
        { "fmMergeAmount", "FM Amount", Kind::floating, 0.0f, 1.0f, 0.0f },
        { "randomOrderEnabled", "Random Order", Kind::boolean, 0.0f, 1.0f, 0.0f },
        { "playMatrixLength", "Play Matrix Length", Kind::integer, 1.0f, 16.0f, 8.0f },
    };

    // Step ids start at 1, so (n - 1) % 4 makes step 1 default to 1 and step 5 default to 1 again.
    const float stepDefaults[] = { 1.0f, 3.0f, 5.0f, 7.0f };

    for (int n = 1; n <= 16; ++n)
        expected.push_back ({ "playMatrixStep" + juce::String (n), "Play Matrix Step " + juce::String (n),
                              Kind::integer, 0.0f, 8.0f, stepDefaults[(n - 1) % 4] });

    expected.push_back ({ "morphX", "Morph X", Kind::floating, 0.0f, 1.0f, 0.5f });
    expected.push_back ({ "morphY", "Morph Y", Kind::floating, 0.0f, 1.0f, 0.5f });

    // Each entry supplies an id suffix and a name suffix, which get the prefixes "slotN" and
    // "Sample N ".
    const ExpectedParameter slotBlock[] = {
        { "Enabled", "Enabled", Kind::boolean, 0.0f, 1.0f, 1.0f },
        { "Reverse", "Reverse", Kind::boolean, 0.0f, 1.0f, 0.0f },
        { "Start", "Start", Kind::floating, 0.0f, 0.98f, 0.0f },
        { "Length", "Length", Kind::floating, 0.002f, 0.07f, 0.01f },
        { "Pitch", "Pitch", Kind::floating, -24.0f, 24.0f, 0.0f },
        { "Filter", "Filter", Kind::floating, -1.0f, 1.0f, 0.0f },
        { "FilterResonance", "Filter Resonance", Kind::floating, 0.0f, 1.0f, 0.2f },
        { "Bitcrusher", "Bitcrusher", Kind::floating, 0.0f, 1.0f, 0.0f },
        { "Ring", "Ring", Kind::floating, 0.0f, 1.0f, 0.0f },
        { "Noise", "Noise", Kind::floating, 0.0f, 1.0f, 0.0f },
        { "SlotFlanger", "Flanger", Kind::floating, 0.0f, 1.0f, 0.0f },
        { "Pan", "Pan", Kind::floating, -1.0f, 1.0f, 0.0f },
        { "Width", "Width", Kind::floating, 0.0f, 2.0f, 1.0f },
        { "Phase", "Phase", Kind::floating, 0.0f, 1.0f, 0.0f },
        { "FadeIn", "Fade In", Kind::floating, 0.0f, 0.5f, 0.0f },
        { "FadeOut", "Fade Out", Kind::floating, 0.0f, 0.5f, 0.0f },
        { "Level", "Level", Kind::floating, 0.0f, 1.0f, 0.85f },
    };

    // The order is slot-major: all 17 parameters of slot 1 come before any of slot 2.
    for (int slot = 1; slot <= 4; ++slot)
        for (const auto& entry : slotBlock)
            expected.push_back ({ "slot" + juce::String (slot) + entry.id, "Sample " + juce::String (slot) + " " + entry.name,
                                  entry.kind, entry.minimum, entry.maximum, entry.defaultValue });

    return expected;
}
} // namespace

TEST (ParameterLayout, MatchesTheDocumentedTableInOrder)
{
    NebulorAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    const auto expected = makeExpectedLayout();

    // Both counts are asserted before the loop so that indexing parameters by the table's
    // positions stays in bounds.
    ASSERT_EQ (expected.size(), 105u);
    ASSERT_EQ (parameters.size(), 105);

    for (size_t index = 0; index < expected.size(); ++index)
    {
        const auto& want = expected[index];
        SCOPED_TRACE ("index " + std::to_string (index) + " " + want.id.toStdString());

        // The cast fails for a parameter with no normalisable range, and the assertion then stops
        // the whole test.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[(int) index]);
        ASSERT_NE (parameter, nullptr);

        EXPECT_EQ (parameter->getParameterID(), want.id);
        EXPECT_EQ (parameter->getVersionHint(), 0);
        // A maximum length of 100 keeps the full display name from being cut short.
        EXPECT_EQ (parameter->getName (100), want.name);
        EXPECT_TRUE (parameter->getLabel().isEmpty());
        EXPECT_TRUE (parameter->isAutomatable());
        EXPECT_FALSE (parameter->isMetaParameter());
        EXPECT_EQ (parameter->getCategory(), juce::AudioProcessorParameter::genericParameter);

        const auto& range = parameter->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, want.minimum);
        EXPECT_FLOAT_EQ (range.end, want.maximum);
        // The default is stored normalised, so it is converted back to plain units before being
        // compared with the table.
        EXPECT_NEAR (range.convertFrom0to1 (parameter->getDefaultValue()), want.defaultValue, 1.0e-6f);

        // Integer and boolean kinds only have their class checked, because their bounds were
        // already compared above.
        switch (want.kind)
        {
            case Kind::floating:
            case Kind::envelopeTime:
                EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (parameter), nullptr);
                EXPECT_FLOAT_EQ (range.interval, 0.0f);
                // A skew of 1 means a linear range, and symmetricSkew is off for every float.
                EXPECT_FLOAT_EQ (range.skew, want.kind == Kind::envelopeTime ? 0.35f : 1.0f);
                EXPECT_FALSE (range.symmetricSkew);
                break;
            case Kind::integer:
                EXPECT_NE (dynamic_cast<juce::AudioParameterInt*> (parameter), nullptr);
                break;
            case Kind::boolean:
                EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (parameter), nullptr);
                break;
        }
    }
}

// With skew 0.35 over 0.001..4, plain = 0.001 + 3.999 * x^(1/0.35). For x = 0.5 that is 0.5^2.857,
// about 0.138, times 3.999 plus 0.001, giving 0.553 seconds.
TEST (ParameterLayout, EnvelopeTimesUseTheSkewedRange)
{
    NebulorAudioProcessor processor;
    auto* attack = processor.getValueTreeState().getParameter ("ampAttack");
    ASSERT_NE (attack, nullptr);

    struct Case
    {
        float normalised;
        float seconds;
    };

    for (const auto& c : { Case { 0.25f, 0.077f }, Case { 0.5f, 0.553f }, Case { 0.75f, 1.759f } })
        EXPECT_NEAR (attack->convertFrom0to1 (c.normalised), c.seconds, 0.001f) << "normalised " << c.normalised;

    // Inverting the map, 0.004 s gives (0.003 / 3.999)^0.35, about 0.081.
    EXPECT_NEAR (attack->getDefaultValue(), 0.081f, 0.001f);
}

TEST (ParameterLayout, SlotLabelsNumberFromOne)
{
    // Labels and ids number from 1 while the index arguments start at 0.
    EXPECT_EQ (nebulor::processor::getSlotLabel (0), "slot1");
    EXPECT_EQ (nebulor::processor::getSlotLabel (3), "slot4");
    EXPECT_EQ (NebulorAudioProcessor::getPlayMatrixStepParameterId (0), "playMatrixStep1");
    EXPECT_EQ (NebulorAudioProcessor::getStartParameterId (3), "slot4Start");
    EXPECT_EQ (NebulorAudioProcessor::getSlotFlangerParameterId (1), "slot2SlotFlanger");
}

TEST (ParameterLayout, EveryIdGetterNamesARegisteredParameter)
{
    NebulorAudioProcessor processor;
    const auto& state = processor.getValueTreeState();

    using Id = juce::String (*)();
    // These getters are static and take no arguments, so plain function pointers hold them.
    const Id globalIds[] = {
        NebulorAudioProcessor::getGlobalOverlapParameterId,
        NebulorAudioProcessor::getFilterCutoffParameterId,
        NebulorAudioProcessor::getFilterResonanceParameterId,
        NebulorAudioProcessor::getAmpAttackParameterId,
        NebulorAudioProcessor::getAmpDecayParameterId,
        NebulorAudioProcessor::getAmpSustainParameterId,
        NebulorAudioProcessor::getAmpReleaseParameterId,
        NebulorAudioProcessor::getPitchAttackParameterId,
        NebulorAudioProcessor::getPitchDecayParameterId,
        NebulorAudioProcessor::getPitchSustainParameterId,
        NebulorAudioProcessor::getPitchReleaseParameterId,
        NebulorAudioProcessor::getPitchEnvelopeAmountParameterId,
        NebulorAudioProcessor::getGlobalRootNoteParameterId,
        NebulorAudioProcessor::getGlobalPitchParameterId,
        NebulorAudioProcessor::getShimmerEnabledParameterId,
        NebulorAudioProcessor::getFmMergeAmountParameterId,
        NebulorAudioProcessor::getRandomOrderEnabledParameterId,
        NebulorAudioProcessor::getPlayMatrixLengthParameterId,
        NebulorAudioProcessor::getMorphXParameterId,
        NebulorAudioProcessor::getMorphYParameterId,
    };

    using SlotId = juce::String (*) (int);
    // The per-slot getters take a zero-based slot index.
    const SlotId slotIds[] = {
        NebulorAudioProcessor::getEnabledParameterId,
        NebulorAudioProcessor::getReverseParameterId,
        NebulorAudioProcessor::getStartParameterId,
        NebulorAudioProcessor::getLengthParameterId,
        NebulorAudioProcessor::getPitchParameterId,
        NebulorAudioProcessor::getSlotFilterParameterId,
        NebulorAudioProcessor::getSlotFilterResonanceParameterId,
        NebulorAudioProcessor::getBitcrusherParameterId,
        NebulorAudioProcessor::getRingModParameterId,
        NebulorAudioProcessor::getNoiseParameterId,
        NebulorAudioProcessor::getSlotFlangerParameterId,
        NebulorAudioProcessor::getPanParameterId,
        NebulorAudioProcessor::getWidthParameterId,
        NebulorAudioProcessor::getPhaseParameterId,
        NebulorAudioProcessor::getFadeInParameterId,
        NebulorAudioProcessor::getFadeOutParameterId,
        NebulorAudioProcessor::getLevelParameterId,
    };

    for (auto id : globalIds)
        EXPECT_NE (state.getParameter (id()), nullptr) << id();

    for (int step = 0; step < NebulorAudioProcessor::playMatrixStepCount; ++step)
        EXPECT_NE (state.getParameter (NebulorAudioProcessor::getPlayMatrixStepParameterId (step)), nullptr);

    for (int slot = 0; slot < 4; ++slot)
        for (auto id : slotIds)
            EXPECT_NE (state.getParameter (id (slot)), nullptr) << id (slot);

    // Slot index 4 and step index 16 are one past the end, and whatever id they produce is not
    // registered, so the lookup returns null.
    EXPECT_EQ (state.getParameter (NebulorAudioProcessor::getStartParameterId (4)), nullptr);
    EXPECT_EQ (state.getParameter (NebulorAudioProcessor::getPlayMatrixStepParameterId (16)), nullptr);
}
