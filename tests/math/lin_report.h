#pragma once

// Matching the report that a failed contract check of the linear-algebra
// library prints before it aborts.

#include <gmock/gmock.h>

#include <string>

namespace mathtest {

struct expected_report
{
    std::string file;
    std::string function;
    std::string kind;
    std::string description;
    std::string expression;
};

// The report as printed for a check at `line`.
inline std::string report_text(const expected_report &r, int line)
{
    const std::string where = r.file + ":" + std::to_string(line) + ":";
    return "\n" + where + " In function `" + r.function + "':\n" + where + "   " + r.kind + " check failed: \n"
           + where + "       " + r.description + ": " + r.expression + "\nAbort.\n";
}

// True when `output` holds the complete report for some line number (the
// one the first "file:" prefix names).
inline bool has_report(const std::string &output, const expected_report &r)
{
    const std::string prefix = "\n" + r.file + ":";
    const std::size_t at = output.find(prefix);
    if (at == std::string::npos)
        return false;
    const std::size_t digits = at + prefix.size();
    std::size_t end = digits;
    while (end < output.size() && output[end] >= '0' && output[end] <= '9')
        ++end;
    if (end == digits)
        return false;
    const int line = std::stoi(output.substr(digits, end - digits));
    return output.find(report_text(r, line)) != std::string::npos;
}

MATCHER_P(HasLinReport, report, "prints the report " + report_text(report, 0))
{
    if (has_report(arg, report))
        return true;
    *result_listener << "stderr was: [" << arg << "]";
    return false;
}

} // namespace mathtest

// The statement must end the program with SIGABRT after printing the report.
#define EXPECT_LIN_CHECK_FAILURE(statement, ...)                                                     \
    EXPECT_EXIT(statement, ::testing::KilledBySignal(SIGABRT),                                       \
                ::mathtest::HasLinReport(::mathtest::expected_report{__VA_ARGS__}))
