// SPDX-License-Identifier: ISC

#pragma once

#include <filesystem>
#include <functional>
#include <system_error>

namespace vali {

// Gives `take` each name in the directory at `path` but "." and "..", in the
// system's order; the error that stopped the read, if one did.
std::error_code for_each_name(
    const std::filesystem::path& path, const std::function<void(const std::filesystem::path&)>& take);

}
