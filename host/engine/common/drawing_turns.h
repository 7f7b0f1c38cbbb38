#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

// Qt PDF opens and draws one document at a time in the whole process. Those who wait for it
// take turns here by rank, lowest first, rather than in whatever order its lock wakes them:
// the preview's sheets before any file, and files in the order they were listed, so the first
// invoices of a large drop are ready first and the preview fills in from its top.
namespace fp::engine {

// Ranks: the user waits for what is drawn for the screen and the printer; files take the
// order they were listed in (see setDrawingRank).
constexpr std::int64_t kShownDrawingRank = std::numeric_limits<std::int64_t>::min();

// The rank of this thread's turns from now on; a thread that never sets one ranks last.
void setDrawingRank(std::int64_t rank);

// The rank this thread's turns have.
std::int64_t thisThreadsDrawingRank();

// How many wait for a turn now.
std::size_t drawingTurnsWaiting();

// Holds the turn while it lives: at most one at a time in the process. A reader's slot (see
// ReaderSlots) is given up meanwhile, and taken back after.
class DrawingTurn {
  public:
    DrawingTurn();  // at this thread's rank
    explicit DrawingTurn(std::int64_t rank);
    ~DrawingTurn();
    DrawingTurn(const DrawingTurn&) = delete;
    DrawingTurn& operator=(const DrawingTurn&) = delete;
};

}  // namespace fp::engine
