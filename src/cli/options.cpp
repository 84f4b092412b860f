/*
 * Turns the argument texts into a CommandLine, or throws UsageError with the reason. Parser walks
 * the arguments once, finds each option in one of two tables and writes its value straight into
 * the result, while texts that are not options gather as folders. parseCommandLine then checks
 * what can only be judged once every argument is seen: the number of folders and the options that
 * exclude or need one another. A request for help or the version ends the walk and skips those
 * checks.
 */
#include "cli/options.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>
#include <vector>

namespace tamblewick::cli {

namespace {

// Digits only: no sign, no blanks, nothing after the number.
std::optional<int> parseWholeNumber(std::string_view text)
{
    // from_chars would take a leading minus, so the text is checked for digits first; a number too
    // large for int comes back as an error and also gives no value.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

int parseQuality(std::string_view text)
{
    const auto value = parseWholeNumber(text);
    if (!value || *value < 1 || *value > 99)
        throw UsageError("the quality must be a whole number from 1 to 99, not \"" + std::string(text) + "\"");
    return *value;
}

int parseJobs(std::string_view text)
{
    const auto value = parseWholeNumber(text);
    if (!value || *value < 1 || *value > maxJobs)
        throw UsageError(std::string("the number of jobs must be a whole number from 1 to ") + std::to_string(maxJobs)
                         + ", not \"" + std::string(text) + "\"");
    return *value;
}

// Seconds with at most three decimals ("2", "0.25"), as milliseconds.
int parseSettleTime(std::string_view text)
{
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    // A missing whole part counts as 0 when decimals follow, so ".5" is half a second. A lone "."
    // is refused, as is "2.", and "1.2.3" fails because its fraction "2.3" is not all digits.
    const auto seconds = whole.empty() && !fraction.empty() ? std::optional<int>(0) : parseWholeNumber(whole);
    const auto parts = fraction.empty() ? std::optional<int>(0) : parseWholeNumber(fraction);
    const bool pointAlone = point != std::string_view::npos && fraction.empty();
    // Bounding the seconds here keeps the multiplication by 1000 below within an int.
    if (!seconds || !parts || pointAlone || fraction.size() > 3 || *seconds > 3600) {
        throw UsageError("the settling time must be a number of seconds from 0.01 to 3600, not \"" + std::string(text)
                         + "\"");
    }
    int milliseconds = *parts;
    // Scales by the number of digits written, not by their value, so leading zeros count: "1.05"
    // has parts 5 and two digits, becomes 50, and with the seconds 1050.
    for (std::size_t digits = fraction.size(); digits < 3; ++digits)
        milliseconds *= 10;
    milliseconds += *seconds * 1000;
    // The total is checked again because "3600.5" passes the first test and "0.009" comes to only
    // 9. Refusing 0 also keeps that value free to mean that no settling time was given.
    if (milliseconds < 10 || milliseconds > 3600 * 1000)
        throw UsageError("the settling time must be a number of seconds from 0.01 to 3600, not \"" + std::string(text)
                         + "\"");
    return milliseconds;
}

// An option that takes a value: parse checks the text and throws on a bad one, so field is
// assigned only a value that passed. A letter of 0 means the long form only.
struct ValueOption {
    char letter;
    std::string_view longName;
    int (*parse)(std::string_view);
    int RunOptions::*field;
};

constexpr ValueOption valueOptions[] = {
    {'q', "--quality", &parseQuality, &RunOptions::quality},
    {'j', "--jobs", &parseJobs, &RunOptions::jobs},
    {0, "--settle-time", &parseSettleTime, &RunOptions::settleMilliseconds},
};

// -n and -u each say what becomes of an existing file; with both, one would quietly lose.
void chooseOverwrite(RunOptions& options, Overwrite overwrite)
{
    // Replace stands for no choice made yet, so repeating -n is accepted, while -n and -u clash in
    // either order.
    if (options.overwrite != Overwrite::Replace && options.overwrite != overwrite)
        throw UsageError("-n (--no-clobber) and -u (--update) cannot be used together");
    options.overwrite = overwrite;
}

struct FlagOption {
    char letter; // 0: long form only
    std::string_view longName;
    void (*set)(RunOptions&);
};

constexpr FlagOption flagOptions[] = {
    {'k', "--keep-going", [](RunOptions& o) { o.keepGoing = true; }},
    {'r', "--recursive", [](RunOptions& o) { o.recursive = true; }},
    {'p', "--preserve-times", [](RunOptions& o) { o.preserveTimes = true; }},
    {'n', "--no-clobber", [](RunOptions& o) { chooseOverwrite(o, Overwrite::Never); }},
    {'u', "--update", [](RunOptions& o) { chooseOverwrite(o, Overwrite::IfOlder); }},
    {'v', "--verbose", [](RunOptions& o) { o.verbose = true; }},
    {0, "--dry-run", [](RunOptions& o) { o.dryRun = true; }},
    {0, "--keep-density", [](RunOptions& o) { o.keepDensity = true; }},
    {0, "--watch", [](RunOptions& o) { o.watch = true; }},
};

// Returns a pointer into the table, or null when no row matches; rows with letter 0 are passed
// over.
template <typename Option> const Option* byLetter(std::span<const Option> options, char letter)
{
    const auto found = std::find_if(options.begin(), options.end(), [letter](const Option& option) {
        return option.letter != 0 && option.letter == letter;
    });
    return found == options.end() ? nullptr : &*found;
}

template <typename Option> const Option* byLongName(std::span<const Option> options, std::string_view name)
{
    const auto found =
        std::find_if(options.begin(), options.end(), [name](const Option& option) { return option.longName == name; });
    return found == options.end() ? nullptr : &*found;
}

// Writes into the caller's CommandLine through a reference and reads the caller's arguments
// through a span, so both must outlive it.
class Parser {
public:
    Parser(std::span<const std::string> arguments, CommandLine& result) : arguments_(arguments), result_(result) {}

    void run()
    {
        bool optionsEnded = false;
        // index_ is a member because nextValue moves it on, which keeps a consumed value from
        // being read again as an option or folder. The loop stops once help or the version is
        // asked for, so mistakes after that go unreported, while earlier ones have already thrown.
        for (index_ = 0; index_ < arguments_.size() && result_.action == Action::Run; ++index_) {
            const std::string& argument = arguments_[index_];
            // An empty text and a lone "-" are folder texts, as is everything after "--".
            if (optionsEnded || argument.size() < 2 || argument[0] != '-')
                folders.push_back(argument);
            else if (argument == "--")
                optionsEnded = true;
            else if (argument.starts_with("--"))
                longOption(argument);
            else
                shortOptions(argument);
        }
    }

    std::vector<std::string> folders;

private:
    std::string_view nextValue(const std::string& option)
    {
        // The next argument is taken whatever it looks like: in "-q -v" the "-v" becomes the
        // quality's text, and parseQuality refuses it.
        if (index_ + 1 == arguments_.size())
            throw UsageError("option " + option + " needs a value");
        return arguments_[++index_];
    }

    void longOption(const std::string& argument)
    {
        if (argument == "--help" || argument == "--version") {
            result_.action = argument == "--help" ? Action::Help : Action::Version;
            return;
        }
        // Flags are compared with the whole argument, so "--verbose=1" matches none here, nor a
        // value option below, and ends as unknown.
        if (const auto* flag = byLongName<FlagOption>(flagOptions, argument)) {
            flag->set(result_.options);
            return;
        }
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        if (const auto* option = byLongName<ValueOption>(valueOptions, name)) {
            // Only the first "=" splits. "--quality=" hands over an empty value, which the parse
            // function refuses, rather than taking the next argument.
            const std::string_view value =
                equals == std::string::npos ? nextValue(argument) : std::string_view(argument).substr(equals + 1);
            result_.options.*option->field = option->parse(value);
            return;
        }
        throw UsageError("unknown option " + argument);
    }

    // "-rpv", "-j4", "-rj4", "-rj" "4".
    void shortOptions(const std::string& argument)
    {
        // Flags let the walk go on to the next letter, but a value option takes all that remains:
        // "-rj4" sets recursive and then 4 jobs, whereas "-jr" offers "r" as the number and is
        // refused.
        for (std::size_t at = 1; at < argument.size(); ++at) {
            const char letter = argument[at];
            if (letter == 'h') {
                result_.action = Action::Help;
                return;
            }
            if (const auto* flag = byLetter<FlagOption>(flagOptions, letter)) {
                flag->set(result_.options);
                continue;
            }
            if (const auto* option = byLetter<ValueOption>(valueOptions, letter)) {
                const std::string_view value = at + 1 < argument.size() ? std::string_view(argument).substr(at + 1)
                                                                        : nextValue(std::string{'-', letter});
                result_.options.*option->field = option->parse(value);
                return;
            }
            // The single letter is named only when the argument bundles several, where the whole
            // text would not show which one failed.
            throw UsageError("unknown option " + argument
                             + (argument.size() > 2 ? " (no option " + std::string{'-', letter} + ")" : ""));
        }
    }

    std::span<const std::string> arguments_;
    CommandLine& result_;
    std::size_t index_ = 0;
};

} // namespace

CommandLine parseCommandLine(std::span<const std::string> arguments, int defaultJobs)
{
    CommandLine result;
    // Set before parsing so that -j replaces it; the clamp turns a default of 0 into 1 and one of
    // 1000 into 256.
    result.options.jobs = std::clamp(defaultJobs, 1, maxJobs);
    Parser parser(arguments, result);
    parser.run();
    if (result.action != Action::Run)
        return result;

    std::vector<std::string>& folders = parser.folders;
    if (folders.size() != 2)
        throw UsageError(folders.size() < 2 ? "a source and a target folder are needed"
                                            : "only a source and a target folder may be given");
    RunOptions& options = result.options;
    // Judged after the whole walk, so the order in which the options were given does not matter.
    if (options.watch && options.dryRun)
        throw UsageError("--dry-run and --watch cannot be used together");
    // Relies on 0 meaning not given, so this must come before the default is filled in below.
    if (!options.watch && options.settleMilliseconds != 0)
        throw UsageError("--settle-time is only for --watch");
    if (options.watch) {
        options.keepGoing = true; // nothing ends a watch but a signal
        if (options.settleMilliseconds == 0)
            options.settleMilliseconds = defaultSettleMilliseconds;
    }
    result.options.sourceFolder = std::move(folders[0]);
    result.options.targetFolder = std::move(folders[1]);
    return result;
}

} // namespace tamblewick::cli
