#include "cli/options.h"

#include <charconv>
#include <optional>
#include <string_view>
#include <vector>

namespace tamblewick::cli {

namespace {

// Digits only: no sign, no blanks, nothing after the number.
std::optional<int> parseWholeNumber(std::string_view text)
{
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
    if (!value || *value < 1)
        throw UsageError("the number of jobs must be a whole number of at least 1, not \"" + std::string(text) + "\"");
    return *value;
}

struct ValueOption {
    std::string_view shortName;
    std::string_view longName;
    int (*parse)(std::string_view);
    int RunOptions::*field;
};

constexpr ValueOption valueOptions[] = {
    {"-q", "--quality", &parseQuality, &RunOptions::quality},
    {"-j", "--jobs", &parseJobs, &RunOptions::jobs},
};

} // namespace

CommandLine parseCommandLine(std::span<const std::string> arguments, int defaultJobs)
{
    CommandLine result;
    result.options.jobs = defaultJobs < 1 ? 1 : defaultJobs;
    std::vector<std::string> folders;

    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // An empty text and a lone "-" are folder texts, as is everything after "--".
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            folders.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "--help" || argument == "-h") {
            result.action = Action::help;
            return result;
        }
        if (argument == "--version") {
            result.action = Action::version;
            return result;
        }
        if (argument == "-k" || argument == "--keep-going") {
            result.options.keepGoing = true;
            continue;
        }

        bool known = false;
        for (const auto& option : valueOptions) {
            std::optional<std::string_view> value;
            const std::string_view text(argument);
            if (text == option.shortName || text == option.longName) {
                if (i + 1 == arguments.size())
                    throw UsageError("option " + argument + " needs a value");
                value = arguments[++i];
            } else if (text.starts_with(option.longName) && text.size() > option.longName.size()
                       && text[option.longName.size()] == '=') {
                value = text.substr(option.longName.size() + 1);
            } else if (text.starts_with(option.shortName) && !text.starts_with("--")) {
                value = text.substr(option.shortName.size());
            }
            if (value) {
                result.options.*option.field = option.parse(*value);
                known = true;
                break;
            }
        }
        if (!known)
            throw UsageError("unknown option " + argument);
    }

    if (folders.size() != 2)
        throw UsageError(folders.size() < 2 ? "a source and a target folder are needed"
                                            : "only a source and a target folder may be given");
    result.options.sourceFolder = std::move(folders[0]);
    result.options.targetFolder = std::move(folders[1]);
    return result;
}

} // namespace tamblewick::cli
