// The codes of transition and state kinds that give an automaton its meaning.
#pragma once

namespace zem_kind {

// Transition kinds; they matter only on transitions leaving a run state.
inline constexpr int kWeakAbort = 0;
inline constexpr int kStrongAbort = 1;
inline constexpr int kSuspension = 2;
inline constexpr int kNormalTermination = 3;

// The state kind of a final state: entering it by a transition terminates
// its automaton.
inline constexpr int kFinalState = 2;

}  // namespace zem_kind
