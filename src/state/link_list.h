#pragma once
// The link records of a crawl, kept compactly: every distinct text (URL, anchor, type, title) is
// stored once and a record holds the indexes of its texts. A crawl's records repeat the same few
// texts many times over (a page's URL and title in each of its links, a target in every link to
// it, the same link types), so this keeps a fraction of what whole records would take.
//
// Like ChunkedList, an append-only list guarded by its owner's lock: view() taken under that
// lock gives a frozen picture that stays readable after the lock is released while the owner
// goes on appending. Records are handed out as LinkRecord values.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/chunked_list.h"
#include "base/text_index.h"
#include "state/types.h"

namespace zv {

// A link record whose texts are views (of a file being read, say), for storing into a LinkList
// without a text of its own per field.
struct LinkRecordView {
  std::string_view Source, SourceURL, Target, TargetURL, NormalizedTarget, Anchor, ImageAlt, Text, Rel, Type, LinkType;
  int64_t Status = 0, SourceStatus = 0, TargetStatus = 0, Depth = 0, SourceDepth = 0, TargetDepth = 0;
  bool IsInternal = false, Nofollow = false, Sponsored = false, UGC = false, FromJS = false;
  std::string_view SourceTitle;
};

class LinkList {
 public:
  // The six numbers of a link record, whole.
  struct Numbers {
    int64_t Status = 0, SourceStatus = 0, TargetStatus = 0, Depth = 0, SourceDepth = 0, TargetDepth = 0;
  };
  // One record as stored: the numbers of its texts (0 is the empty text), its numbers and its
  // flags, in 64 bytes. Statuses and depths take 16 bits each; a record with a number beyond
  // that range has all six kept whole by its list instead, so that no value is cut short. The
  // numbers are read with View::numbers or LinkList::numbers and given with LinkList::setNumbers.
  struct Stored {
    uint32_t Source = 0, SourceURL = 0, Target = 0, TargetURL = 0, NormalizedTarget = 0, Anchor = 0, ImageAlt = 0,
             Text = 0, Rel = 0, Type = 0, LinkType = 0, SourceTitle = 0;
    bool IsInternal : 1 = false, Nofollow : 1 = false, Sponsored : 1 = false, UGC : 1 = false, FromJS : 1 = false;

   private:
    friend class LinkList;
    bool wide_ : 1 = false;
    // The numbers in the order of Numbers; when wide_, the first two hold the place of the whole
    // ones (low half first).
    int16_t numbers_[6] = {};
  };

 private:
  // 896 records of 64 bytes, 56 KiB a chunk: the application's allocator takes blocks from
  // 64 KiB up from its arena for large blocks, whose room is not kept on huge pages, and a
  // crawl's records run to hundreds of megabytes that its last steps read through again.
  static constexpr size_t kRecordsPerChunk = 896;
  static_assert(sizeof(Stored) * kRecordsPerChunk < (size_t{64} << 10));
  using Records = ChunkedList<Stored, kRecordsPerChunk>;
  using Texts = ChunkedList<std::string, 1024>;
  using WideNumbers = ChunkedList<Numbers, 256>;

 public:
  class View {
   public:
    View() = default;
    size_t size() const { return records_.size(); }
    bool empty() const { return records_.empty(); }
    LinkRecord operator[](size_t i) const {
      LinkRecord out;
      fill(records_[i], out);
      return out;
    }
    // Record i into out, whose texts' room is reused.
    void read(size_t i, LinkRecord& out) const { fill(records_[i], out); }
    // The Target of record i, without reading the rest of the record.
    const std::string& target(size_t i) const { return texts_[records_[i].Target]; }
    // The same for the other address texts and the internal flag. Each distinct text is stored
    // once, so equal texts of two records are the same object.
    const std::string& targetURL(size_t i) const { return texts_[records_[i].TargetURL]; }
    const std::string& source(size_t i) const { return texts_[records_[i].Source]; }
    const std::string& sourceURL(size_t i) const { return texts_[records_[i].SourceURL]; }
    bool isInternal(size_t i) const { return records_[i].IsInternal; }
    // Record i as stored, its texts by number (textAt), its numbers by numbers().
    const Stored& stored(size_t i) const { return records_[i]; }
    Numbers numbers(const Stored& s) const { return s.wide_ ? wide_[widePlace(s)] : narrowNumbers(s); }
    // The indexes of record i's address texts into the list's texts (textAt), for readers that
    // work out something once per distinct text.
    struct AddressTexts {
      uint32_t source, sourceURL, target, targetURL;
    };
    AddressTexts addressTexts(size_t i) const {
      const Stored& s = records_[i];
      return {s.Source, s.SourceURL, s.Target, s.TargetURL};
    }
    // The indexes of all twelve texts of record i, in the order of kTextFields.
    static constexpr size_t kTextFields = 12;
    std::array<uint32_t, kTextFields> textIndexes(size_t i) const {
      const Stored& s = records_[i];
      return {s.Source, s.SourceURL, s.Target, s.TargetURL, s.NormalizedTarget, s.Anchor,
              s.ImageAlt, s.Text, s.Rel, s.Type, s.LinkType, s.SourceTitle};
    }
    // A record's text of that index, by field, as textIndexes orders them.
    static const std::string& textField(const LinkRecord& l, size_t field);
    size_t textCount() const { return texts_.size(); }
    const std::string& textAt(uint32_t index) const { return texts_[index]; }
    // Two views of one list's texts share their first chunk; a view keeps it alive.
    const void* textsIdentity() const { return texts_.identity(); }
    // The records' version when the view was taken: it changes whenever records are added,
    // replaced or changed where they stand, also when the texts stay those of the same list.
    uint64_t recordsVersion() const { return records_.version(); }
    // The same without keeping the texts alive (expired once the list and its views are gone).
    std::weak_ptr<const void> textsHandle() const { return texts_.identityHandle(); }
    // A view of the texts alone (no records), to keep them alive cheaply.
    View textsOnly() const {
      View v;
      v.texts_ = texts_;
      v.wide_ = wide_;
      return v;
    }
    // fn(const LinkRecord&) for the records [begin, end); the record lives until fn returns.
    template <class F>
    void forEach(size_t begin, size_t end, F&& fn) const {
      LinkRecord l;
      records_.forEach(begin, end, [&](const Stored& s) {
        fill(s, l);
        fn(static_cast<const LinkRecord&>(l));
      });
    }
    template <class F>
    void forEach(F&& fn) const {
      forEach(0, size(), fn);
    }
    std::vector<LinkRecord> toVector() const;

   private:
    friend class LinkList;
    void fill(const Stored& s, LinkRecord& l) const;
    Records::View records_;
    Texts::View texts_;
    WideNumbers::View wide_;
  };

  LinkList() = default;
  explicit LinkList(std::vector<LinkRecord> links) { append(std::move(links)); }
  LinkList(const LinkList&) = delete;
  LinkList& operator=(const LinkList&) = delete;
  LinkList(LinkList&& o) noexcept { swap(o); }
  LinkList& operator=(LinkList&& o) noexcept {
    LinkList(std::move(o)).swap(*this);
    return *this;
  }

  size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }

  // A copied record's texts are copied only when they are new to the list.
  void push_back(const LinkRecord& l);
  void push_back(LinkRecord&& l);
  // The texts of the viewed record are copied when they are new to the list.
  void push_back(const LinkRecordView& l);
  // The viewed records of the batches, batch after batch, stored exactly as push_back of each in
  // turn stores them (the same texts under the same numbers): the texts the list holds already
  // are looked up on several threads at once, and only those new to it are then added, in the
  // order of their first use.
  void appendBatches(std::span<const std::span<const LinkRecordView>> batches);
  void append(std::vector<LinkRecord> links) {
    for (LinkRecord& l : links) push_back(std::move(l));
  }
  // Drops every record; views already taken keep theirs.
  void clear() { LinkList().swap(*this); }
  void swap(LinkList& o) noexcept {
    records_.swap(o.records_);
    texts_.swap(o.texts_);
    wide_.swap(o.wide_);
    std::swap(wideMu_, o.wideMu_);
    std::swap(ids_, o.ids_);
    std::swap(indexed_, o.indexed_);
  }

  // A list without records whose texts start as those of `from`, under the same numbers; the
  // records are then given with assignRecords.
  static LinkList withTextsOf(const View& from) {
    LinkList out;
    out.texts_ = Texts::continuing(from.texts_);
    out.wide_ = WideNumbers::continuing(from.wide_);
    out.indexed_ = false;  // built when a text is first looked up
    return out;
  }
  // The number of a text, which is added when the list does not hold it yet.
  uint32_t textNumber(const std::string& text);
  // The numbers of a record of this list (or of a list it was made withTextsOf), and the giving
  // of numbers to a record that this list is to hold; both are safe on several threads at once.
  Numbers numbers(const Stored& s) const;
  void setNumbers(Stored& s, const Numbers& n);

  // Replaces the records by n records, record i being make(i) (a Stored whose texts are numbers
  // of this list's texts and whose numbers were given by this list), made on several threads at
  // once.
  template <class Make>
  void assignRecords(size_t n, Make&& make) {
    records_ = Records::generated(n, make);
  }

  // Whether v is a view of this list as it stands: nothing added or replaced since it was taken.
  bool viewedAsIs(const View& v) const;
  // Every record is given the form update(record, *this) where it is stored (update:
  // void(Stored&, LinkList&), called on several threads at once), under the owner's write lock; records that a view still
  // holds are copied first, so views keep what they saw. `texts`, a list made withTextsOf a view
  // of this list as it stands, holds the texts the updated records name and becomes the list's
  // texts. No second list of records is made.
  template <class Update>
  void updateInPlace(LinkList texts, Update&& update) {
    texts_ = std::move(texts.texts_);
    wide_ = std::move(texts.wide_);
    ids_ = TextIndex();  // it viewed the texts replaced; built again at the first look-up
    indexed_ = false;
    records_.updateInPlace([&](Stored& s) { update(s, *this); });
  }

  View view() const {
    View v;
    v.records_ = records_.view();
    v.texts_ = texts_.view();
    v.wide_ = wide_.view();
    return v;
  }
  std::vector<LinkRecord> toVector() const { return view().toVector(); }

 private:
  template <class Record>
  void store(Record&& l);
  template <class Text>
  uint32_t intern(Text&& text);
  // Builds the index of a list made withTextsOf, before its first look-up.
  void indexTexts();

  static Numbers narrowNumbers(const Stored& s) {
    return {s.numbers_[0], s.numbers_[1], s.numbers_[2], s.numbers_[3], s.numbers_[4], s.numbers_[5]};
  }
  static uint32_t widePlace(const Stored& s) {
    return static_cast<uint32_t>(static_cast<uint16_t>(s.numbers_[0])) |
           static_cast<uint32_t>(static_cast<uint16_t>(s.numbers_[1])) << 16;
  }

  Records records_;
  Texts texts_;  // index 0 is the empty text once anything is stored
  WideNumbers wide_;  // the numbers of the records that need more than 32 bits for one
  std::unique_ptr<std::mutex> wideMu_ = std::make_unique<std::mutex>();  // guards wide_ while records are made
  // The stored texts after the empty one by content; it views texts_, whose items never move.
  TextIndex ids_;
  bool indexed_ = true;  // ids_ holds every text; false until the first look-up in a list made withTextsOf
};

}  // namespace zv
