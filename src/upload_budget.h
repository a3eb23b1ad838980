#pragma once

#include <atomic>
#include <cstddef>

// The bytes all requests in progress may hold at once, and how many they hold.
struct UploadBudget {
    std::size_t limit = 0;
    std::atomic<std::size_t> held{0};
};

// Takes `bytes` from the budget; false, taking nothing, when that would pass
// its limit.
bool reserve_bytes(UploadBudget& budget, std::size_t bytes);

// Gives back `bytes` that reserve_bytes took.
void release_bytes(UploadBudget& budget, std::size_t bytes);
