#pragma once
// An append-only list kept in fixed-size chunks that are never reallocated. Its owner guards it
// with a lock; view() taken under that lock (read or write) gives a frozen picture of the
// current items that stays valid and readable after the lock is released, while the owner goes
// on appending: an element, once stored, is never moved or changed, and appends only write
// slots beyond every view's end. Taking a view costs one pointer per chunk, not one per item.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/parallel.h"

namespace zv {

namespace detail {
inline std::atomic<uint64_t> chunkedListVersions{0};
}  // namespace detail

template <class T, size_t N = 4096>
class ChunkedList {
  struct Chunk {
    Chunk() { items.reserve(N); }
    std::vector<T> items;  // capacity N, never grows beyond it
  };

 public:
  static constexpr size_t kChunkSize = N;

  class View {
   public:
    View() = default;
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const T& operator[](size_t i) const { return chunks_[i / N]->items.data()[i % N]; }
    // The first chunk, which every view of the same list shares (null for an empty view).
    const void* identity() const { return chunks_.empty() ? nullptr : chunks_.front().get(); }
    // The list's version when the view was taken: two views of one list with the same version
    // hold the same items (a list changed where it stands keeps its identity, not its version).
    uint64_t version() const { return version_; }
    // The first chunk, without keeping it alive: while the handle has not expired, a view whose
    // identity() is the handle's chunk is a view of the same list.
    std::weak_ptr<const void> identityHandle() const {
      if (chunks_.empty()) return {};
      return chunks_.front();
    }

    template <class F>
    void forEach(size_t begin, size_t end, F&& fn) const {
      end = std::min(end, size_);
      for (size_t i = begin; i < end; ++i) fn((*this)[i]);
    }
    template <class F>
    void forEach(F&& fn) const {
      forEach(0, size_, fn);
    }
    std::vector<T> toVector() const {
      std::vector<T> out;
      out.reserve(size_);
      forEach([&](const T& v) { out.push_back(v); });
      return out;
    }

   private:
    friend class ChunkedList;
    std::vector<std::shared_ptr<const Chunk>> chunks_;
    size_t size_ = 0;
    uint64_t version_ = 0;
  };

  ChunkedList() = default;
  explicit ChunkedList(std::vector<T> items) { append(std::move(items)); }
  // Two lists must never share a chunk that one of them still appends to.
  ChunkedList(const ChunkedList&) = delete;
  ChunkedList& operator=(const ChunkedList&) = delete;
  ChunkedList(ChunkedList&& o) noexcept { swap(o); }
  ChunkedList& operator=(ChunkedList&& o) noexcept {
    ChunkedList(std::move(o)).swap(*this);
    return *this;
  }

  // A list that starts with the items of a view and appends after them like any list. The
  // view's full chunks are shared (no list appends to a full chunk, so they never change
  // again); the items of its last, partly filled chunk are copied into a chunk of its own.
  static ChunkedList continuing(const View& from) {
    ChunkedList out;
    const size_t full = from.size_ / N;
    out.chunks_.reserve(from.chunks_.size());
    for (size_t c = 0; c < full; ++c) out.chunks_.push_back(std::const_pointer_cast<Chunk>(from.chunks_[c]));
    out.size_ = full * N;
    for (size_t i = full * N; i < from.size_; ++i) out.push_back(from[i]);
    out.touch();
    return out;
  }

  // A list of n items, item i being make(i), made chunk by chunk on several threads
  // (parallelRanges): make must be safe to call from several threads at once.
  template <class Make>
  static ChunkedList generated(size_t n, Make&& make) {
    ChunkedList out;
    const size_t chunks = (n + N - 1) / N;
    out.chunks_.resize(chunks);
    parallelRanges(chunks, 8, [&](size_t begin, size_t end) {
      for (size_t c = begin; c < end; ++c) {
        auto chunk = std::make_shared<Chunk>();
        for (size_t i = c * N, last = std::min(n, (c + 1) * N); i < last; ++i) chunk->items.push_back(make(i));
        out.chunks_[c] = std::move(chunk);
      }
    });
    out.size_ = n;
    out.touch();
    return out;
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Changes with every change of the list; two lists never share a version unless both are
  // empty and untouched.
  uint64_t version() const { return version_; }

  void push_back(T v) {
    if (chunks_.empty() || chunks_.back()->items.size() == N) chunks_.push_back(std::make_shared<Chunk>());
    chunks_.back()->items.push_back(std::move(v));
    ++size_;
    touch();
  }
  // Item i (i < size()), for the owner.
  const T& at(size_t i) const { return chunks_[i / N]->items[i % N]; }
  // The last item (the list must not be empty).
  const T& back() const { return chunks_.back()->items.back(); }
  void append(std::vector<T> items) {
    for (T& v : items) push_back(std::move(v));
  }
  // Drops every item; views already taken keep theirs.
  void clear() {
    chunks_.clear();
    size_ = 0;
    touch();
  }
  void swap(ChunkedList& other) noexcept {
    chunks_.swap(other.chunks_);
    std::swap(size_, other.size_);
    std::swap(version_, other.version_);
  }

  // fn(item, inView) for every item; inView tells whether a view taken earlier still holds the
  // item's chunk. Called under the owner's write lock, an item with inView false is reachable
  // through this list alone.
  template <class F>
  void forEachWithViews(size_t begin, size_t end, F&& fn) const {
    end = std::min(end, size_);
    for (size_t i = begin; i < end; ++i) {
      const auto& c = chunks_[i / N];
      fn(c->items[i % N], c.use_count() > 1);
    }
  }
  template <class F>
  void forEachWithViews(F&& fn) const {
    forEachWithViews(0, size_, fn);
  }

  // update(item) for every item, safe to call on several threads at once, under the owner's
  // write lock. A chunk that only this list holds is changed where it is; a chunk that a view
  // taken earlier still holds is copied first and the copy changed, so the view's picture stays
  // as it was. Changing a list this way takes no room for a second list.
  template <class Update>
  void updateInPlace(Update&& update) {
    parallelRanges(chunks_.size(), 8, [&](size_t begin, size_t end) {
      for (size_t c = begin; c < end; ++c) {
        std::shared_ptr<Chunk>& chunk = chunks_[c];
        if (chunk.use_count() == 1) {
          // The views that held the chunk have let go of it: what they read happened before.
          std::atomic_thread_fence(std::memory_order_acquire);
        } else {
          auto copy = std::make_shared<Chunk>();  // with the room of a whole chunk, as appends expect
          copy->items.insert(copy->items.end(), chunk->items.begin(), chunk->items.end());
          chunk = std::move(copy);
        }
        for (T& item : chunk->items) update(item);
      }
    });
    touch();
  }

  View view() const {
    View v;
    v.chunks_.assign(chunks_.begin(), chunks_.end());
    v.size_ = size_;
    v.version_ = version_;
    return v;
  }
  std::vector<T> toVector() const { return view().toVector(); }

 private:
  void touch() { version_ = ++detail::chunkedListVersions; }

  std::vector<std::shared_ptr<Chunk>> chunks_;
  size_t size_ = 0;
  uint64_t version_ = 0;
};

}  // namespace zv
