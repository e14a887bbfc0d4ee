// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace anaf {

// The OpenAPI 3.1 description of every endpoint of the office server, its schemas and its
// problem responses, with the program's version.
std::string openapi_document();

}  // namespace anaf
