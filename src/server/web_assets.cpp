// SPDX-License-Identifier: ISC

#include "web_assets.h"

namespace vali {

namespace {

constexpr std::string_view PAGE_PATH = "/index.html";

}

// Scans the table for an exact match, so a path that still carries a query string finds nothing
// unless an entry is spelled that way. The result points into WEB_ASSETS and is not the caller's
// to free.
const WebAsset* find_web_asset(std::string_view path)
{
    if (path == "/")
        path = PAGE_PATH;
    for (std::size_t i = 0; i < WEB_ASSET_COUNT; ++i) {
        if (path == WEB_ASSETS[i].path)
            return &WEB_ASSETS[i];
    }
    return nullptr;
}

const char* web_asset_type(const WebAsset& asset)
{
    const std::string_view path = asset.path;
    if (path.ends_with(".html"))
        return "text/html; charset=utf-8";
    // ".mjs" does not end in ".js", so it needs its own test.
    if (path.ends_with(".js") || path.ends_with(".mjs"))
        return "text/javascript; charset=utf-8";
    if (path.ends_with(".css"))
        return "text/css; charset=utf-8";
    // A browser compiles a module as it arrives only when it comes as this type.
    if (path.ends_with(".wasm"))
        return "application/wasm";
    if (path.ends_with(".svg"))
        return "image/svg+xml";
    return "application/octet-stream";
}

}
