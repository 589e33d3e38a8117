// The sized-block vector behind every QKNVoidVec handle.
#ifndef KORVELAN_CONTAINERS_PVECTOR_H_
#define KORVELAN_CONTAINERS_PVECTOR_H_

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace korvelan {

// An ordered list of byte blocks. Each entry is a byte count and a data pointer: for a count
// above 0 the vector's own copy of the bytes, for 0 the caller's pointer, stored unchanged and
// never read or freed. Entries sort by a comparison function that the object keeps, and
// serialise to a block list: one record per entry, an 8-byte little-endian size followed by
// that many data bytes, with no header, count or terminator. Not locked: one thread at a time
// per object. Operations throw only std::bad_alloc / std::length_error.
// `T` is the pointer type of the data; the library uses PVector<void*>.
template <class T>
class PVector {
  static_assert(std::is_pointer_v<T>, "PVector holds data pointers");

 public:
  struct Entry {
    uint64_t size;
    T data;
  };
  // A caller's ordering of two data pointers: non-zero when `a` goes before `b`.
  using Less = int32_t (*)(T a, T b);

  PVector() = default;
  PVector(const PVector&) = delete;
  PVector& operator=(const PVector&) = delete;
  virtual ~PVector() = default;

  // Appends an entry: for `size` above 0 an owned copy of the `size` bytes at `src`, for 0 the
  // pointer `src` itself (any value, null included).
  void Add(T src, uint64_t size);
  // The data of entry `i`; null when `i` is not below the count.
  T DataAt(uint64_t i) const;
  // The data of the last entry, null when there is none; the entry is removed afterwards when
  // `pop` is true (its copy stays owned, and valid, until Clear or destruction).
  T DataLast(bool pop);
  uint64_t Size() const { return entries.size(); }
  // Removes every entry and frees every owned copy; the comparison function and the
  // serialisation buffer stay.
  void Clear();
  // Keeps `less` for sorting, replacing an earlier one; null keeps the earlier one.
  void SetSortCallback(Less less);
  // Sorts the entries in place, not stably: by the kept function applied to the data pointers,
  // or by ascending data address when none was ever given. Stays inside the vector and ends
  // whatever the function returns.
  void Sort();
  // Writes the block list of the current entries into serialBuffer, replacing what an earlier
  // call wrote, stores its length in bytes in `*length` and returns its first byte; null and 0
  // when there are no records. Valid until the next Serialize or destruction.
  const uint8_t* Serialize(uint64_t* length);
  // Appends the entries of the block list `block` of `length` bytes. Stops with false at the
  // first record whose size field or data passes the end, or whose size is 0; the entries of
  // the records before it stay. Never reads outside [block, block + length).
  bool Unserialize(const uint8_t* block, uint64_t length);

  // Every copy the vector made, in the order made; each lives until Clear or destruction.
  std::vector<std::unique_ptr<uint8_t[]>> owned;
  std::vector<Entry> entries;
  Less sortCallback = nullptr;
  std::vector<uint8_t> serialBuffer;
};

extern template class PVector<void*>;

}  // namespace korvelan

#endif  // KORVELAN_CONTAINERS_PVECTOR_H_
