/*
 * Builds the lists of frame indices the exactness test reads in; each is a plain vector of indices
 * in [0, count).
 */
#include "read_orders.h"

#include <random>
#include <utility>

std::vector<long> forwards(long count)
{
    std::vector<long> order;
    for (long n = 0; n < count; n++)
        order.push_back(n);
    return order;
}

std::vector<long> backwards(long count)
{
    std::vector<long> order;
    for (long n = count - 1; n >= 0; n--)
        order.push_back(n);
    return order;
}

std::vector<long> shuffled(long count, uint32_t seed)
{
    // Fisher-Yates on the raw generator: std::shuffle's draws differ between libraries.
    std::vector<long> order = forwards(count);
    std::mt19937 random(seed);
    // The index comes by modulo from raw mt19937 output, which the standard fixes for a seed, so
    // the order is the same everywhere; i = 3 swaps with one of 0..3.
    for (long i = count - 1; i > 0; i--)
        std::swap(order[i], order[random() % (uint32_t)(i + 1)]);
    return order;
}

std::vector<long> around_keys(const std::vector<long> &keys, long count)
{
    std::vector<long> order;
    auto add = [&](long n) {
        if (n >= 0 && n < count)
            order.push_back(n);
    };
    for (long key : keys) {
        // add drops indices outside [0, count), so key 0 contributes only 0, 1, 2 and 3 here.
        for (long step : {0, -1, 1, -2, 2, -3, 3, -4})
            add(key + step);
        // Jumps half the file away, wrapping: with count 100, key 10 goes to 60 and key 70 to 20.
        add((key + count / 2) % count);
    }
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
        add(*key - 1);
        add(*key);
    }
    return order;
}
