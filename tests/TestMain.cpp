#include "VirtualDisplay.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

namespace
{
// Routes the framework's assertion log into the test that triggered it.
class AssertionFailingLogger final : public juce::Logger
{
public:
    void logMessage (const juce::String& message) override
    {
        if (message.contains ("JUCE Assertion failure"))
            ADD_FAILURE() << message;
    }
};
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    const auto display = tavrolith::test::prepareVirtualDisplay();

    // The value-tree state runs a timer, which needs a message manager.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    AssertionFailingLogger logger;
    juce::Logger::setCurrentLogger (&logger);

    const auto result = RUN_ALL_TESTS();

    juce::Logger::setCurrentLogger (nullptr);
    return result;
}
