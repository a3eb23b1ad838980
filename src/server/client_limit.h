// SPDX-License-Identifier: ISC

#pragma once

#include <map>
#include <mutex>
#include <string>

namespace vali {

constexpr unsigned DEFAULT_MAX_CONNECTIONS_PER_CLIENT = 32;

// What each client holds at once: connections of its own, or requests
// through a trusted proxy.
struct ClientTable {
    unsigned limit = DEFAULT_MAX_CONNECTIONS_PER_CLIENT;
    std::mutex lock;
    std::map<std::string, unsigned> held;
};

// Whether `client` holds fewer than the limit.
bool client_has_room(ClientTable& table, const std::string& client);

// Takes one for `client`; false, taking nothing, when it holds the limit.
bool take_client_slot(ClientTable& table, const std::string& client);

// Counts one more for `client`, past the limit or not.
void add_client_slot(ClientTable& table, const std::string& client);

// Gives back one that take_client_slot or add_client_slot counted.
void give_client_slot(ClientTable& table, const std::string& client);

}
