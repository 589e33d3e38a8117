// The pair stream of the text-valued maps: size, writer and readers.
#include "containers/map_serial.h"

#include <bit>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/decimal.h"

namespace korvelan {

namespace {

// Units in the signed decimal text of `key`.
uint64_t DecimalLength(int64_t key) noexcept {
  char16_t units[platform::kMaxDecimalUnits];
  return platform::WriteDecimal(units, key);
}

uint64_t KeyLength(int64_t key) noexcept { return DecimalLength(key); }
uint64_t KeyLength(const std::u16string& key) noexcept { return key.size(); }

uint64_t WritePair(uint8_t* out, int64_t key, const std::u16string& value) noexcept {
  return detail::WriteNumPair(out, key, value);
}
uint64_t WritePair(uint8_t* out, const std::u16string& key, const std::u16string& value) noexcept {
  uint64_t written = detail::WriteTextUnits(out, key);
  return written + detail::WriteTextUnits(out + written, value);
}

// Both stream functions walk the map with its own iteration, as the callers expect: it ends a
// caller's running iteration. The entries are read in place, keys too, so neither allocates:
// neither can fail halfway, with a size or a stream that would pass for the map's.
template <class Map, class Visit>
void ForEachInLoop(Map& map, Visit&& visit) noexcept {
  map.StartLoop();
  while (map.GetNextEntry(visit, false)) {
  }
}

template <class Map>
uint64_t StreamSize(Map& map) noexcept {
  uint64_t units = 1;  // the stream end
  ForEachInLoop(map,
                [&units](const typename Map::KeyType& key, const std::u16string& value) noexcept {
                  units += KeyLength(key) + 1 + value.size() + 1;
                });
  return units * 2;
}

template <class Map>
void WriteStream(Map& map, void* out) noexcept {
  uint8_t* next = static_cast<uint8_t*>(out);
  ForEachInLoop(map,
                [&next](const typename Map::KeyType& key, const std::u16string& value) noexcept {
                  next += WritePair(next, key, value);
                });
  next[0] = 0;
  next[1] = 0;
}

// A text of the stream: `length` units from unit `start`, not counting its NUL unit.
struct StreamText {
  uint64_t start = 0;
  uint64_t length = 0;
};

// Walks the texts of a pair stream of a given byte size. The buffer may have any alignment, so
// units are assembled from their two bytes; nothing at or beyond `bytes` is read.
class StreamCursor {
 public:
  StreamCursor(const void* buffer, uint64_t bytes)
      : bytes_(static_cast<const uint8_t*>(buffer)), units_(bytes / 2) {}

  char16_t Unit(uint64_t i) const {
    return static_cast<char16_t>(bytes_[2 * i] | (bytes_[2 * i + 1] << 8));
  }

  // Takes the next text, up to its first NUL unit or the end of the buffer. False when the
  // buffer is used up.
  bool Take(StreamText& text) {
    if (pos_ >= units_) return false;
    uint64_t end = pos_;
    while (end < units_ && Unit(end) != 0) ++end;
    text = StreamText{pos_, end - pos_};
    pos_ = end + 1;
    return true;
  }

  // Takes the next key text and the value text after it. False when the buffer is used up; a key
  // text with no value after it is dropped.
  bool TakePair(StreamText& key, StreamText& value) { return Take(key) && Take(value); }

  void CopyTo(const StreamText& text, std::u16string& out) const {
    out.resize(text.length);
    if constexpr (std::endian::native == std::endian::little) {
      if (text.length != 0) std::memcpy(out.data(), bytes_ + 2 * text.start, 2 * text.length);
    } else {
      for (uint64_t i = 0; i < text.length; ++i) out[i] = Unit(text.start + i);
    }
  }

 private:
  const uint8_t* bytes_;
  uint64_t units_;
  uint64_t pos_ = 0;
};

// The units of one text of the stream, read in place.
struct StreamUnits {
  const StreamCursor& cursor;
  const StreamText& text;
  size_t size() const { return text.length; }
  char16_t operator[](size_t k) const { return cursor.Unit(text.start + k); }
};

// Reads a key text as wcstoll reads base 10; none when there is no digit or the number is out of
// the signed 64-bit range.
std::optional<int64_t> ParseKey(const StreamCursor& cursor, const StreamText& text) {
  int64_t key = 0;
  if (platform::ReadDecimal(StreamUnits{cursor, text}, key, platform::DecimalOverflow::kRefuse) !=
      platform::DecimalRead::kOk) {
    return std::nullopt;
  }
  return key;
}

}  // namespace

uint64_t PairStreamSize(NumMap& map) noexcept { return StreamSize(map); }
uint64_t PairStreamSize(StrMap& map) noexcept { return StreamSize(map); }

void WritePairStream(NumMap& map, void* out) noexcept { WriteStream(map, out); }
void WritePairStream(StrMap& map, void* out) noexcept { WriteStream(map, out); }

bool ReadNumPairs(NumMap& map, const void* buffer, uint64_t bytes, bool append, int64_t keyOffset,
                  bool keepGoing) {
  if (!append) map.Clear();
  StreamCursor cursor(buffer, bytes);
  StreamText keyText, valueText;
  std::u16string value;
  while (cursor.TakePair(keyText, valueText)) {
    std::optional<int64_t> number = ParseKey(cursor, keyText);
    if (!number) return false;
    // Wrap-around addition, as the stream's writers and readers agree on.
    int64_t key =
        static_cast<int64_t>(static_cast<uint64_t>(*number) + static_cast<uint64_t>(keyOffset));
    if (map.Contains(key)) {
      if (!keepGoing) return false;
      continue;
    }
    cursor.CopyTo(valueText, value);
    map.Insert(key, std::move(value));
  }
  return true;
}

void ReadStrPairs(StrMap& map, const void* buffer, uint64_t bytes, PairCallback callback) {
  map.Clear();
  StreamCursor cursor(buffer, bytes);
  StreamText keyText, valueText;
  std::u16string key, value;
  while (cursor.TakePair(keyText, valueText)) {
    cursor.CopyTo(keyText, key);
    cursor.CopyTo(valueText, value);
    if (callback != nullptr) callback(key.data(), value.data());
    map.Insert(key, value);
  }
}

}  // namespace korvelan
