/*
 * Turns the tool's argument list into a RenderOptions value, and rejects anything malformed or out
 * of range with a badArgument failure that names the offending argument. parseCommandLine walks
 * the arguments once. It splits the "--option=value" form, separates bare flags from options that
 * take a value, and refuses unknown options and repeats of non-repeatable ones. Each value then
 * goes to a small parser in the anonymous namespace, which checks its form and range before
 * converting it. Checks that involve several options run only after the loop, once every option is
 * known: total length, a release without notes, duplicate sample slots, and state and WAV naming
 * one file. getHelpText returns the usage text for these same options.
 */
#include "RenderOptions.h"

#include <cmath>
#include <cstdlib>
#include <set>

namespace tavrolith::render
{
namespace
{
// Upper bounds the parsers enforce. Each call site passes its own lower bound.
constexpr int maximumSampleRate = 768000;
constexpr int maximumBlockSize = 65536;
constexpr double maximumSeconds = 3600.0;
constexpr double maximumPrerollSeconds = 60.0;
// Sample slots are numbered 1 to this value, and parseSample checks that range.
constexpr int numSampleSlots = 4;
// This is the largest 32-bit signed value, so every accepted seed fits the int that parseInteger
// returns.
constexpr int maximumSeed = 2147483647;
constexpr int maximumInstances = 10000;

// Accepts an optional leading minus followed by 1 to 12 decimal digits and nothing else, so there
// are no spaces, no plus sign and no exponent. For example, "-5" gives -5, while "5 " and "1e3"
// give nullopt. The 12-digit cap keeps the value well inside long long, so parseInteger's range
// check sees the true number and never a wrapped one.
std::optional<long long> toInteger (const juce::String& text)
{
    // The sign is stripped only for the digit test. The conversion below reads the whole text, so
    // the minus sign is kept.
    auto digits = text.startsWithChar ('-') ? text.substring (1) : text;

    if (digits.isEmpty() || digits.length() > 12 || ! digits.containsOnly ("0123456789"))
        return std::nullopt;

    return text.getLargeIntValue();
}

// Accepts only text that strtod consumes completely, with no surrounding whitespace and a finite
// result. "0.5" passes, while " 0.5", "0.5s", "inf" and "nan" all fail.
std::optional<double> toReal (const juce::String& text)
{
    const auto trimmed = text.trim();

    // Comparing with the trimmed copy rejects leading and trailing whitespace. strtod would
    // otherwise skip leading whitespace silently.
    if (trimmed.isEmpty() || trimmed != text)
        return std::nullopt;

    const auto utf8 = text.toStdString();
    char* end = nullptr;
    const auto value = std::strtod (utf8.c_str(), &end);

    // end must land exactly at the string's end, so trailing characters are refused. isfinite also
    // rejects NaN, infinities and results that overflow to HUGE_VAL.
    if (end != utf8.c_str() + utf8.size() || ! std::isfinite (value))
        return std::nullopt;

    return value;
}

// Both bounds are inclusive. For example, parseInteger ("128", 0, 127, what) throws "...from 0 to
// 127, got '128'". The cast to int cannot lose anything, because the value already lies between
// two int bounds.
int parseInteger (const juce::String& text, int minimum, int maximum, const juce::String& what)
{
    const auto value = toInteger (text);

    if (! value.has_value() || *value < minimum || *value > maximum)
        throw badArgument (what + ": expected a whole number from " + juce::String (minimum) + " to " + juce::String (maximum) + ", got '" + text + "'");

    return (int) *value;
}

// minimumIncluded chooses a closed or an open lower bound, and the upper bound is always
// inclusive. --seconds uses the open form, so "0" fails with "above 0 and at most 3600", while
// --preroll uses the closed form and accepts "0".
double parseReal (const juce::String& text, double minimum, double maximum, bool minimumIncluded,
                  const juce::String& what)
{
    const auto value = toReal (text);
    // When parsing fails, aboveMinimum is false, so the short-circuit below never dereferences the
    // empty optional.
    const auto aboveMinimum = value.has_value() && (minimumIncluded ? *value >= minimum : *value > minimum);

    if (! aboveMinimum || *value > maximum)
        throw badArgument (what + ": expected a number " + (minimumIncluded ? "from " : "above ") + juce::String (minimum) + (minimumIncluded ? " to " : " and at most ") + juce::String (maximum) + ", got '" + text + "'");

    return *value;
}

// A relative path is resolved against the current working directory. The file itself need not
// exist, but it must not be a folder and its parent folder must exist.
juce::File parseOutputFile (const juce::String& text, const juce::String& what)
{
    if (text.isEmpty())
        throw badArgument (what + ": empty file name");

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (text);

    if (file.isDirectory())
        throw badArgument (what + ": '" + text + "' is a folder");

    if (! file.getParentDirectory().isDirectory())
        throw badArgument (what + ": folder of '" + text + "' does not exist");

    return file;
}

// The input must already exist as a regular file. A folder fails existsAsFile and gets the "no
// such file" message.
juce::File parseInputFile (const juce::String& text, const juce::String& what)
{
    if (text.isEmpty())
        throw badArgument (what + ": empty file name");

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (text);

    if (! file.existsAsFile())
        throw badArgument (what + ": no such file '" + text + "'");

    return file;
}

// Splits at the first '=', so "cutoff=a=b" gives ID "cutoff" and value text "a=b". Only the
// "norm:" form is converted here, to a float in 0..1 inclusive. A plain value stays as text for
// later handling.
ParameterSetting parseParameter (const juce::String& text)
{
    const auto what = "--param " + text;
    const auto equals = text.indexOfChar ('=');

    // indexOfChar returns -1 when there is no '=', so "<= 0" covers both a missing '=' and an
    // empty ID. The second test rejects an empty value.
    if (equals <= 0 || equals == text.length() - 1)
        throw badArgument (what + ": expected ID=VALUE");

    ParameterSetting setting;
    setting.argument = what;
    setting.id = text.substring (0, equals);
    setting.valueText = text.substring (equals + 1);

    // "norm:" with nothing after it passes an empty string to parseReal, which throws.
    if (setting.valueText.startsWith ("norm:"))
        setting.normalisedValue = (float) parseReal (setting.valueText.fromFirstOccurrenceOf ("norm:", false, false),
                                                     0.0, 1.0, true, what);

    return setting;
}

// "60" gives note 60 at the default velocity 100, and "60:90" sets the velocity as well. An empty
// part such as "60:" or ":90" fails in parseInteger. Velocity must be 1..127.
NoteOn parseNote (const juce::String& text)
{
    const auto what = "--note " + text;
    NoteOn note;

    if (text.containsChar (':'))
    {
        note.noteNumber = parseInteger (text.upToFirstOccurrenceOf (":", false, false), 0, 127, what);
        note.velocity = parseInteger (text.fromFirstOccurrenceOf (":", false, false), 1, 127, what);
    }
    else
    {
        note.noteNumber = parseInteger (text, 0, 127, what);
    }

    return note;
}

ControllerChange parseController (const juce::String& text)
{
    const auto what = "--cc " + text;
    const auto equals = text.indexOfChar ('=');
    const auto at = text.indexOfChar ('@');

    // "at <= equals + 1" rejects a missing '@' (-1), an '@' before the '=', and an empty value
    // between them. The last test rejects empty seconds.
    if (equals <= 0 || at <= equals + 1 || at == text.length() - 1)
        throw badArgument (what + ": expected N=V@SECONDS");

    ControllerChange change;
    change.controller = parseInteger (text.substring (0, equals), 0, 127, what);
    change.value = parseInteger (text.substring (equals + 1, at), 0, 127, what);
    change.atSeconds = parseReal (text.substring (at + 1), 0.0, maximumSeconds, true, what);
    return change;
}

// "2=kick.wav" assigns slot 2 and resolves the file against the working directory. Duplicate slots
// are caught in parseCommandLine, after every option has been read.
SampleAssignment parseSample (const juce::String& text)
{
    const auto what = "--sample " + text;
    const auto equals = text.indexOfChar ('=');

    if (equals <= 0 || equals == text.length() - 1)
        throw badArgument (what + ": expected SLOT=FILE");

    SampleAssignment sample;
    sample.slot = parseInteger (text.substring (0, equals), 1, numSampleSlots, what);
    sample.file = parseInputFile (text.substring (equals + 1), what);
    return sample;
}
} // namespace

// The plug-in defaults to defaultPlugin, and every other field keeps its RenderOptions initialiser
// unless an argument sets it.
RenderOptions parseCommandLine (const juce::StringArray& arguments, const juce::File& defaultPlugin)
{
    RenderOptions options;
    options.plugin = defaultPlugin;

    // flags take no value and may repeat freely. Options in valued need exactly one value, and
    // those outside repeatable may appear at most once.
    static const juce::StringArray flags { "--help", "-h", "--list-params", "--check-state-roundtrip" };
    static const juce::StringArray valued { "--plugin", "--rate", "--block", "--seconds", "--preroll",
                                            "--param", "--sample", "--state-in", "--state-out",
                                            "--note", "--release-at", "--cc", "--out",
                                            "--varying-blocks", "--automate", "--cycle-state", "--instances", "--then-state" };
    static const juce::StringArray repeatable { "--param", "--sample", "--note", "--cc" };

    // Holds the non-repeatable valued options seen so far.
    juce::StringArray seen;

    for (int i = 0; i < arguments.size(); ++i)
    {
        auto option = arguments[i];
        std::optional<juce::String> value;

        // Accept --option=value as well as --option value.
        if (option.startsWith ("--") && option.containsChar ('=') && valued.contains (option.upToFirstOccurrenceOf ("=", false, false)))
        {
            // The split happens only when the part before '=' is a known valued option.
            // "--rate=44100" becomes "--rate" with value "44100", and "--param=gain=0.5" gets the
            // value "gain=0.5". "--help=1" stays whole and is reported as an unknown option.
            value = option.fromFirstOccurrenceOf ("=", false, false);
            option = option.upToFirstOccurrenceOf ("=", false, false);
        }

        if (flags.contains (option))
        {
            if (option == "--list-params")
                options.listParameters = true;
            else if (option == "--check-state-roundtrip")
                options.checkStateRoundTrip = true;
            else
                options.showHelp = true;

            continue;
        }

        // Any other argument fails here: a leading '-' reports an unknown option, and anything
        // else reports an unexpected positional argument.
        if (! valued.contains (option))
        {
            if (option.startsWith ("-"))
                throw badArgument ("unknown option " + option.quoted() + " (see --help)");

            throw badArgument ("unexpected argument " + option.quoted() + " (see --help)");
        }

        // The next argument is taken verbatim even if it starts with '-'. So "--seconds -1"
        // reaches parseReal and fails its range check, and "--out --help" names a file "--help".
        if (! value.has_value())
        {
            if (i + 1 >= arguments.size())
                throw badArgument (option + ": missing value");

            value = arguments[++i];
        }

        // The repeat check runs after the value is read, so a trailing option with no value
        // reports "missing value" first.
        if (! repeatable.contains (option))
        {
            if (seen.contains (option))
                throw badArgument (option + ": given more than once");

            seen.add (option);
        }

        const auto& text = *value;

        if (option == "--plugin")
        {
            if (text.isEmpty())
                throw badArgument ("--plugin: empty path");

            // Only emptiness is checked here. The path is resolved but not tested for existence.
            options.plugin = juce::File::getCurrentWorkingDirectory().getChildFile (text);
        }
        else if (option == "--rate")
            options.sampleRate = parseInteger (text, 1, maximumSampleRate, "--rate " + text);
        else if (option == "--block")
            options.blockSize = parseInteger (text, 1, maximumBlockSize, "--block " + text);
        else if (option == "--seconds")
            options.seconds = parseReal (text, 0.0, maximumSeconds, false, "--seconds " + text);
        else if (option == "--preroll")
            options.prerollSeconds = parseReal (text, 0.0, maximumPrerollSeconds, true, "--preroll " + text);
        else if (option == "--param")
            options.parameters.push_back (parseParameter (text));
        else if (option == "--sample")
            options.samples.push_back (parseSample (text));
        else if (option == "--state-in")
            options.stateIn = parseInputFile (text, "--state-in " + text);
        else if (option == "--state-out")
            options.stateOut = parseOutputFile (text, "--state-out " + text);
        else if (option == "--note")
            options.notes.push_back (parseNote (text));
        else if (option == "--release-at")
            options.releaseAtSeconds = parseReal (text, 0.0, maximumSeconds, true, "--release-at " + text);
        else if (option == "--cc")
            options.controllers.push_back (parseController (text));
        else if (option == "--out")
            options.outputWav = parseOutputFile (text, "--out " + text);
        else if (option == "--varying-blocks")
            options.varyingBlocksSeed = parseInteger (text, 0, maximumSeed, "--varying-blocks " + text);
        else if (option == "--automate")
            options.automateSeed = parseInteger (text, 0, maximumSeed, "--automate " + text);
        else if (option == "--cycle-state")
            options.cycleStateSeconds = parseReal (text, 0.0, maximumSeconds, false, "--cycle-state " + text);
        else if (option == "--instances")
            options.instances = parseInteger (text, 1, maximumInstances, "--instances " + text);
        else if (option == "--then-state")
            options.thenState = parseInputFile (text, "--then-state " + text);
    }

    // Runs after the loop, so the order of --rate and --seconds does not matter. For example,
    // --seconds 0.00001 at 48000 Hz gives llround (0.48) = 0 frames and is rejected.
    if (options.getTotalFrames() < 1)
        throw badArgument ("--seconds " + juce::String (options.seconds) + ": shorter than one sample");

    // A release time with no notes is an error rather than being ignored.
    if (options.releaseAtSeconds.has_value() && options.notes.empty())
        throw badArgument ("--release-at: there is no --note to release");

    // Two slots pointing at different files would leave one of them silently ignored.
    std::set<int> slots;

    for (const auto& sample : options.samples)
        if (! slots.insert (sample.slot).second)
            throw badArgument ("--sample " + juce::String (sample.slot) + "=...: slot given more than once");

    // Rejects one file given for both outputs, as their paths were resolved the same way against
    // the working directory.
    if (options.stateOut.has_value() && options.outputWav.has_value() && *options.stateOut == *options.outputWav)
        throw badArgument ("--state-out: same file as --out");

    return options;
}

// The defaults in this text (48000, 512, 2.0, 0.1), the ranges and the exit codes repeat the
// RenderOptions initialisers, the limits above and ExitCode. A change to one of them needs the
// same change in the text.
juce::String getHelpText()
{
    return R"(Usage: tavrolith-render [options]

Loads the Tavrolith VST3 bundle through VST3 hosting, plays MIDI into it
offline and writes what it renders.

  --plugin PATH        VST3 bundle to load (default: the one built with this tool)
  --list-params        print the plug-in's parameters and exit, one per line:
                         index<TAB>id<TAB>name<TAB>min..max<TAB>default
                       index is the parameter index; id is the string ID when the
                       plug-in's state names it, else the numeric VST3 parameter ID;
                       min, max and default are the plug-in's own texts for the
                       lowest, highest and default value (accepted by --param).
                       Parameters the VST3 wrapper adds (bypass, program, MIDI CC
                       emulation) are left out.
  --rate HZ            sample rate, whole Hz (default 48000)
  --block N            block size in samples (default 512)
  --seconds S          length of the output (default 2.0)
  --preroll S          silence processed and discarded before the output, so
                       parameter smoothing settles (default 0.1)
  --param ID=VALUE     set a parameter before processing; ID is a string ID or a
                       numeric VST3 ID, VALUE a plain value as the plug-in shows it
                       (it is parsed by the plug-in), or norm:X for a normalised
                       value X in 0..1 (repeatable)
  --sample SLOT=FILE   load FILE into sample slot 1..4 (repeatable)
  --state-in FILE      restore the plug-in state from FILE before processing
  --state-out FILE     save the plug-in state to FILE after rendering
                       (state files hold the VST3 component state, as hosts save it)
  --note N[:VEL]       note-on at the first output sample; N 0..127, VEL 1..127
                       (default 100); repeatable for chords
  --release-at S       note-off for every --note at the first block starting at or
                       after S seconds of output
  --cc N=V@S           controller N 0..127 to value V 0..127 at the first block
                       starting at or after S seconds of output (repeatable)
  --out FILE.wav       write the output as a stereo 32-bit float WAV
  --help               show this text

Stress options, to treat the plug-in the way a busy host does:
  --varying-blocks SEED
                       process blocks of random sizes from 1 to --block (the
                       size the plug-in is prepared with), drawn from SEED
  --automate SEED      before every output block set every one of the plug-in's
                       own parameters to a random normalised value (often
                       exactly 0 or 1), and play random notes, note-offs and
                       controllers 20..51, 120 and 123 at random sample
                       positions, starting with a note at the first sample;
                       all drawn from SEED, the MIDI timing independent of the
                       block sizes
  --cycle-state S      every S seconds of output, between blocks, save the
                       state and restore it while playing; the state read back
                       must equal the one saved (exit 1 otherwise)
  --instances N        open, render and close the plug-in N times, each a fresh
                       instance, printing one summary line each; every instance
                       must render the same audio as the first (exit 1 otherwise)
  --check-state-roundtrip
                       after rendering, restore the state (as --state-out writes
                       it) into a fresh instance and save it again; the two must
                       be equal byte for byte (exit 1 otherwise)
  --then-state FILE    after rendering and the checks above, restore FILE into
                       the same instance, as a host does when another project
                       opens, send all notes off and wait until the output has
                       been exactly 0 for 0.1 s (exit 1 if that takes over 60 s),
                       then render --seconds again with the --note options only
                       and print a second summary line; a fresh instance given
                       --state-in FILE and the same notes prints the same line

MIDI goes out on channel 1 at the first sample of its block. After rendering
one line is printed: frames=N peak=P rms=R, followed by "silent" when the peak
is zero. Every block, preroll included, is checked for NaN, infinite and
denormal samples.

Exit codes: 0 done, 1 the plug-in could not be loaded or run (or a check of
the stress options failed), 2 bad arguments, 3 the plug-in produced a NaN,
infinite or denormal sample.
)";
}

} // namespace tavrolith::render
