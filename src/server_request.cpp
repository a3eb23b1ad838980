/*
 * Charges bytes to the shared budget first and adds them to the request's own count only when
 * granted, so a refusal changes neither.
 */
#include "server_request.h"

bool charge_request(Request& request, std::size_t bytes)
{
    if (!reserve_bytes(*request.budget, bytes))
        return false;
    request.reserved += bytes;
    return true;
}
