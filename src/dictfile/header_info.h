// The header's description of a file: the bytes the lookup does not read
// (0..9 and 16..1023) say what the file holds and who wrote it, and carry
// checksums of its three regions (nodes, article records, entry table). A
// file whose extension version (bytes 8..9) is 0 carries no description;
// such files stay valid. Version 2 takes the last 16 bytes of version 1's
// description for the language of the headwords and the count of their
// inflected forms stored; version 3 takes 16 more for the extent and
// checksum of a fourth region, the key list (key_list.h), and is written
// only with one. Version 1 and 2 files are read as they are.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dictfile/format.h"

// Byte positions in the 1024-byte header. All integers little-endian.
constexpr int HEADER_MAGIC_AT = 0;             // "lexitab" and a NUL
constexpr int HEADER_MAGIC_SIZE = 8;
constexpr char HEADER_MAGIC[HEADER_MAGIC_SIZE + 1] = "lexitab";  // with its NUL: 8 bytes
constexpr int HEADER_EXT_VERSION_AT = 8;       // u16; 0: no description
constexpr int HEADER_KEY_FORMS_AT = 16;        // u32 bit set of KeyForm
constexpr int HEADER_ENTRY_COUNT_AT = 20;      // u32: entries (distinct headwords)
constexpr int HEADER_KEY_COUNT_AT = 24;        // u32: keys stored (nodes with an article)
constexpr int HEADER_ARTICLE_COUNT_AT = 28;    // u32: article records written
constexpr int HEADER_REGIONS_AT = 32;          // per region: i32 offset, i32 length
constexpr int HEADER_REGION_SIZE = 8;
constexpr int HEADER_CHECKSUMS_AT = 56;        // per region: u64 XXH64 (seed 0) of its bytes
constexpr int HEADER_CHECKSUM_SIZE = 8;
constexpr int HEADER_TOOL_AT = 80;             // writing tool and version, NUL-padded
constexpr int HEADER_TOOL_SIZE = 32;
constexpr int HEADER_NAME_AT = 112;            // dictionary name, UTF-8, NUL-padded
constexpr int HEADER_NAME_SIZE = 128;
constexpr int HEADER_DESCRIPTION_AT = 240;     // short description, UTF-8, NUL-padded
constexpr int HEADER_DESCRIPTION_SIZE = 760;   // 776 in version 1, which has no language
constexpr int HEADER_V1_DESCRIPTION_SIZE = 776;
constexpr int HEADER_V3_DESCRIPTION_SIZE = 744;  // version 3: the key list's fields follow
constexpr int HEADER_KEY_LIST_AT = 984;        // version 3: i32 offset, i32 length of the key list
constexpr int HEADER_KEY_LIST_CHECKSUM_AT = 992;  // version 3: u64 XXH64 (seed 0) of the key list
constexpr int HEADER_LANGUAGE_AT = 1000;       // the headwords' language, a BCP 47 tag, NUL-padded
constexpr int HEADER_LANGUAGE_SIZE = 12;
constexpr int HEADER_INFLECTED_COUNT_AT = 1012;  // u32: inflected forms stored as keys (KEY_INFLECTED)
constexpr int HEADER_SELF_CHECKSUM_AT = 1016;  // u64: XXH64 (seed 0) of header bytes 0..1015
constexpr int HEADER_EXT_VERSION = 2;          // what this build writes without a key list; it reads 1 to 3
constexpr int HEADER_EXT_VERSION_KEY_LIST = 3;  // what it writes with one

// The regions, in the order their extents and checksums are stored: the
// REGION_COUNT that every description names, then the key list, which
// only version 3 names (described_regions says how many a description has).
enum FileRegionKind {
  REGION_NODES = 0,
  REGION_ARTICLES = 1,
  REGION_ENTRIES = 2,
  REGION_COUNT = 3,
  REGION_KEY_LIST = 3,
  REGION_SLOTS = 4,
};
constexpr const char* REGION_NAMES[REGION_SLOTS] = {"node region", "article region", "entry table", "key list"};

// Which forms of each headword (and alias) the file stores as keys.
enum KeyForm : std::uint32_t {
  KEY_EXACT = 1u << 0,       // as it stands
  KEY_FOLDED = 1u << 1,      // Unicode simple case folding
  KEY_UNACCENTED = 1u << 2,  // case-folded, canonical decomposition, nonspacing marks dropped, recomposed
  KEY_LETTERS = 1u << 3,     // unaccented, then letters, digits and single spaces alone ("Caf'e" gives "cafe")
  KEY_INFLECTED = 1u << 4,   // the inflected forms of headwords in the header's language, as aliases
};
constexpr std::uint32_t KEY_FORMS_KNOWN = KEY_EXACT | KEY_FOLDED | KEY_UNACCENTED | KEY_LETTERS | KEY_INFLECTED;
// The forms derived from a name by ICU's tables.
constexpr std::uint32_t KEY_FORMS_DERIVED = KEY_FOLDED | KEY_UNACCENTED | KEY_LETTERS;
// The forms --keys names, by bit; inflected forms come with a language.
constexpr int KEY_FORM_COUNT = 4;
constexpr const char* KEY_FORM_NAMES[KEY_FORM_COUNT] = {"exact", "folded", "unaccented", "letters"};  // by bit
constexpr const char KEY_INFLECTED_NAME[] = "inflected";

struct FileRegion {
  std::int32_t offset;
  std::int32_t length;
};

// Whether `region` lies inside a file of `file_size` bytes, after its header.
inline bool region_in_file(std::int64_t file_size, const FileRegion& region) {
  return region.offset >= DICT_HEADER_SIZE && region.length >= 0 && region.offset <= file_size &&
         file_size - region.offset >= region.length;
}

// The description as decoded. Text fields hold at most their field's size
// in bytes and always end with a NUL here.
struct HeaderInfo {
  std::uint16_t ext_version;  // 0: the file carries no description
  std::uint32_t key_forms;
  std::uint32_t entry_count;
  std::uint32_t key_count;
  std::uint32_t article_count;
  FileRegion regions[REGION_SLOTS];  // the key list's {0, 0} before version 3
  std::uint64_t checksums[REGION_SLOTS];
  char tool[HEADER_TOOL_SIZE + 1];
  char name[HEADER_NAME_SIZE + 1];
  char description[HEADER_V1_DESCRIPTION_SIZE + 1];
  char language[HEADER_LANGUAGE_SIZE + 1];  // "": not said (and always so in version 1)
  std::uint32_t inflected_count;            // inflected forms stored; 0 in version 1
};

// The regions a decoded description names: REGION_COUNT, and the key list
// in version 3.
inline int described_regions(const HeaderInfo& info) {
  return info.ext_version >= HEADER_EXT_VERSION_KEY_LIST ? REGION_SLOTS : REGION_COUNT;
}

// Where the extent of region r is stored in the header.
inline int header_region_at(int r) {
  return r == REGION_KEY_LIST ? HEADER_KEY_LIST_AT : HEADER_REGIONS_AT + HEADER_REGION_SIZE * r;
}

// The description's length in a header of this version.
inline int header_description_size(std::uint16_t ext_version) {
  return ext_version == 1 ? HEADER_V1_DESCRIPTION_SIZE
                          : ext_version >= HEADER_EXT_VERSION_KEY_LIST ? HEADER_V3_DESCRIPTION_SIZE
                                                                       : HEADER_DESCRIPTION_SIZE;
}

enum class HeaderInfoProblem {
  none,
  no_description,     // extension version 0: an older file, or another writer's
  unknown_version,    // an extension version this build does not know
  bad_self_checksum,  // the description's bytes do not match their checksum
};

// Decodes the description from the 1024 raw header bytes. Fills *info
// whenever the extension version is known, even when the self-checksum
// fails, so that a checker can say what it found.
HeaderInfoProblem decode_header_info(const unsigned char* header, HeaderInfo* info);

// Writes the description into the 1024 raw header bytes (version and root
// offset are left as they are, and are covered by the self-checksum), text
// fields cut to their size at a UTF-8 character boundary, and the
// self-checksum last.
void encode_header_info(unsigned char* header, const HeaderInfo& info);

// Copies `text` into a HeaderInfo text field of `size` bytes (and its NUL),
// cut at a UTF-8 character boundary when it is longer.
void set_header_text(char* field, int size, const char* text);

// XXH64 (seed 0) computed over bytes handed in pieces.
struct RegionChecksum {
  alignas(8) unsigned char state[128];  // an XXH64 state, opaque here
};
void checksum_start(RegionChecksum* sum);
void checksum_add(RegionChecksum* sum, const void* bytes, std::size_t n);
std::uint64_t checksum_end(const RegionChecksum* sum);
std::uint64_t checksum_of(const void* bytes, std::size_t n);
