#pragma once

// How often the program asks the service again, whether for its status or for a shown list.
namespace StatusPoll {

// The interval when the service's is unusable.
constexpr double defaultInterval = 1200;
// Shorter intervals would have every client hammer the service.
constexpr double minimumInterval = 60;

// The service's interval when usable, else the default: zero, negative, below the minimum
// and not-a-number all fall back.
double interval(double reported);

}  // namespace StatusPoll
