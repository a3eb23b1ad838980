// SPDX-License-Identifier: ISC

#pragma once

#include <string>

namespace vali {

// A short stream of signed content as the maker's recorder writes it: the A
// record, headers, fixes and an L record, each line ending in CR LF.
inline const std::string SAMPLE_STREAM = "APEL0A7FLIGHT:1\r\n"
                                         "HFDTE150826\r\n"
                                         "I023638FXA3940SIU\r\n"
                                         "B1015124712345N00823456EA012340125601207\r\n"
                                         "LPELFLIGHTMODE:THERMAL\r\n"
                                         "B1015134712360N00823470EA012380126001108\r\n";

// A fix that is not in it, to add after signing.
inline const std::string ADDED_FIX = "B1015144712377N00823482EA012450126801108\r\n";

}
