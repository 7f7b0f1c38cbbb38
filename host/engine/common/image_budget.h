#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <utility>

// Page images drawn to be scanned take the most memory a reader holds: a whole A4 page at 216
// dpi is 18 MB in colour and 4.5 MB in grey. Readers grow with the cores, so without a
// bound a machine with many cores would hold many more of them at once. The images being drawn
// and scanned share one budget of bytes: a reader asks for its image's share before drawing it
// and lets it go once scanned. Asks are answered by drawing rank (the files listed first); an
// ask larger than the whole budget waits until nothing else is held. A reader waiting gives its
// slot up (ReaderSlots) meanwhile.
namespace fp::engine {

class ImageBudget {
  public:
    explicit ImageBudget(std::int64_t bytes);
    ImageBudget(const ImageBudget&) = delete;
    ImageBudget& operator=(const ImageBudget&) = delete;

    // The process's budget for the readers' page images.
    static ImageBudget& readers();
    // Pictures' documents count in it from before they are decoded: 256 MiB let only two
    // phone photos be read at once, and 300 real invoices took 3.5 s on 15 cores against 2.5 s.
    static constexpr std::int64_t kReaderBytes = 384LL * 1024 * 1024;
    // A share this large gives the freed heap pages back when it goes (releaseFreedMemory).
    static constexpr std::int64_t kReleasedBytes = 16LL * 1024 * 1024;

    // `bytes` of the budget while this lives, for the calling thread at its drawing rank.
    class Share {
      public:
        Share(ImageBudget& budget, std::int64_t bytes);
        ~Share();
        Share(const Share&) = delete;
        Share& operator=(const Share&) = delete;

      private:
        ImageBudget& budget_;
        std::int64_t bytes_;
    };

    std::int64_t held() const;
    int waiting() const;

  private:
    void take(std::int64_t bytes);
    void give(std::int64_t bytes);

    const std::int64_t bytes_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::int64_t held_ = 0;
    // Who waits, by rank and then by arrival; only the first may take its share.
    std::set<std::pair<std::int64_t, std::uint64_t>> waiting_;
    std::uint64_t arrivals_ = 0;
};

}  // namespace fp::engine
