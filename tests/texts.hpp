// SPDX-License-Identifier: MIT
// The program's texts as the tests know them: a copy of their own, so that
// a wrong text in the program fails them.
#pragma once

#include <string>

inline const std::string banner = "Corveth Alliance Problem - Start\n";

// The pair line of two integers, given in plain decimal.
inline std::string pairLine(const std::string& a, const std::string& b)
{
    return "{ " + a + " , " + b + " },  \n";
}
