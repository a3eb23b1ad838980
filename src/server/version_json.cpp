// SPDX-License-Identifier: ISC

#include "version_json.h"

#include "key_fingerprint.h"
#include "verdict_text.h"
#include "version.h"

namespace vali {

// Writes the object by hand in a fixed field order; the version, key names and fingerprints pass
// through append_json_string for quoting.
std::string version_json(std::size_t max_upload)
{
    std::string out = "{\"version\": ";
    append_json_string(out, VALI_VERSION);
    out += ", \"keys\": [";
    for (std::size_t i = 0; i < BUILTIN_KEY_COUNT; ++i) {
        // The comma goes before each entry but the first, so a build without keys still gives a
        // well-formed empty array.
        out += i == 0 ? "{\"name\": " : ", {\"name\": ";
        append_json_string(out, BUILTIN_KEYS[i].name);
        out += ", \"sha256\": ";
        append_json_string(out, key_fingerprint(BUILTIN_KEYS[i]));
        out += '}';
    }
    out += std::string("], \"demonstration\": ") + (demonstration_build() ? "true" : "false");
    out += ", \"max_upload\": " + std::to_string(max_upload) + "}\n";
    return out;
}

}
