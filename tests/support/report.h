// The report of a failed file operation as the program writes it on standard
// output: "Runtime error NNN at 0000:OOOO." and CR LF, the code as three
// decimal digits, the location as the segment 0000 (the program has one code
// segment) and four upper-case hexadecimal digits. The one matcher of every
// test that reads such a report, unit and end-to-end alike.
#pragma once
#include <string>
#include <string_view>

namespace lektabtest {

// out is exactly one report with this code (0 to 999).
bool IsRuntimeErrorReport(std::string_view out, int code);

// The location of the report out ("0000:0A1C"), or empty when out is not
// exactly one report.
std::string RuntimeErrorLocation(std::string_view out);

}  // namespace lektabtest
