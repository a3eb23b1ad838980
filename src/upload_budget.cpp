/*
 * Counts the held bytes without a lock, keeping held between zero and limit as long as each
 * release matches an earlier reservation.
 */
#include "upload_budget.h"

bool reserve_bytes(UploadBudget& budget, std::size_t bytes)
{
    // A failed exchange reloads held, so each turn tests the limit against the current count.
    std::size_t held = budget.held.load(std::memory_order_relaxed);
    do {
        // Subtracting cannot wrap while held is within the limit, whereas held + bytes could
        // overflow and seem to fit.
        if (bytes > budget.limit - held)
            return false;
    } while (!budget.held.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
    return true;
}

void release_bytes(UploadBudget& budget, std::size_t bytes) { budget.held.fetch_sub(bytes, std::memory_order_relaxed); }
