#pragma once

#include <corvane/FlickrXml.h>
#include <corvane/XmlParser.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace corvane {

// A field of T filled from the attribute of that name: a text field takes the
// value as the parser gives it, a number field reads it as IntAttr does.
template <class T>
struct TAttrField {
  constexpr TAttrField() = default;
  constexpr TAttrField(std::string_view attr, std::string T::*text) : Attr(attr), Text(text) {}
  constexpr TAttrField(std::string_view attr, std::int32_t T::*number)
      : Attr(attr), Number(number) {}

  std::string_view Attr;
  std::string T::*Text = nullptr;
  std::int32_t T::*Number = nullptr;
};

// The table of attributes that a tag fills T from, read in one pass over the
// tag's attributes with a hashed look-up by name. It reads as a series of
// IntAttr and StrAttr calls in the table's order would: an absent attribute
// leaves its field alone, a name given twice counts once (the first), and
// where two rows fill one field (alternate spellings) the later row wins
// whenever its attribute is there.
template <class T, std::size_t N>
class TAttrTable {
 public:
  consteval explicit TAttrTable(const TAttrField<T> (&rows)[N]) {
    static_assert(N <= 64, "one bit per row");
    for (std::size_t row = 0; row < N; ++row) {
      rows_[row] = rows[row];
      std::size_t slot = Hash(rows[row].Attr) & (kSlots - 1);
      while (slots_[slot] != 0) {
        if (rows_[slots_[slot] - 1].Attr == rows[row].Attr) throw "attribute named twice";
        slot = (slot + 1) & (kSlots - 1);
      }
      slots_[slot] = static_cast<std::uint8_t>(row + 1);
      for (std::size_t earlier = 0; earlier < row; ++earlier) {
        if (SameField(rows[earlier], rows[row])) overriddenBy_[earlier] |= std::uint64_t{1} << row;
      }
    }
  }

  // Returns the rows whose attribute was there, one bit each.
  std::uint64_t Apply(const TAttrList& attrs, T& target) const {
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < attrs.Count(); ++i) {
      const TAttrView& attr = attrs.View(i);
      const std::size_t row = Find(attr.Name);
      if (row == N) continue;
      const std::uint64_t bit = std::uint64_t{1} << row;
      const bool skip = (seen & (bit | overriddenBy_[row])) != 0;
      seen |= bit;
      if (skip) continue;
      const TAttrField<T>& field = rows_[row];
      if (field.Text) {
        (target.*field.Text).assign(attr.Value);
      } else {
        target.*field.Number = ReadInt(attr.Value);
      }
    }
    return seen;
  }

  // For each row, the bit of its text field's place in fields (none for a
  // number field or one not listed); with Apply's rows, FieldsOf then tells
  // which of those fields a tag filled.
  template <std::size_t M>
  consteval std::array<std::uint64_t, N> FieldBits(std::string T::*const (&fields)[M]) const {
    static_assert(M <= 64, "one bit per field");
    std::array<std::uint64_t, N> bits{};
    for (std::size_t row = 0; row < N; ++row) {
      for (std::size_t at = 0; at < M; ++at) {
        if (rows_[row].Text && rows_[row].Text == fields[at]) bits[row] = std::uint64_t{1} << at;
      }
    }
    return bits;
  }

 private:
  static constexpr std::size_t kSlots = std::bit_ceil(N * 2 < 16 ? 16 : N * 2);

  // Length and three letters tell the names of one table apart well enough;
  // the look-up compares the whole name anyway.
  static constexpr std::size_t Hash(std::string_view name) {
    if (name.empty()) return 0;
    const auto letter = [&](std::size_t at) { return static_cast<unsigned char>(name[at]); };
    return ((name.size() * 31 + letter(0)) * 31 + letter(name.size() / 2)) * 31 +
           letter(name.size() - 1);
  }

  static constexpr bool SameField(const TAttrField<T>& a, const TAttrField<T>& b) {
    return a.Text ? a.Text == b.Text : a.Number == b.Number;
  }

  // The row of that attribute name, or N.
  std::size_t Find(std::string_view name) const {
    for (std::size_t slot = Hash(name) & (kSlots - 1);; slot = (slot + 1) & (kSlots - 1)) {
      const std::size_t row = slots_[slot];
      if (row == 0) return N;
      if (Same(rows_[row - 1].Attr, name)) return row - 1;
    }
  }

  // Names are short: two overlapping word loads, within both names, tell
  // them apart faster than a call to memcmp or a loop over the bytes.
  static bool Same(std::string_view a, std::string_view b) {
    const std::size_t size = a.size();
    if (size != b.size()) return false;
    if (size >= 8) {
      return Word<std::uint64_t>(a, 0) == Word<std::uint64_t>(b, 0) &&
             Word<std::uint64_t>(a, size - 8) == Word<std::uint64_t>(b, size - 8) &&
             (size <= 16 || a.substr(8, size - 16) == b.substr(8, size - 16));
    }
    if (size >= 4) {
      return Word<std::uint32_t>(a, 0) == Word<std::uint32_t>(b, 0) &&
             Word<std::uint32_t>(a, size - 4) == Word<std::uint32_t>(b, size - 4);
    }
    for (std::size_t i = 0; i < size; ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }

  template <class W>
  static W Word(std::string_view s, std::size_t at) {
    W word;
    std::memcpy(&word, s.data() + at, sizeof word);
    return word;
  }

  std::array<TAttrField<T>, N> rows_{};
  std::array<std::uint8_t, kSlots> slots_{};
  std::array<std::uint64_t, N> overriddenBy_{};
};

// The fields that the rows filled, by a table's FieldBits.
template <std::size_t N>
std::uint64_t FieldsOf(std::uint64_t rows, const std::array<std::uint64_t, N>& fieldBits) {
  std::uint64_t fields = 0;
  for (; rows != 0; rows &= rows - 1) fields |= fieldBits[std::countr_zero(rows)];
  return fields;
}

// At the current tag, fills target from the tag's attributes by the table.
template <class T, std::size_t N>
void ReadAttrFields(const TXmlParser& Parser, T& Target, const TAttrTable<T, N>& Table) {
  Table.Apply(Parser.PartAttrs(), Target);
}

// Deduces the row count: AttrTable<TFlickrPhoto>({{"id", &TFlickrPhoto::Id}, ...}).
template <class T, std::size_t N>
consteval TAttrTable<T, N> AttrTable(const TAttrField<T> (&rows)[N]) {
  return TAttrTable<T, N>(rows);
}

}  // namespace corvane
