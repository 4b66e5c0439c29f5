/*
 * Defines the single quit flag behind the header's declaration, initially false.
 */
#include "ProcessState.h"

namespace ProcessState {
std::atomic<bool> quitting{false};
} // namespace ProcessState
