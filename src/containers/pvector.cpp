/*
 * Stores byte blocks as two lists: owned holds the copied bytes, entries holds sizes and pointers
 * to them, so sorting and popping rearrange entries while the bytes stay where they are. Both
 * lists grow in Add, to which Unserialize passes each record it accepts. Serialize writes the
 * entries in their current order into serialBuffer, which Add never touches, so a vector can also
 * read back its own serialised block.
 */
#include "containers/pvector.h"

#include <cstring>

#include "containers/guarded_sort.h"

namespace korvelan {
namespace {

constexpr uint64_t kSizeField = 8;

// Shifting byte by byte fixes the order whatever the machine's own: 258 is written as 2, 1 and six
// zeros.
void PutLe64(uint8_t* out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t GetLe64(const uint8_t* in) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(in[i]) << (8 * i);
  return v;
}

}  // namespace

template <class T>
void PVector<T>::Add(T src, uint64_t size) {
  if (size == 0) {
    entries.push_back(Entry{0, src});
    return;
  }
  if (size > SIZE_MAX) throw std::bad_alloc();
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size]);
  std::memcpy(copy.get(), src, size);
  T data = reinterpret_cast<T>(copy.get());
  // The copy is owned before an entry points to it; data was taken first because the move leaves
  // copy null.
  owned.push_back(std::move(copy));
  try {
    entries.push_back(Entry{size, data});
  } catch (...) {
    owned.pop_back();  // no entry refers to it
    throw;
  }
}

template <class T>
T PVector<T>::DataAt(uint64_t i) const {
  return i < entries.size() ? entries[i].data : nullptr;
}

template <class T>
T PVector<T>::DataLast(bool pop) {
  if (entries.empty()) return nullptr;
  T data = entries.back().data;
  if (pop) entries.pop_back();
  return data;
}

template <class T>
void PVector<T>::Clear() {
  entries.clear();
  owned.clear();
}

template <class T>
void PVector<T>::SetSortCallback(Less less) {
  if (less != nullptr) sortCallback = less;
}

template <class T>
void PVector<T>::Sort() {
  Entry* first = entries.data();
  Entry* last = first + entries.size();
  if (sortCallback != nullptr) {
    const Less less = sortCallback;
    detail::GuardedSort(
        first, last, [less](const Entry& a, const Entry& b) { return less(a.data, b.data) != 0; });
  } else {
    detail::GuardedSort(first, last, [](const Entry& a, const Entry& b) {
      // Compared as integers, since < on pointers into separate allocations has no specified
      // result.
      return reinterpret_cast<uintptr_t>(a.data) < reinterpret_cast<uintptr_t>(b.data);
    });
  }
}

template <class T>
const uint8_t* PVector<T>::Serialize(uint64_t* length) {
  *length = 0;
  serialBuffer.clear();
  if (entries.empty()) return nullptr;
  uint64_t total = 0;
  // Blocks of 3 and 0 bytes need 8 + 3 + 8 = 19 bytes; the second leaves only its size field.
  for (const Entry& e : entries) total += kSizeField + e.size;
  serialBuffer.resize(total);
  uint8_t* out = serialBuffer.data();
  for (const Entry& e : entries) {
    PutLe64(out, e.size);
    out += kSizeField;
    if (e.size != 0) {
      std::memcpy(out, e.data, e.size);
      out += e.size;
    }
  }
  *length = total;
  return serialBuffer.data();
}

template <class T>
bool PVector<T>::Unserialize(const uint8_t* block, uint64_t length) {
  uint64_t pos = 0;
  while (pos < length) {
    // With length 11 and a size field of 3, exactly 3 bytes are left behind the field, so the
    // record fits; 4 would be refused.
    const uint64_t rest = length - pos;
    if (rest < kSizeField) return false;
    const uint64_t n = GetLe64(block + pos);
    // Compared against what is left, never summed, so a size near 2^64 cannot wrap around.
    if (n == 0 || n > rest - kSizeField) return false;
    Add(reinterpret_cast<T>(const_cast<uint8_t*>(block + pos + kSizeField)), n);
    pos += kSizeField + n;
  }
  return true;
}

template class PVector<void*>;

}  // namespace korvelan
