#pragma once

#include <corvane/FlickrXml.h>
#include <corvane/XmlParser.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace corvane {

// Copies n bytes, sizeof(W) <= n <= 2 * sizeof(W), as a word from each end,
// both loaded before either is stored.
template <class W>
void CopyEnds(char* to, const char* from, std::size_t n) {
  W head, tail;
  std::memcpy(&head, from, sizeof head);
  std::memcpy(&tail, from + n - sizeof tail, sizeof tail);
  std::memcpy(to, &head, sizeof head);
  std::memcpy(to + n - sizeof tail, &tail, sizeof tail);
}

// Copies n bytes; short ones, as most values are, without a call.
inline void CopyBytes(char* to, const char* from, std::size_t n) {
  if (n > 32) {
    std::memcpy(to, from, n);
  } else if (n > 16) {
    CopyEnds<std::array<std::uint64_t, 2>>(to, from, n);
  } else if (n >= 8) {
    CopyEnds<std::uint64_t>(to, from, n);
  } else if (n >= 4) {
    CopyEnds<std::uint32_t>(to, from, n);
  } else {
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
  }
}

// Many values (flags, server numbers, licences) fit in the length of the
// NotLoaded that a new item's field holds; that copy stays inline, where
// assign() is a call into the library. The value is the parser's, never a
// part of the field.
inline void AssignText(std::string& field, std::string_view value) {
  if (value.size() <= field.size()) {
    CopyBytes(field.data(), value.data(), value.size());
    field.erase(value.size());
  } else {
    field.assign(value);
  }
}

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

  // What Apply learned of the latest tag it read with a table: each
  // attribute's name, in order, with the field it filled, if any. A tag laid
  // out like that one then costs a compare of names per attribute instead of
  // a look-up: a list answer repeats one layout on every line. A reader keeps
  // one for the length of one reading.
  class TLayout {
    friend class TAttrTable;
    static constexpr std::size_t kNames = 32;
    static constexpr std::size_t kNameBytes = 32;
    struct TStep {
      std::string T::*Text = nullptr;
      std::int32_t T::*Number = nullptr;
      std::uint64_t Seen = 0;  // the rows seen up to here
      std::size_t Size = 0;
      std::array<char, kNameBytes> Name{};
    };
    const TAttrTable* table_ = nullptr;
    std::size_t count_ = 0;
    std::array<TStep, kNames> steps_{};
  };

  // Returns the rows whose attribute was there, one bit each.
  std::uint64_t Apply(const TAttrList& attrs, T& target) const {
    return ApplyFrom(0, 0, attrs, target, nullptr);
  }

  // The same, starting from what layout holds of the tag before, and leaving
  // there what it learns of this one. A tag's decisions depend only on the
  // names before them, so as long as the names match, the learned ones hold.
  std::uint64_t Apply(const TAttrList& attrs, T& target, TLayout& layout) const {
    if (layout.table_ != this) {
      layout.table_ = this;
      layout.count_ = 0;
    }
    std::size_t i = 0;
    for (const std::size_t known = std::min(attrs.Count(), layout.count_); i < known; ++i) {
      const TAttrView& attr = attrs.View(i);
      const typename TLayout::TStep& step = layout.steps_[i];
      if (!Same({step.Name.data(), step.Size}, attr.Name)) {
        layout.count_ = i;
        break;
      }
      if (step.Text) {
        AssignText(target.*step.Text, attr.Value);
      } else if (step.Number) {
        target.*step.Number = ReadInt(attr.Value);
      }
    }
    return ApplyFrom(i, i ? layout.steps_[i - 1].Seen : 0, attrs, target, &layout);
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

  // Apply from attribute i on, with the rows seen before it; a layout given
  // learns the attributes from its count on.
  std::uint64_t ApplyFrom(std::size_t i, std::uint64_t seen, const TAttrList& attrs, T& target,
                          TLayout* layout) const {
    for (const std::size_t count = attrs.Count(); i < count; ++i) {
      const TAttrView& attr = attrs.View(i);
      const std::size_t row = Find(attr.Name);
      const TAttrField<T>* filled = nullptr;
      if (row != N) {
        const std::uint64_t bit = std::uint64_t{1} << row;
        if ((seen & (bit | overriddenBy_[row])) == 0) filled = &rows_[row];
        seen |= bit;
      }
      if (filled && filled->Text) {
        AssignText(target.*filled->Text, attr.Value);
      } else if (filled) {
        target.*filled->Number = ReadInt(attr.Value);
      }
      if (layout && i == layout->count_ && i < TLayout::kNames &&
          attr.Name.size() <= TLayout::kNameBytes) {
        typename TLayout::TStep& step = layout->steps_[i];
        step.Text = filled ? filled->Text : nullptr;
        step.Number = filled ? filled->Number : nullptr;
        step.Seen = seen;
        step.Size = attr.Name.size();
        std::memcpy(step.Name.data(), attr.Name.data(), attr.Name.size());
        ++layout->count_;
      }
    }
    return seen;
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

  // Names are short: word loads within both names, the last one overlapping,
  // tell them apart faster than a call to memcmp or a loop over the bytes.
  static bool Same(std::string_view a, std::string_view b) {
    const std::size_t size = a.size();
    if (size != b.size()) return false;
    if (size >= 8) {
      for (std::size_t at = 0; at + 8 < size; at += 8) {
        if (Word<std::uint64_t>(a, at) != Word<std::uint64_t>(b, at)) return false;
      }
      return Word<std::uint64_t>(a, size - 8) == Word<std::uint64_t>(b, size - 8);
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
