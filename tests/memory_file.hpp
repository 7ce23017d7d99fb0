// SPDX-License-Identifier: MIT
// In-memory files, so that the reader can be driven on given bytes.
#pragma once

#include <string>
#include <string_view>

// An anonymous in-memory file holding `bytes`, positioned at its start.
int memoryFile(std::string_view bytes);

// Everything in the file `fd`, from its start.
std::string readAll(int fd);
