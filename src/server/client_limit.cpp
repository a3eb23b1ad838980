// SPDX-License-Identifier: ISC

#include "client_limit.h"

namespace vali {

// Keeps a count for each client key under the table's one mutex, so every check or change is
// atomic by itself. client_has_room reserves nothing, while take_client_slot tests and counts
// under a single hold. A count is undone by give_client_slot with the same key.
bool client_has_room(ClientTable& table, const std::string& client)
{
    const std::lock_guard<std::mutex> hold(table.lock);
    const auto found = table.held.find(client);
    return found == table.held.end() || found->second < table.limit;
}

bool take_client_slot(ClientTable& table, const std::string& client)
{
    const std::lock_guard<std::mutex> hold(table.lock);
    const auto found = table.held.find(client);
    // With a limit of 2, a held count of 1 passes and becomes 2.
    if (found != table.held.end() && found->second >= table.limit)
        return false;
    ++table.held[client];
    return true;
}

void add_client_slot(ClientTable& table, const std::string& client)
{
    const std::lock_guard<std::mutex> hold(table.lock);
    ++table.held[client];
}

void give_client_slot(ClientTable& table, const std::string& client)
{
    const std::lock_guard<std::mutex> hold(table.lock);
    const auto found = table.held.find(client);
    if (found == table.held.end())
        return;
    // A client that holds nothing is forgotten, so the table stays as small
    // as the clients connected now.
    if (--found->second == 0)
        table.held.erase(found);
}

}
