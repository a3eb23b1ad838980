// SPDX-License-Identifier: ISC

#pragma once

#include <cstddef>
#include <string_view>

namespace vali {

// A file of the page, built into the program from src/page/.
struct WebAsset {
    // "/" followed by the file's name: the page's own, or, for the files it
    // names, one that changes with the content.
    const char* path;
    const unsigned char* bytes;
    std::size_t size;
    // Named by its content, so that a browser may keep it for good.
    bool immutable;
};

extern const WebAsset WEB_ASSETS[];
extern const std::size_t WEB_ASSET_COUNT;

// The asset served at `path` ("/" is the page itself), or null.
const WebAsset* find_web_asset(std::string_view path);

// The Content-Type of an asset, from its name's ending.
const char* web_asset_type(const WebAsset& asset);

}
