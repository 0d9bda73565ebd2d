#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <corvane/Exception.h>
#include <corvane/Export.h>

namespace corvane {

// A file could not be opened; the message names the file.
class CORVANE_API EFOpenError : public Exception {
 public:
  using Exception::Exception;
};

// A stream delivered fewer bytes than asked for, or could not be written.
class CORVANE_API EStreamError : public Exception {
 public:
  using Exception::Exception;
};

// A seekable byte stream with a size and a read/write position.
class CORVANE_API TStream {
 public:
  virtual ~TStream() = default;
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  virtual std::int64_t Size() const = 0;
  virtual std::int64_t Position() const = 0;
  virtual void SetPosition(std::int64_t position) = 0;
  // Reads up to count bytes at the position; returns how many were read.
  virtual std::size_t Read(void* buffer, std::size_t count) = 0;
  // Writes count bytes at the position, moving it on.
  virtual void Write(const void* buffer, std::size_t count) = 0;

  // Reads exactly count bytes or raises EStreamError.
  void ReadBuffer(void* buffer, std::size_t count);
  void WriteText(std::string_view text) { Write(text.data(), text.size()); }
};

// A growable in-memory byte buffer; writing at the end extends it.
class CORVANE_API TMemoryStream : public TStream {
 public:
  std::int64_t Size() const override { return static_cast<std::int64_t>(bytes_.size()); }
  std::int64_t Position() const override { return position_; }
  void SetPosition(std::int64_t position) override;
  std::size_t Read(void* buffer, std::size_t count) override;
  void Write(const void* buffer, std::size_t count) override;

  const char* Memory() const { return bytes_.data(); }
  std::string_view View() const { return {bytes_.data(), bytes_.size()}; }
  void Clear();
  // Makes room for capacity bytes in all, so that writing up to there copies
  // nothing again.
  void Reserve(std::size_t capacity) { bytes_.reserve(capacity); }

 private:
  std::vector<char> bytes_;
  std::int64_t position_ = 0;
};

// A read-only stream over a regular file.
class CORVANE_API TFileStream : public TStream {
 public:
  // Raises EFOpenError naming the file when it is missing, a folder or
  // unreadable.
  explicit TFileStream(const std::filesystem::path& path);

  std::int64_t Size() const override { return size_; }
  std::int64_t Position() const override { return position_; }
  void SetPosition(std::int64_t position) override;
  std::size_t Read(void* buffer, std::size_t count) override;
  void Write(const void* buffer, std::size_t count) override;

 private:
  class Descriptor {
   public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor();
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

   private:
    int fd_;
  };

  Descriptor fd_;
  std::string name_;
  std::int64_t size_ = 0;
  std::int64_t position_ = 0;
};

}  // namespace corvane
