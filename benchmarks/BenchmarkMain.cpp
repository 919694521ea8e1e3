#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <unistd.h>

namespace
{
// Passes every result on, and keeps what the closing summary needs: the median
// (or single) time of each benchmark and whether any of them failed.
class SummaryReporter final : public benchmark::BenchmarkReporter
{
public:
    explicit SummaryReporter (std::unique_ptr<benchmark::BenchmarkReporter> inner)
        : display (std::move (inner))
    {
    }

    bool ReportContext (const Context& context) override { return display->ReportContext (context); }

    void ReportRuns (const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
        {
            if (run.error_occurred)
            {
                failed = true;
                continue;
            }

            const auto& name = run.run_name.function_name;

            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[name] = run.GetAdjustedRealTime();
            else if (run.run_type == Run::RT_Iteration && medians.count (name) == 0)
                singles[name] = run.GetAdjustedRealTime();
        }

        display->ReportRuns (runs);
    }

    void Finalize() override { display->Finalize(); }

    bool anyFailed() const noexcept { return failed; }

    // Per-block time of a benchmark in its time unit, or 0 when it did not run.
    double timeOf (const std::string& name) const
    {
        if (const auto m = medians.find (name); m != medians.end())
            return m->second;

        if (const auto s = singles.find (name); s != singles.end())
            return s->second;

        return 0.0;
    }

private:
    std::unique_ptr<benchmark::BenchmarkReporter> display;
    std::map<std::string, double> medians, singles;
    bool failed = false;
};

// A framework assertion means the engine was driven into a state it rejects;
// the run reports it and fails, as the tests do.
class AssertionCountingLogger final : public juce::Logger
{
public:
    void logMessage (const juce::String& message) override
    {
        std::fprintf (stderr, "%s\n", message.toRawUTF8());

        if (message.contains ("JUCE Assertion failure"))
            ++assertions;
    }

    int assertions = 0;
};

std::unique_ptr<benchmark::BenchmarkReporter> makeDisplayReporter (int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp (argv[i], "--benchmark_format=json") == 0)
            return std::make_unique<benchmark::JSONReporter>();

    return std::make_unique<benchmark::ConsoleReporter> (isatty (STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Color
                                                                                : benchmark::ConsoleReporter::OO_None);
}
} // namespace

int main (int argc, char** argv)
{
    // The value-tree state and the change messages need a message manager.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    auto display = makeDisplayReporter (argc, argv);
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    AssertionCountingLogger logger;
    juce::Logger::setCurrentLogger (&logger);

    SummaryReporter reporter (std::move (display));
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();

    juce::Logger::setCurrentLogger (nullptr);

    // Both playback benchmarks share one time unit, so their ratio needs no conversion.
    const auto peer = reporter.timeOf ("FrameworkSamplerPlayback");

    for (const auto* name : { "SteadyPlayback", "SteadyPlaybackMasterFilterOff" })
        if (const auto ours = reporter.timeOf (name); ours > 0.0 && peer > 0.0)
            std::fprintf (stderr, "%s / framework sampler, per block: %.3f\n", name, ours / peer);

    return reporter.anyFailed() || logger.assertions > 0 ? 1 : 0;
}
