#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>

// Readers outnumber the cores, so that the cores keep scanning while some readers wait for
// Qt PDF (see DrawingTurn). Left to the system, every reader then gets an equal share of the
// cores, and the first files of a drop take twice as long on two cores as alone. Outside a
// drawing turn a reader works only while it holds one of these slots, as many as the cores,
// handed out by drawing rank: the files listed first run on whole cores, and a reader of one of
// the earliest files takes a slot even when later files hold them all.
namespace fp::engine {

class ReaderSlots {
  public:
    explicit ReaderSlots(int slots);
    ReaderSlots(const ReaderSlots&) = delete;
    ReaderSlots& operator=(const ReaderSlots&) = delete;

    // A slot for the calling thread, at its drawing rank, while this lives. The thread gives it
    // up while it waits for and holds a drawing turn.
    class Held {
      public:
        explicit Held(ReaderSlots& slots);
        ~Held();
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
    };

    // Slots held now (more than the slots when earlier files came back to work), and readers
    // waiting for one.
    int busy() const;
    int waiting() const;

  private:
    friend void setAsideReaderSlot();
    friend void takeBackReaderSlot();
    void take(std::int64_t rank);
    void give(std::int64_t rank);

    const int slots_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::multiset<std::int64_t> holders_;
    // Who waits, by rank and then by arrival; the first goes next.
    std::set<std::pair<std::int64_t, std::uint64_t>> waiting_;
    std::uint64_t arrivals_ = 0;
};

// The calling thread's slot, if it holds one, given up and taken back again: DrawingTurn does
// this around its turn.
void setAsideReaderSlot();
void takeBackReaderSlot();

}  // namespace fp::engine
