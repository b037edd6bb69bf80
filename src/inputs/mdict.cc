// Reading MDict files: the header, the key section, the record section and
// records from the stream the record blocks make.
#include "inputs/mdict.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "inputs/big_endian.h"
#include "inputs/mdict_block.h"

namespace {

// A header is an XML tag of a few KiB (its style sheet, when it has one,
// some tens); a length past this is no header's.
constexpr std::uint64_t MAX_HEADER_SIZE = std::uint64_t{4} << 20;
// The key index of a version before 2.0 is stored as it is, not as a block.
constexpr std::uint64_t MAX_PLAIN_INDEX_SIZE = MDICT_MAX_BLOCK_SIZE;

std::string number_text(std::uint64_t n) { return std::to_string(n); }

class FileBytes : public MdictBytes {
 public:
  FileBytes(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ~FileBytes() override { close(fd_); }
  std::uint64_t size() const override { return size_; }
  void read(std::uint64_t at, std::size_t n, unsigned char* into) const override {
    std::size_t done = 0;
    while (done < n) {
      ssize_t got = pread(fd_, into + done, n - done, static_cast<off_t>(at + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        throw MdictError(at, "cannot read " + number_text(n) + " bytes at " + number_text(at) + ": " +
                                 (got < 0 ? std::strerror(errno) : "the file is shorter than it was"));
      }
      done += static_cast<std::size_t>(got);
    }
  }

 private:
  int fd_;
  std::uint64_t size_;
};

class MemoryBytes : public MdictBytes {
 public:
  explicit MemoryBytes(std::string bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t size() const override { return bytes_.size(); }
  void read(std::uint64_t at, std::size_t n, unsigned char* into) const override {
    if (n > 0) std::memcpy(into, bytes_.data() + at, n);
  }

 private:
  std::string bytes_;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == ':' || c == '.';
}

struct Attribute {
  std::string name, value;
};

// Parses `<Name a="1" b='2' ... />` (or `>`); throws MdictError at 4, where
// the header's text starts.
std::string parse_tag(const std::string& text, std::vector<Attribute>* attributes) {
  std::size_t at = 0;
  auto fail = [](const std::string& why) -> void { throw MdictError(4, "header: " + why); };
  while (at < text.size() && is_space(text[at])) ++at;
  if (at >= text.size() || text[at] != '<') fail("does not start with an XML tag");
  std::size_t name_start = ++at;
  while (at < text.size() && is_name_char(text[at])) ++at;
  std::string name = text.substr(name_start, at - name_start);
  for (;;) {
    while (at < text.size() && is_space(text[at])) ++at;
    if (at >= text.size()) fail("never ends: no '>' closes its <" + name + " tag");
    if (text[at] == '>' || text.compare(at, 2, "/>") == 0) return name;
    std::size_t attribute_start = at;
    while (at < text.size() && is_name_char(text[at])) ++at;
    if (at == attribute_start) fail("'" + text.substr(at, 1) + "' where an attribute's name should be");
    std::string attribute = text.substr(attribute_start, at - attribute_start);
    while (at < text.size() && is_space(text[at])) ++at;
    if (at >= text.size() || text[at] != '=') fail("attribute " + attribute + " has no '=' and value");
    ++at;
    while (at < text.size() && is_space(text[at])) ++at;
    if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) {
      fail("attribute " + attribute + "'s value is not quoted");
    }
    char quote = text[at++];
    std::size_t end = text.find(quote, at);
    if (end == std::string::npos) fail("never ends: the value of " + attribute + " is not closed");
    attributes->push_back({attribute, text.substr(at, end - at)});
    at = end + 1;
  }
}

const std::string* find_attribute(const std::vector<Attribute>& attributes, const char* name) {
  for (const Attribute& a : attributes) {
    if (a.name == name) return &a.value;
  }
  return nullptr;
}

// "2.0" gives 2, "1.2" 1; -1 for text that does not start with a number.
int major_version(const std::string& text) {
  std::size_t at = 0;
  while (at < text.size() && is_space(text[at])) ++at;
  int major = 0;
  std::size_t digits = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 6; ++at, ++digits) {
    major = major * 10 + (text[at] - '0');
  }
  return digits == 0 ? -1 : major;
}

}  // namespace

std::unique_ptr<MdictBytes> open_mdict_bytes(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw MdictError(0, std::strerror(errno));
  struct stat info;
  if (fstat(fd, &info) != 0) {
    int saved = errno;
    close(fd);
    throw MdictError(0, std::strerror(saved));
  }
  if (!S_ISREG(info.st_mode)) {
    close(fd);
    throw MdictError(0, "not a regular file");
  }
  return std::make_unique<FileBytes>(fd, static_cast<std::uint64_t>(info.st_size));
}

std::unique_ptr<MdictBytes> mdict_bytes_in_memory(std::string bytes) {
  return std::make_unique<MemoryBytes>(std::move(bytes));
}

struct MdictFile::KeyBlock {
  std::uint64_t keys;
  std::uint64_t stored, decoded;
};

struct MdictFile::RecordBlock {
  std::uint64_t file_at;    // where its stored bytes lie
  std::uint64_t stored;     // their number, head included
  std::uint64_t stream_at;  // where its decoded bytes start in the records' stream
  std::uint64_t decoded;
};

MdictFile::MdictFile(std::unique_ptr<MdictBytes> bytes) : bytes_(std::move(bytes)) {
  read_header();
  read_key_section_head();
}

MdictFile::~MdictFile() = default;

std::uint64_t MdictFile::number(const unsigned char* p) const {
  return header_.wide_numbers ? decode_u64be(p) : decode_u32be(p);
}

void MdictFile::read_header() {
  std::uint64_t size = bytes_->size();
  if (size < 8) throw MdictError(0, "not an MDict file: " + number_text(size) + " bytes, too few for a header");
  unsigned char head[4];
  bytes_->read(0, 4, head);
  std::uint64_t length = decode_u32be(head);
  if (length > size - 8) {
    throw MdictError(0, "not an MDict file: a header of " + number_text(length) +
                            " bytes runs past the end of the file (" + number_text(size) + " bytes)");
  }
  if (length > MAX_HEADER_SIZE) {
    throw MdictError(0, "not an MDict file: a header of " + number_text(length) + " bytes, more than the " +
                            number_text(MAX_HEADER_SIZE >> 20) + " MiB any header takes");
  }
  std::vector<unsigned char> text(length + 4);
  bytes_->read(4, text.size(), text.data());
  std::uint32_t stored = text[length] | text[length + 1] << 8 | text[length + 2] << 16 |
                         static_cast<std::uint32_t>(text[length + 3]) << 24;
  std::uint32_t actual = adler32_of(text.data(), length);
  if (stored != actual) {
    char why[128];
    std::snprintf(why, sizeof why, "header checksum mismatch: Adler-32 %08X stored, %08X of the header's bytes", stored,
                  actual);
    throw MdictError(4 + length, why);
  }
  // UTF-16LE, as every version before 3.0 writes it ('<' is 3C 00); UTF-8
  // otherwise.
  std::string utf8;
  if (length >= 2 && text[1] == 0) {
    std::u16string units(length / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) units[i] = static_cast<char16_t>(text[2 * i] | text[2 * i + 1] << 8);
    append_utf16_as_utf8(units.data(), units.size(), &utf8);
  } else {
    utf8.assign(reinterpret_cast<const char*>(text.data()), length);
  }
  while (!utf8.empty() && utf8.back() == '\0') utf8.pop_back();  // the text's own terminator
  std::vector<Attribute> attributes;
  std::string tag = parse_tag(utf8, &attributes);
  if (tag != "Dictionary" && tag != "Library_Data") {
    throw MdictError(4, "header: a <" + tag + "> tag, not MDict's <Dictionary> or <Library_Data>");
  }
  header_.resources = tag == "Library_Data";
  auto value = [&](const char* name) {
    const std::string* v = find_attribute(attributes, name);
    return v == nullptr ? std::string() : *v;
  };
  header_.version = value("GeneratedByEngineVersion");
  int major = major_version(header_.version);
  if (major < 0) {
    throw MdictError(4, "header: GeneratedByEngineVersion=\"" + header_.version + "\" is not a version number");
  }
  if (major >= 3) {
    throw MdictError(4, "header: version " + header_.version + " (MDict 3), whose layout is not read; versions 1.x "
                        "and 2.0 are");
  }
  header_.wide_numbers = major >= 2;
  header_.encoding = value("Encoding");
  header_.text_format = value("Format") == "Text";
  header_.title = value("Title");
  header_.description = value("Description");
  std::string encrypted = value("Encrypted");
  if (encrypted.empty() || encrypted == "No" || encrypted == "0") {
    header_.encrypted = 0;
  } else if (encrypted == "Yes") {
    header_.encrypted = 1;
  } else if (encrypted.size() == 1 && encrypted[0] >= '1' && encrypted[0] <= '3') {
    header_.encrypted = static_cast<unsigned>(encrypted[0] - '0');
  } else {
    throw MdictError(4, "header: Encrypted=\"" + encrypted + "\" is none of No, Yes, 0, 1, 2 or 3");
  }
  if (header_.encrypted & 1) {
    throw MdictError(4, "header: Encrypted=\"" + encrypted + "\": the key section is encrypted with a key made from "
                        "the buyer's registration code, which this file does not hold; such a dictionary is read "
                        "only by the MDict program it was registered to");
  }
  if ((header_.encrypted & 2) && !header_.wide_numbers) {
    throw MdictError(4, "header: Encrypted=\"2\" in a version " + header_.version +
                            " file, whose key index is not a block that could be encrypted");
  }
  std::string why;
  decoder_ = text_decoder_for(header_.resources ? "UTF-16" : header_.encoding, &why);
  if (decoder_ == nullptr) throw MdictError(4, "header: " + why);
  unit_ = decoder_->unit_size();
  key_section_at_ = 4 + length + 4;
}

void MdictFile::read_key_section_head() {
  const std::size_t width = header_.wide_numbers ? 8 : 4;
  const std::size_t head = header_.wide_numbers ? 5 * width + 4 : 4 * width;
  std::uint64_t size = bytes_->size();
  if (size - key_section_at_ < head) {
    throw MdictError(key_section_at_, "the key section's numbers (" + number_text(head) +
                                          " bytes) run past the end of the file");
  }
  unsigned char b[44];
  bytes_->read(key_section_at_, head, b);
  key_block_count_ = number(b);
  key_count_ = number(b + width);
  if (header_.wide_numbers) {
    index_decoded_ = number(b + 2 * width);
    index_stored_ = number(b + 3 * width);
    key_blocks_size_ = number(b + 4 * width);
    std::uint32_t stored = decode_u32be(b + 5 * width), actual = adler32_of(b, 5 * width);
    if (stored != actual) {
      char why[128];
      std::snprintf(why, sizeof why, "the key section's numbers: checksum mismatch: Adler-32 %08X stored, %08X of them",
                    stored, actual);
      throw MdictError(key_section_at_ + 5 * width, why);
    }
  } else {
    index_stored_ = number(b + 2 * width);
    index_decoded_ = index_stored_;
    key_blocks_size_ = number(b + 3 * width);
  }
  index_at_ = key_section_at_ + head;
  if (index_stored_ > size - index_at_) {
    throw MdictError(index_at_, "the key index of " + number_text(index_stored_) +
                                    " bytes runs past the end of the file (" + number_text(size) + " bytes)");
  }
  key_blocks_at_ = index_at_ + index_stored_;
  if (key_blocks_size_ > size - key_blocks_at_) {
    throw MdictError(key_blocks_at_, "the key blocks' " + number_text(key_blocks_size_) +
                                         " bytes run past the end of the file (" + number_text(size) + " bytes)");
  }
}

void MdictFile::read_block(std::uint64_t at, std::uint64_t stored, std::uint64_t decoded, bool encrypted_index,
                           const std::string& what, std::string* out) const {
  std::string fault = mdict_block_size_fault(stored, decoded);
  if (!fault.empty()) throw MdictError(at, what + ": " + fault);
  if (stored > bytes_->size() || at > bytes_->size() - stored) {
    throw MdictError(at, what + " of " + number_text(stored) + " bytes runs past the end of the file");
  }
  stored_.resize(stored);
  bytes_->read(at, stored, stored_.data());
  fault = decode_mdict_block(stored_.data(), stored, decoded, encrypted_index, out);
  if (!fault.empty()) throw MdictError(at, what + ": " + fault);
}

std::string MdictFile::read_key_index() {
  std::string index;
  if (header_.wide_numbers) {
    read_block(index_at_, index_stored_, index_decoded_, (header_.encrypted & 2) != 0, "the key index", &index);
  } else {
    if (index_stored_ > MAX_PLAIN_INDEX_SIZE) {
      throw MdictError(index_at_, "the key index of " + number_text(index_stored_) + " bytes, more than the " +
                                      number_text(MAX_PLAIN_INDEX_SIZE >> 20) + " MiB an index may hold");
    }
    index.resize(index_stored_);
    bytes_->read(index_at_, index.size(), reinterpret_cast<unsigned char*>(index.data()));
  }
  return index;
}

std::vector<MdictFile::KeyBlock> MdictFile::parse_key_index(const std::string& index) const {
  const std::size_t width = header_.wide_numbers ? 8 : 4;
  const std::size_t length_width = header_.wide_numbers ? 2 : 1;
  const std::size_t terminator = header_.wide_numbers ? unit_ : 0;  // versions before 2.0 write none
  const auto* p = reinterpret_cast<const unsigned char*>(index.data());
  std::size_t at = 0;
  std::vector<KeyBlock> blocks;
  std::uint64_t keys = 0, stored = 0;
  auto fail = [&](std::uint64_t block, const std::string& why) {
    throw MdictError(index_at_, "the key index, entry of key block #" + number_text(block) + ": " + why);
  };
  // Each entry takes at least its numbers, so the loop ends within the index.
  for (std::uint64_t k = 0; k < key_block_count_; ++k) {
    auto take = [&](std::size_t n, const char* what) {
      if (index.size() - at < n) fail(k, std::string(what) + " runs past the end of the index");
      std::size_t was = at;
      at += n;
      return p + was;
    };
    KeyBlock b;
    b.keys = number(take(width, "its number of keys"));
    for (const char* which : {"its first key", "its last key"}) {
      const unsigned char* n = take(length_width, which);
      std::size_t length = length_width == 2 ? (n[0] << 8 | n[1]) : n[0];
      take(length * unit_ + terminator, which);
    }
    b.stored = number(take(width, "its stored size"));
    b.decoded = number(take(width, "its decoded size"));
    std::string fault = mdict_block_size_fault(b.stored, b.decoded);
    if (!fault.empty()) fail(k, fault);
    if (b.keys > key_count_ - keys) {
      fail(k, "the key blocks up to it hold more keys than the " + number_text(key_count_) + " the section declares");
    }
    if (b.stored > key_blocks_size_ - stored) {
      fail(k, "the key blocks up to it take more than the " + number_text(key_blocks_size_) +
                  " bytes the section declares");
    }
    keys += b.keys;
    stored += b.stored;
    blocks.push_back(b);
  }
  if (at != index.size()) {
    throw MdictError(index_at_, "the key index holds " + number_text(index.size() - at) +
                                    " bytes after the entries of its " + number_text(key_block_count_) + " key blocks");
  }
  if (keys != key_count_) {
    throw MdictError(index_at_, "the key index's blocks hold " + number_text(keys) + " keys, the section declares " +
                                    number_text(key_count_));
  }
  if (stored != key_blocks_size_) {
    throw MdictError(index_at_, "the key index's blocks take " + number_text(stored) + " bytes, the section declares " +
                                    number_text(key_blocks_size_));
  }
  return blocks;
}

void MdictFile::read_keys(const std::function<void(const MdictKey&)>& on_key) {
  std::vector<KeyBlock> blocks = parse_key_index(read_key_index());
  const std::size_t width = header_.wide_numbers ? 8 : 4;
  record_starts_.clear();
  std::string block, headword;
  std::uint64_t at = key_blocks_at_, number_of_key = 0;
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    const std::string what = "key block #" + number_text(k);
    read_block(at, blocks[k].stored, blocks[k].decoded, false, what, &block);
    std::size_t pos = 0, in_block = 0;
    while (pos < block.size()) {
      auto fail = [&](const std::string& why) {
        throw MdictError(at, what + ", key #" + number_text(number_of_key) + " (at " + number_text(pos) +
                                 " of its decoded bytes): " + why);
      };
      if (in_block == blocks[k].keys) fail("more keys than the " + number_text(blocks[k].keys) + " the index gives it");
      if (block.size() - pos < width) fail("its record offset runs past the end of the block");
      std::uint64_t record_at = number(reinterpret_cast<const unsigned char*>(block.data() + pos));
      std::size_t text = pos + width, end = text;
      if (unit_ == 1) {
        const void* nul = std::memchr(block.data() + text, 0, block.size() - text);
        end = nul == nullptr ? block.size() : static_cast<std::size_t>(static_cast<const char*>(nul) - block.data());
      } else {
        while (end + unit_ <= block.size() && (block[end] != 0 || block[end + 1] != 0)) end += unit_;
      }
      if (end + unit_ > block.size()) fail("runs to the end of the block without its NUL");
      if (!record_starts_.empty() && record_at < record_starts_.back()) {
        fail("its record at " + number_text(record_at) + " lies before the record of the key before it, at " +
             number_text(record_starts_.back()) + " (records are stored in key order)");
      }
      headword.clear();
      decoder_->append_utf8(block.data() + text, end - text, &headword);
      record_starts_.push_back(record_at);
      on_key({headword, number_of_key, record_at, at});
      pos = end + unit_;
      ++in_block, ++number_of_key;
    }
    if (in_block != blocks[k].keys) {
      throw MdictError(at, what + ": " + number_text(in_block) + " keys, the index gives it " +
                               number_text(blocks[k].keys));
    }
    at += blocks[k].stored;
  }
  read_record_section_head();
}

void MdictFile::read_record_section_head() {
  const std::size_t width = header_.wide_numbers ? 8 : 4;
  const std::uint64_t size = bytes_->size();
  const std::uint64_t section_at = key_blocks_at_ + key_blocks_size_;
  if (size - section_at < 4 * width) {
    throw MdictError(section_at, "the record section's numbers (" + number_text(4 * width) +
                                     " bytes) run past the end of the file");
  }
  unsigned char b[32];
  bytes_->read(section_at, 4 * width, b);
  std::uint64_t block_count = number(b), records = number(b + width), table_size = number(b + 2 * width),
                blocks_size = number(b + 3 * width);
  if (records != key_count_) {
    throw MdictError(section_at, "the record section declares " + number_text(records) + " records for the " +
                                     number_text(key_count_) + " keys");
  }
  const std::uint64_t table_at = section_at + 4 * width;
  if (block_count > table_size / (2 * width) || table_size != block_count * 2 * width) {
    throw MdictError(section_at, "the record blocks' table of " + number_text(table_size) + " bytes is not " +
                                     number_text(2 * width) + " bytes for each of its " + number_text(block_count) +
                                     " blocks");
  }
  if (table_size > size - table_at) {
    throw MdictError(table_at, "the record blocks' table of " + number_text(table_size) +
                                   " bytes runs past the end of the file");
  }
  const std::uint64_t blocks_at = table_at + table_size;
  if (blocks_size > size - blocks_at) {
    throw MdictError(blocks_at, "the record blocks' " + number_text(blocks_size) +
                                    " bytes run past the end of the file (" + number_text(size) + " bytes)");
  }
  std::vector<unsigned char> table(table_size);
  bytes_->read(table_at, table.size(), table.data());
  record_blocks_.clear();
  record_blocks_.reserve(block_count);
  std::uint64_t file_at = blocks_at, stream_at = 0;
  for (std::uint64_t k = 0; k < block_count; ++k) {
    RecordBlock r{file_at, number(&table[2 * width * k]), stream_at, number(&table[2 * width * k + width])};
    std::string fault = mdict_block_size_fault(r.stored, r.decoded);
    if (!fault.empty()) throw MdictError(table_at + 2 * width * k, "record block #" + number_text(k) + ": " + fault);
    if (r.stored > blocks_at + blocks_size - file_at) {
      throw MdictError(table_at + 2 * width * k, "record block #" + number_text(k) +
                                                     ": the blocks up to it take more than the " +
                                                     number_text(blocks_size) + " bytes the section declares");
    }
    record_blocks_.push_back(r);
    file_at += r.stored;
    stream_at += r.decoded;
  }
  if (file_at != blocks_at + blocks_size) {
    throw MdictError(table_at, "the record blocks take " + number_text(file_at - blocks_at) +
                                   " bytes, the section declares " + number_text(blocks_size));
  }
  records_size_ = stream_at;
  records_at_ = blocks_at;
  if (!record_starts_.empty() && record_starts_.back() > records_size_) {
    throw MdictError(section_at, "key #" + number_text(record_starts_.size() - 1) + "'s record at " +
                                     number_text(record_starts_.back()) + " lies past the end of the records (" +
                                     number_text(records_size_) + " bytes)");
  }
}

const std::string& MdictFile::record_block(std::size_t k) const {
  for (Cached& c : cache_) {
    if (c.block == k) return c.bytes;
  }
  Cached& slot = cache_[cache_next_];
  cache_next_ = 1 - cache_next_;
  slot.block = SIZE_MAX;
  const RecordBlock& r = record_blocks_[k];
  read_block(r.file_at, r.stored, r.decoded, false, "record block #" + number_text(k), &slot.bytes);
  slot.block = k;
  return slot.bytes;
}

void MdictFile::record_text(std::uint64_t at, std::uint32_t size, std::string* out) const {
  // The record's bytes, from as many blocks as it spans.
  raw_.clear();
  auto after = std::upper_bound(record_blocks_.begin(), record_blocks_.end(), at,
                                [](std::uint64_t a, const RecordBlock& r) { return a < r.stream_at; });
  std::size_t k = static_cast<std::size_t>(after - record_blocks_.begin());
  k = k == 0 ? 0 : k - 1;
  std::uint64_t wanted = size;
  for (; wanted > 0 && k < record_blocks_.size(); ++k) {
    const RecordBlock& r = record_blocks_[k];
    if (r.stream_at + r.decoded <= at) continue;  // empty, or ends where the record starts
    const std::string& bytes = record_block(k);
    std::uint64_t from = at - r.stream_at, n = std::min<std::uint64_t>(wanted, r.decoded - from);
    raw_.append(bytes, from, n);
    at += n;
    wanted -= n;
  }
  if (wanted > 0) throw MdictError(records_at_, "a record runs past the end of the records");
  std::size_t n = raw_.size() / unit_ * unit_;
  while (n >= static_cast<std::size_t>(unit_) && raw_[n - 1] == 0 && raw_[n - unit_] == 0) n -= unit_;
  decoder_->append_utf8(raw_.data(), n, out);
}

void MdictFile::read_records(const std::function<void(const MdictRecord&)>& on_record) {
  std::string text;
  std::size_t next = 0;  // the first key whose record starts after this one's
  for (std::size_t i = 0; i < record_starts_.size(); ++i) {
    std::uint64_t at = record_starts_[i];
    if (next <= i) next = i + 1;
    while (next < record_starts_.size() && record_starts_[next] == at) ++next;
    std::uint64_t end = next < record_starts_.size() ? record_starts_[next] : records_size_;
    if (end - at > UINT32_MAX) {
      throw MdictError(records_at_, "key #" + number_text(i) + "'s record of " + number_text(end - at) +
                              " bytes is longer than 4 GiB");
    }
    auto size = static_cast<std::uint32_t>(end - at);
    text.clear();
    record_text(at, size, &text);
    on_record({i, at, size, text});
  }
}
