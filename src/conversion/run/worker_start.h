#pragma once
// For tests: how a run behaves when the system gives it fewer threads than it asks for.

#include <cstddef>
#include <optional>

namespace tamblewick {

// The worker at `position` (0 for the first) is refused its thread as the system refuses one it
// cannot give; none refused when empty. Set it while no run is starting workers.
void refuseWorkerThreadAt(std::optional<std::size_t> position) noexcept;

} // namespace tamblewick
